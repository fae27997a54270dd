/*
 * Reads the update server's settings from a small INI-style file into an UpdateServerSettings. The
 * file is read whole under a size limit and any leading byte-order mark is dropped. Each trimmed
 * line is then examined: comments and blank lines are skipped, a bracketed line switches the
 * [UpdateServer] section on or off, and key=value pairs inside the section are matched without
 * regard to case and range-checked. All values go into a working copy, which replaces the caller's
 * settings only when every value parsed and a host is set.
 */
#include "updateserver.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <sstream>
#include <string_view>

#include "settingsstore.h"

namespace {

// Strips spaces and tabs from both ends, and also a trailing '\r', so a CRLF line end left by
// getline disappears; the result views the same storage.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// ASCII case-insensitive equality; each byte is cast to unsigned char first because tolower on a
// negative char is undefined.
bool SameText(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The whole text must be a number within [minValue, maxValue], inclusive: "80x", "" and "+80" all
// fail, and "-5" fails for unsigned types; out is written only on success.
template <typename T>
bool ParseNumber(std::string_view text, T minValue, T maxValue, T& out)
{
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < minValue || value > maxValue)
        return false;
    out = value;
    return true;
}

}  // namespace

bool LoadUpdateServerSettings(const std::string& path, UpdateServerSettings& out, std::string& error)
{
    // Only a plain file is read, opened without waiting: a pipe or a device
    // would wait for a writer or never end.
    std::string content;
    if (ReadFileLimited(path, kUpdateServerFileMaxBytes, content) != FileRead::Ok) {
        // errno EFBIG selects the too-large message, and any other failure the unreadable one;
        // both end with the path.
        error = (errno == EFBIG ? "更新服务器设置文件过大: " : "无法读取更新服务器设置: ") + path;
        return false;
    }
    // A byte-order mark, as Windows editors write it, is not part of the text.
    if (content.compare(0, 3, "\xEF\xBB\xBF") == 0)
        content.erase(0, 3);

    // Starts from the caller's values so absent keys keep them; out is untouched on every failure
    // path.
    UpdateServerSettings s = out;
    bool inSection = false;
    std::istringstream lines(content);
    std::string raw;
    while (std::getline(lines, raw)) {
        std::string_view line = Trim(raw);
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        if (line.front() == '[') {
            // Any other section, or a line without a closing ']', ends the section; e.g. "[
            // updateserver ]" trims to "updateserver" and matches. The && keeps substr from
            // running on a one-character "[".
            inSection = line.back() == ']' && SameText(Trim(line.substr(1, line.size() - 2)), "UpdateServer");
            continue;
        }
        if (!inSection)
            continue;
        // Splits at the first '=', so a password containing '=' keeps everything after it; lines
        // without '=' are ignored.
        size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        std::string_view key = Trim(line.substr(0, eq));
        std::string_view value = Trim(line.substr(eq + 1));
        bool ok = true;
        // Unknown keys leave ok true and are ignored; a repeated key keeps its last value. Text
        // values may be empty.
        if (SameText(key, "Host"))
            s.host = value;
        else if (SameText(key, "User"))
            s.user = value;
        else if (SameText(key, "Password"))
            s.password = value;
        else if (SameText(key, "Port"))
            ok = ParseNumber<uint16_t>(value, 1, 65535, s.port);
        else if (SameText(key, "ConnectTimeoutMs"))
            ok = ParseNumber<long>(value, 1, 600000, s.connectTimeoutMs);
        else if (SameText(key, "ReplyTimeoutMs"))
            ok = ParseNumber<long>(value, 1, 600000, s.replyTimeoutMs);
        else if (SameText(key, "StallTimeoutMs"))
            ok = ParseNumber<long>(value, 1000, 3600000, s.stallTimeoutMs);
        else if (SameText(key, "MinBytesPerSecond"))
            ok = ParseNumber<long>(value, 1, 1L << 30, s.minBytesPerSecond);
        else if (SameText(key, "MaxFileBytes"))
            ok = ParseNumber<uint64_t>(value, 1, UINT64_MAX, s.maxFileBytes);
        if (!ok) {
            // Name the key, never the value: it may be the password's neighbour
            // in a mistyped file, but the key alone tells the user what to fix.
            error = "更新服务器设置的值无效: " + std::string(key);
            return false;
        }
    }
    // The host may come from the file or from out's earlier value; either way it must be
    // non-empty.
    if (s.host.empty()) {
        error = "更新服务器设置中没有服务器地址: " + path;
        return false;
    }
    out = std::move(s);
    return true;
}
