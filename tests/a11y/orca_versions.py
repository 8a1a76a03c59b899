"""How the Orca on this machine words what the program hands it.

Orca 43 (Debian 12) and Orca 48 (Debian 13) say the same things in other
words: a focused button is "Start push button." in 43 and "Start button." in
48; a notification is one utterance, "notification TEXT.", in 43 and two,
"notification" and "TEXT", in 48. Versions between are taken as 43 until seen.
"""

from orca import orca_platform

MAJOR = int(orca_platform.version.split(".")[0])


def focused_button(name):
    """What Orca says as the button `name` takes the focus."""
    return f"{name} button." if MAJOR >= 48 else f"{name} push button."


def notification(text):
    """The utterances, in order, in which Orca says a notification of `text`."""
    return ["notification", text] if MAJOR >= 48 else [f"notification {text}."]
