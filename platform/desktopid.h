#pragma once

namespace platform {

// The program's one desktop id: its desktop entry's name (without
// ".desktop"), its AppStream component id, and the name its icon is
// installed under. The sound stream names the program by it too, so a
// desktop's volume mixer shows it with the right name and icon.
inline constexpr char desktopId[] = "io.github.quillmere.quillmere";

// The program's name as people see it.
inline constexpr char programName[] = "Quillmere";

} // namespace platform
