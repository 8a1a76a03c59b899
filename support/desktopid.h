#pragma once

// The names the desktop knows the program by. The build sets the first two
// from the same CMake variables the desktop entry, the AppStream metainfo
// and the icons are installed with, so there is one place to change them.

#ifndef QUILLMERE_APP_ID
#error "QUILLMERE_APP_ID must give the program's desktop id"
#endif
#ifndef QUILLMERE_ICON_NAME
#error "QUILLMERE_ICON_NAME must give the name the program's icon is installed under"
#endif

namespace support {

// The desktop id: the desktop entry's name without ".desktop", and the
// AppStream component id.
inline constexpr char desktopId[] = QUILLMERE_APP_ID;

// The icon's name in the icon theme (the desktop entry's Icon key).
inline constexpr char iconName[] = QUILLMERE_ICON_NAME;

// The program's name as people see it.
inline constexpr char programName[] = "Quillmere";

} // namespace support
