// Where the update server is and how long to wait for it.
//
// The values live in <appdir>AppInfo/UpdateServer.ini, section [UpdateServer]
// (the build places a default file there, readable by its owner only):
//
//   Host=, Port= (21), User=, Password=, ConnectTimeoutMs=, ReplyTimeoutMs=,
//   StallTimeoutMs=, MinBytesPerSecond=, MaxFileBytes=
//
// Keys are matched without regard to case, blanks around keys and values are
// ignored, lines starting with ';' or '#' are comments. The password is a
// secret: nothing in the programs logs it, shows it or puts it in a URL or a
// command line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct UpdateServerSettings {
    std::string host;
    uint16_t port = 21;
    std::string user;
    std::string password;
    // Until the server answers the connection attempt.
    long connectTimeoutMs = 10000;
    // Longest wait for any reply of the server.
    long replyTimeoutMs = 15000;
    // A transfer slower than minBytesPerSecond for this long fails.
    long stallTimeoutMs = 30000;
    long minBytesPerSecond = 1024;
    // A file the server announces as larger than this is refused.
    uint64_t maxFileBytes = 256ull * 1024 * 1024;
};

// Name of the settings file in AppInfo/.
inline constexpr const char* kUpdateServerFile = "UpdateServer.ini";

// Largest settings file read; a larger one is refused without reading on.
inline constexpr std::size_t kUpdateServerFileMaxBytes = 64 * 1024;

// Reads the settings from `path` into `out`. Missing keys keep the values
// `out` has. Returns false, with a reason in `error` (UTF-8, without the
// password), when the file cannot be read or is not a plain file (a pipe or a
// device is refused at once, never waited for), has no host, or holds a value
// that is not a number in range. A byte-order mark before the text is skipped.
bool LoadUpdateServerSettings(const std::string& path, UpdateServerSettings& out, std::string& error);
