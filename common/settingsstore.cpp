#include "settingsstore.h"

#include <stdio.h>  // renameat2
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "hexscan.h"
#include "regularfile.h"

namespace {

std::mutex g_storeLock;  // one read-modify-write of a settings file at a time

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

// A file above this size is not a settings file of ours: it reads as no
// record and is never rewritten.
constexpr std::size_t kMaxFileSize = 1u << 20;

// The text of the line starting at `begin` (without LF and the CRs before
// it) and the offset after its terminator.
struct Line {
    std::size_t begin = 0;
    std::size_t end = 0;        // after the LF, or the end of the file
    std::string_view text;
};

Line LineAt(std::string_view file, std::size_t begin)
{
    const void* nl = std::memchr(file.data() + begin, '\n', file.size() - begin);
    const std::size_t textEnd = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - file.data()) : file.size();
    std::string_view text = file.substr(begin, textEnd - begin);
    // A CR before the line end is part of it, also when a file ends in a
    // bare CR or an earlier write left CR CR LF.
    while (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    return {begin, nl ? textEnd + 1 : file.size(), text};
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
    Line keyLine;          // the key's line
    Line lastContentLine;  // last non-blank line of the section (header included)
};

// One pass over the file up to the key, or to the end of the first matching
// section; nothing is kept per line.
Location Find(std::string_view file, std::string_view section, std::string_view key)
{
    Location loc;
    bool inSection = false;
    for (std::size_t pos = 0; pos < file.size();) {
        const Line line = LineAt(file, pos);
        pos = line.end;
        std::string_view name;
        if (SectionName(line.text, name)) {
            if (inSection) break;  // the first matching section ends here
            if (EqualNoCase(name, section)) {
                inSection = true;
                loc.sectionFound = true;
                loc.lastContentLine = line;
            }
            continue;
        }
        if (!inSection) continue;
        if (!Trim(line.text).empty()) loc.lastContentLine = line;
        std::string_view k, v;
        if (KeyValue(line.text, k, v) && EqualNoCase(k, key)) {
            loc.keyFound = true;
            loc.keyLine = line;
            return loc;
        }
    }
    return loc;
}

// Appends what ends the line before `out`'s end, if it is not ended: LF after
// a bare CR (so that it becomes CR LF), CR LF otherwise.
void EndLastLine(std::string& out)
{
    if (out.empty() || out.back() == '\n') return;
    out += out.back() == '\r' ? "\n" : "\r\n";
}

enum class ReadResult { Ok, Missing, Error };

ReadResult ReadWholeFile(const std::string& path, std::string& content, std::size_t limit = kMaxFileSize)
{
    // A FIFO, device or folder is refused before it is read, and a FIFO
    // does not hold the open.
    const int fd = OpenRegularFile(path.c_str(), O_RDONLY);
    if (fd < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Error;
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        close(fd);
        return ReadResult::Error;
    }
    if (static_cast<std::size_t>(st.st_size) > limit) {
        close(fd);
        errno = EFBIG;
        return ReadResult::Error;
    }
    // Room for one byte more than the file had: a file that grew since
    // fstat is still read to the end, or found too large.
    content.assign(std::min(static_cast<std::size_t>(st.st_size), limit) + 1, '\0');
    std::size_t got = 0;
    while (got < content.size()) {
        const ssize_t n = read(fd, content.data() + got, content.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            close(fd);
            return ReadResult::Error;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
        if (got == content.size() && content.size() <= limit) content.resize(limit + 1);
    }
    close(fd);
    if (got > limit) {
        errno = EFBIG;
        return ReadResult::Error;
    }
    content.resize(got);
    return ReadResult::Ok;
}

bool NameIsStorable(std::string_view s, std::string_view forbidden)
{
    if (Trim(s).empty() || Trim(s).size() != s.size()) return false;
    return s.find_first_of(forbidden) == std::string_view::npos;
}

}  // namespace

FileRead ReadFileLimited(const std::string& path, std::size_t limit, std::string& content)
{
    switch (ReadWholeFile(path, content, limit)) {
    case ReadResult::Ok: return FileRead::Ok;
    case ReadResult::Missing: return FileRead::Missing;
    case ReadResult::Error: break;
    }
    return FileRead::Unreadable;
}

std::string KeepFileAside(const std::string& path)
{
    constexpr int kMaxKeptCopies = 1000;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    for (int n = 1; n <= kMaxKeptCopies; ++n) {
        const std::string kept = path + ".bad" + (n == 1 ? std::string() : "." + std::to_string(n));
        if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) == 0) return kept;
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS) return {};
        // A file system that cannot rename without replacing: a link is
        // refused just the same when the name is taken.
        if (link(path.c_str(), kept.c_str()) == 0) {
            if (unlink(path.c_str()) == 0) return kept;
            unlink(kept.c_str());
            return {};
        }
        if (errno != EEXIST) return {};
    }
    return {};
}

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
        if (ReadWholeFile(path, content) != ReadResult::Ok) return false;
    }
    const Location loc = Find(content, section, key);
    if (!loc.keyFound) return false;
    std::string_view k, v;
    KeyValue(loc.keyLine.text, k, v);
    return DecodeProfileRecordValue(v, out);
}

bool WriteProfileRecord(const std::string& path, std::string_view section, std::string_view key,
                        std::span<const uint8_t> record)
{
    // A name that could not be read back as itself is refused.
    if (!NameIsStorable(section, "[]\r\n") || !NameIsStorable(key, "=[\r\n")) {
        errno = EINVAL;
        return false;
    }

    std::string entry(key);
    entry += '=';
    entry += EncodeProfileRecordValue(record);
    entry += "\r\n";

    std::lock_guard lock(g_storeLock);
    std::string content;
    const ReadResult rr = ReadWholeFile(path, content);
    if (rr == ReadResult::Error) return false;  // never clobber a file we could not read
    const bool existed = rr == ReadResult::Ok;

    const Location loc = Find(content, section, key);
    std::string updated;
    updated.reserve(content.size() + entry.size() + section.size() + 8);
    if (loc.keyFound) {
        const Line& l = loc.keyLine;
        updated.append(content, 0, l.begin);
        updated += entry;
        updated.append(content, l.end);
    } else if (loc.sectionFound) {
        const Line& l = loc.lastContentLine;
        updated.append(content, 0, l.end);
        EndLastLine(updated);
        updated += entry;
        updated.append(content, l.end);
    } else {
        updated = content;
        EndLastLine(updated);
        updated += '[';
        updated += section;
        updated += "]\r\n";
        updated += entry;
    }
    if (existed && updated == content) {
        // The record is stored as it stands: the file is left alone.
        RemoveStaleTemporaries(path);
        return true;
    }
    return ReplaceFileContents(path, updated);
}
