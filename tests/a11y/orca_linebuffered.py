#!/usr/bin/python3
"""Starts the Orca screen reader for a test, its debug file written line by line.

Orca's own launcher opens the debug file with Python's default buffering, so
the file grows in blocks of 8 KB; a test that follows what Orca says needs
each line as soon as it is written. This does what the launcher does for
`orca -u PREFS --debug-file FILE` (full debug output, the settings of PREFS)
with the file opened line-buffered. It leaves out the launcher's search for
other Orca processes of the same user on the machine: the test runs its own
Orca on its own buses, whatever else runs. And it leaves out the details of
each event's source that full debug output lists (states, relations,
attributes, the path from the desktop): gathering them takes Orca dozens of
calls to the program per event, which a player's Orca, writing no debug
output, does not make, and which would make Orca slower to speak than it is.

Usage: orca_linebuffered.py PREFS_DIR DEBUG_FILE
"""

import sys

from orca import debug


def main(prefs, debug_file):
    debug.debugLevel = debug.LEVEL_ALL
    debug.debugFile = open(debug_file, "w", buffering=1)
    if hasattr(debug, "printDetails"):
        # Orca 43 (Debian 12).
        debug.eventDebugLevel = debug.LEVEL_OFF
        debug.printDetails = lambda *arguments, **keywords: None
        print_message = debug.println
        from orca import orca
        manager = orca.getSettingsManager()
        prefs_dir = manager and manager.getPrefsDir
    else:
        # Orca 48 (Debian 13): the same under its newer names. Its modules
        # import each other; they are imported in the order its launcher
        # imports them.
        from orca import debugging_tools_manager, messages, settings, script_manager  # noqa: F401
        from orca import settings_manager
        from orca.ax_utilities_debugging import AXUtilitiesDebugging
        AXUtilitiesDebugging.object_event_details_as_string = staticmethod(lambda *arguments, **keywords: "")
        print_message = debug.print_message
        manager = settings_manager.get_manager()
        prefs_dir = manager and manager.get_prefs_dir
    if not manager:
        print("orca_linebuffered: Orca has no settings manager", file=sys.stderr)
        return 1
    manager.activate(prefs, {})
    sys.path.insert(0, prefs_dir())
    print_message(debug.LEVEL_INFO, "INFO: About to launch Orca.", True)
    from orca import orca
    return orca.main()


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
