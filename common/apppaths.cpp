/*
 * Finds the application directory once from the /proc/self/exe link and caches it under a mutex,
 * with a test override that takes precedence. The AppInfo, Download and per-file paths are made by
 * appending to that directory, and VersionText formats a packed version number.
 */
#include "apppaths.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace {

std::mutex g_dirLock;
std::string g_appDir;       // the real directory, once determined
std::string g_testAppDir;   // override, empty when none

std::string ReadExecutablePath()
{
    std::string buf(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    // readlink adds no terminating NUL and signals truncation only by filling the buffer, so a
    // result of 4096 bytes or more counts as unreadable and yields an empty path.
    if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return {};
    buf.resize(static_cast<std::size_t>(n));
    return buf;
}

}  // namespace

std::string AppDirFromExePath(std::string_view exePath)
{
    const std::size_t n = exePath.rfind('/');
    if (n == std::string_view::npos || n == 0) return "/";
    std::string dir(exePath.substr(0, n));
    dir += '/';
    return dir;
}

std::string AppDir()
{
    std::lock_guard lock(g_dirLock);
    // The override is checked on every call, so setting or clearing it takes effect on the next
    // call.
    if (!g_testAppDir.empty()) return g_testAppDir;
    if (g_appDir.empty()) {
        const std::string exe = ReadExecutablePath();
        g_appDir = exe.empty() ? std::string("./") : AppDirFromExePath(exe);
    }
    return g_appDir;
}

void SetAppDirForTesting(std::string dir)
{
    if (!dir.empty() && dir.back() != '/') dir += '/';
    std::lock_guard lock(g_dirLock);
    g_testAppDir = std::move(dir);
}

std::string AppInfoDir() { return AppDir() + "AppInfo/"; }

std::string AppInfoFile(std::string_view fileName)
{
    std::string path = AppInfoDir();
    path += fileName;
    return path;
}

std::string DownloadDir() { return AppDir() + "Download/"; }

std::string VersionText(uint32_t version)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "版本 %u.%02u.%u", version / 1000, (version % 1000) / 10, version % 10);
    return buf;
}
