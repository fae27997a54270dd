// Where the programs keep their files: everything is relative to the folder
// of the running executable (the application directory), which always ends
// in '/'. Settings live in <appdir>AppInfo/ (created by the build and the
// installer, never by the programs), downloaded update images in
// <appdir>Download/.
//
// The application directory is determined once, from /proc/self/exe, on
// first use. Tests point it elsewhere with SetAppDirForTesting() before the
// code under test asks for a path.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Folder part of an executable's full path followed by one '/': for
// "/opt/can/Morvatel" it is "/opt/can/". When the last '/' is at position 0
// or missing, the folder part is empty and the result is "/".
std::string AppDirFromExePath(std::string_view exePath);

// The application directory ("<folder of the executable>/"). If the path of
// the executable cannot be read, the current directory "./" is used.
// Safe to call from any thread.
std::string AppDir();

// Replaces the application directory for the rest of the process (tests
// only). A missing trailing '/' is added. An empty text restores the real
// directory.
void SetAppDirForTesting(std::string dir);

// "<appdir>AppInfo/"
std::string AppInfoDir();
// "<appdir>AppInfo/<fileName>", e.g. AppInfoFile("CANInfo.ini").
std::string AppInfoFile(std::string_view fileName);
// "<appdir>Download/"
std::string DownloadDir();

// Version number of both programs.
inline constexpr uint32_t kAppVersion = 1010;

// About-box version text (UTF-8): "版本 %d.%02d.%d" of v / 1000,
// (v % 1000) / 10 and v % 10; 1010 gives "版本 1.01.0".
std::string VersionText(uint32_t version = kAppVersion);
