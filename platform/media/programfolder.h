#pragma once

#include <QByteArray>

namespace platform {

// Folder of the program file, without a trailing separator, in the file
// system's own bytes: found from the running program itself, so a folder
// whose name is not valid text in the locale's encoding is still found.
// Empty when it cannot be found.
QByteArray programFolderPath();

// The file `fileName` in the program's folder, in the file system's own
// bytes, as the sound service and the media readers take it. Empty (no file
// at all) when the program's folder cannot be found, never a file elsewhere.
QByteArray programFilePath(const QByteArray &fileName);

} // namespace platform
