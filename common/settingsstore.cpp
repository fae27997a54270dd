#include "settingsstore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <vector>

#include "hexscan.h"

namespace {

std::mutex g_storeLock;  // one read-modify-write of a settings file at a time
std::atomic<unsigned> g_tempCounter{0};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// One line of the file: its raw bytes (terminator included) and its text.
struct Line {
    std::size_t begin;  // offset of the line in the file
    std::size_t end;    // offset after its terminator
    std::string_view text;  // without LF / CRLF
};

std::vector<Line> SplitLines(std::string_view file)
{
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < file.size()) {
        std::size_t nl = file.find('\n', pos);
        const std::size_t end = nl == std::string_view::npos ? file.size() : nl + 1;
        std::size_t textEnd = nl == std::string_view::npos ? file.size() : nl;
        if (textEnd > pos && file[textEnd - 1] == '\r') --textEnd;
        lines.push_back({pos, end, file.substr(pos, textEnd - pos)});
        pos = end;
    }
    return lines;
}

// The section name of a header line "[name]", or nothing.
bool SectionName(std::string_view text, std::string_view& name)
{
    text = Trim(text);
    if (text.empty() || text.front() != '[') return false;
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return false;
    name = Trim(text.substr(1, close - 1));
    return true;
}

// Splits "key = value"; false for a line without '='.
bool KeyValue(std::string_view text, std::string_view& key, std::string_view& value)
{
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos) return false;
    key = Trim(text.substr(0, eq));
    value = Trim(text.substr(eq + 1));
    return true;
}

struct Location {
    bool sectionFound = false;
    bool keyFound = false;
    std::size_t keyLine = 0;         // index of the key's line
    std::size_t lastContentLine = 0; // last non-blank line of the section (header included)
};

Location Find(const std::vector<Line>& lines, std::string_view section, std::string_view key)
{
    Location loc;
    bool inSection = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view name;
        if (SectionName(lines[i].text, name)) {
            if (inSection) break;  // the first matching section ends here
            if (EqualNoCase(name, section)) {
                inSection = true;
                loc.sectionFound = true;
                loc.lastContentLine = i;
            }
            continue;
        }
        if (!inSection) continue;
        if (!Trim(lines[i].text).empty()) loc.lastContentLine = i;
        std::string_view k, v;
        if (KeyValue(lines[i].text, k, v) && EqualNoCase(k, key)) {
            loc.keyFound = true;
            loc.keyLine = i;
            return loc;
        }
    }
    return loc;
}

enum class ReadResult { Ok, Missing, Error };

ReadResult ReadWholeFile(const std::string& path, std::string& content, mode_t* mode)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Error;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return ReadResult::Error;
    }
    if (mode) *mode = st.st_mode & 07777;
    content.clear();
    char buf[8192];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            close(fd);
            return ReadResult::Error;
        }
        if (n == 0) break;
        content.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    return ReadResult::Ok;
}

bool WriteAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Writes `content` to a new file beside `path` and renames it over `path`.
bool ReplaceFile(const std::string& path, std::string_view content, const mode_t* keepMode)
{
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    int fd = -1;
    std::string temp;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = dir + "." + base + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(g_tempCounter++);
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return false;  // e.g. the folder is missing
    }
    if (fd < 0) return false;
    bool ok = WriteAll(fd, content);
    if (ok && keepMode) ok = fchmod(fd, *keepMode) == 0;
    if (ok) ok = fsync(fd) == 0;
    if (close(fd) != 0) ok = false;
    if (ok) ok = rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) unlink(temp.c_str());
    return ok;
}

bool NameIsStorable(std::string_view s, std::string_view forbidden)
{
    if (Trim(s).empty() || Trim(s).size() != s.size()) return false;
    return s.find_first_of(forbidden) == std::string_view::npos;
}

}  // namespace

std::string EncodeProfileRecordValue(std::span<const uint8_t> record)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string value;
    value.reserve(record.size() * 2 + 2);
    uint8_t sum = 0;
    for (uint8_t b : record) {
        value += kDigits[b >> 4];
        value += kDigits[b & 0xF];
        sum = static_cast<uint8_t>(sum + b);
    }
    value += kDigits[sum >> 4];
    value += kDigits[sum & 0xF];
    return value;
}

bool DecodeProfileRecordValue(std::string_view value, std::span<uint8_t> out)
{
    if (value.size() != out.size() * 2 + 2) return false;
    std::vector<uint8_t> bytes(out.size() + 1);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int hi = HexDigitValue(value[2 * i]);
        const int lo = HexDigitValue(value[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    uint8_t sum = 0;
    for (std::size_t i = 0; i < out.size(); ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
    if (sum != bytes.back()) return false;
    std::copy(bytes.begin(), bytes.end() - 1, out.begin());
    return true;
}

bool ReadProfileRecord(const std::string& path, std::string_view section, std::string_view key,
                       std::span<uint8_t> out)
{
    std::string content;
    {
        std::lock_guard lock(g_storeLock);
        if (ReadWholeFile(path, content, nullptr) != ReadResult::Ok) return false;
    }
    const std::vector<Line> lines = SplitLines(content);
    const Location loc = Find(lines, section, key);
    if (!loc.keyFound) return false;
    std::string_view k, v;
    KeyValue(lines[loc.keyLine].text, k, v);
    return DecodeProfileRecordValue(v, out);
}

bool WriteProfileRecord(const std::string& path, std::string_view section, std::string_view key,
                        std::span<const uint8_t> record)
{
    // A name that could not be read back as itself is refused.
    if (!NameIsStorable(section, "[]\r\n") || !NameIsStorable(key, "=[\r\n")) return false;

    std::string entry(key);
    entry += '=';
    entry += EncodeProfileRecordValue(record);
    entry += "\r\n";

    std::lock_guard lock(g_storeLock);
    std::string content;
    mode_t mode = 0;
    const ReadResult rr = ReadWholeFile(path, content, &mode);
    if (rr == ReadResult::Error) return false;  // never clobber a file we could not read
    const bool existed = rr == ReadResult::Ok;

    const std::vector<Line> lines = SplitLines(content);
    const Location loc = Find(lines, section, key);
    std::string updated;
    updated.reserve(content.size() + entry.size() + section.size() + 8);
    if (loc.keyFound) {
        const Line& l = lines[loc.keyLine];
        updated.append(content, 0, l.begin);
        updated += entry;
        updated.append(content, l.end);
    } else if (loc.sectionFound) {
        const Line& l = lines[loc.lastContentLine];
        updated.append(content, 0, l.end);
        if (updated.empty() || updated.back() != '\n') updated += "\r\n";
        updated += entry;
        updated.append(content, l.end);
    } else {
        updated = content;
        if (!updated.empty() && updated.back() != '\n') updated += "\r\n";
        updated += '[';
        updated += section;
        updated += "]\r\n";
        updated += entry;
    }
    return ReplaceFile(path, updated, existed ? &mode : nullptr);
}
