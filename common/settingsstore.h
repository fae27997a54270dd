// Fixed-size records in INI files, stored the way the Windows versions of
// these programs store them (so their settings files can be exchanged):
//
//   [Section]
//   Key=<record bytes, two upper-case hex digits each><two hex digits of the 8-bit byte sum>
//
// Reading:
//   - section and key are matched without regard to (ASCII) case; the first
//     matching section and the first matching key in it count;
//   - blanks around key and value are ignored, lines may end in LF or CRLF
//     (CRs before the LF, or a bare CR ending the file, belong to the line end);
//   - a file above 1 MiB is not read: it counts as holding no record (and
//     is never rewritten, see below);
//   - the value must have exactly 2 * out.size() + 2 hex digits (either
//     case) and a matching sum; otherwise the read fails and `out` is left
//     untouched, which the callers treat as "no record, use defaults".
//
// Writing:
//   - every other section, key, comment and line is kept byte for byte;
//     the written line ends in CRLF; a missing key is added after the last
//     entry of its section, a missing section is added at the end;
//   - the new file is written to a temporary file in the same folder and
//     renamed over the old one, so a crash never loses the other records
//     (ReplaceFileContents: a link's file is replaced, the mode is kept, and
//     temporaries that killed writes left in the folder are removed); a
//     record stored as it stands leaves the file untouched;
//   - a file that cannot be read (above 1 MiB included) is not replaced;
//   - the folder is never created: a write into a missing folder fails and
//     returns false, nothing else happens (no message).
//
// Both calls may be made from any thread; the store serialises its own file
// updates within the process.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "recordcodec.h"
#include "replacefile.h"

// Reads one record. Returns true and fills all of `out` on success; returns
// false and leaves `out` unchanged on a missing file, section or key, a wrong
// length, a non-hex character or a wrong sum.
bool ReadProfileRecord(const std::string& path, std::string_view section, std::string_view key,
                       std::span<uint8_t> out);

// Writes one record (see above). Returns false when the file cannot be
// written; errno then tells why as far as the system said.
bool WriteProfileRecord(const std::string& path, std::string_view section, std::string_view key,
                        std::span<const uint8_t> record);

// The value text of a record: upper-case hex bytes followed by the sum.
std::string EncodeProfileRecordValue(std::span<const uint8_t> record);

// Decodes a value text (already trimmed) into `out`; false and `out`
// untouched unless the length, the digits and the sum are all right.
bool DecodeProfileRecordValue(std::string_view value, std::span<uint8_t> out);

// Reads a whole regular file of at most `limit` bytes into `content`.
// Unreadable: it could not be opened or read, is not a regular file (a FIFO
// or device is refused without being waited on) or is larger than `limit`
// (errno EFBIG).
enum class FileRead { Ok, Missing, Unreadable };
FileRead ReadFileLimited(const std::string& path, std::size_t limit, std::string& content);

// Moves a file that could not be read whole out of the way, so that a new
// one can take its place: it is renamed to "<path>.bad", or when that name is
// taken to "<path>.bad.2", "<path>.bad.3" and so on; an earlier kept copy is
// never replaced. The name it got, or "" when it could not be moved or is not
// a regular file (it is then where it was, unchanged).
std::string KeepFileAside(const std::string& path);
