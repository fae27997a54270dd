/*
 * Converts the ribbon record to and from its fixed 40-byte layout, and loads and stores it as one
 * binary value in a profile file. Loading reads, decodes, then clamps, and overwrites the caller's
 * record only when all of these succeed. Storing at close returns no failure when the save failed
 * with ENOENT and the settings folder is shown not to exist; any other failure is returned.
 */
#include "mainopinfo.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "morvateltexts.h"
#include "recordcodec.h"
#include "settingsstore.h"

namespace morvatel {

std::array<uint8_t, kMainOpInfoSize> EncodeMainOpInfo(const tMainOpInfo& info)
{
    std::array<uint8_t, kMainOpInfoSize> bytes{};
    ByteWriter w(bytes);
    // Each u8 is followed by three zero bytes, giving 12+4+8+4+8+4 = 40 bytes.
    w.U32(info.AutoScroll).U32(info.Pause).U32(info.ShowSent);
    w.U8(info.WorkMode).Zero(3);
    w.U32(info.BaudIndex).U32(info.BaudKbps);
    w.U8(info.FrameType).Zero(3);
    w.U32(info.FilterId).U32(info.FilterOn);
    w.U8(info.ResIndex).Zero(3);
    return bytes;
}

std::optional<tMainOpInfo> DecodeMainOpInfo(std::span<const uint8_t> bytes)
{
    // Any other length is refused before reading, so the reader never runs past the buffer.
    if (bytes.size() != kMainOpInfoSize) return std::nullopt;
    ByteReader r(bytes);
    tMainOpInfo info;
    info.AutoScroll = r.U32();
    info.Pause = r.U32();
    info.ShowSent = r.U32();
    info.WorkMode = r.U8();
    r.Skip(3);
    info.BaudIndex = r.U32();
    info.BaudKbps = r.U32();
    info.FrameType = r.U8();
    r.Skip(3);
    info.FilterId = r.U32();
    info.FilterOn = r.U32();
    // The three trailing reserved bytes are never read.
    info.ResIndex = r.U8();
    return info;
}

void ClampMainOpInfo(tMainOpInfo& info)
{
    if (info.AutoScroll > 1) info.AutoScroll = 1;
    if (info.Pause > 1) info.Pause = 0;
    if (info.ShowSent > 1) info.ShowSent = 1;
    if (info.FilterOn > 1) info.FilterOn = 0;
    if (info.FrameType >= 2) info.FrameType = 0;
    if (info.ResIndex >= 11) info.ResIndex = 0;
}

bool LoadMainOpInfo(const std::string& iniPath, tMainOpInfo& info)
{
    std::array<uint8_t, kMainOpInfoSize> bytes{};
    if (!ReadProfileRecord(iniPath, kMainOpInfoSection, kMainOpInfoKey, bytes)) return false;
    std::optional<tMainOpInfo> read = DecodeMainOpInfo(bytes);
    if (!read) return false;
    // Clamping works on the decoded copy; `info` changes only on success.
    ClampMainOpInfo(*read);
    info = *read;
    return true;
}

bool SaveMainOpInfo(const std::string& iniPath, const tMainOpInfo& info)
{
    const std::array<uint8_t, kMainOpInfoSize> bytes = EncodeMainOpInfo(info);
    return WriteProfileRecord(iniPath, kMainOpInfoSection, kMainOpInfoKey, bytes);
}

tStoreFailures StoreMainOpInfo(const std::string& iniPath, const tMainOpInfo& info)
{
    errno = 0;
    if (SaveMainOpInfo(iniPath, info)) return {};
    tStoreFailure failure = StoreFailureNow(iniPath, text::kSettingsSaveFailed);
    if (failure.err == ENOENT) {
        const std::filesystem::path folder = std::filesystem::path(iniPath).parent_path();
        std::error_code ec;  // set only when the folder's existence cannot be told
        // A bare file name has an empty parent and is checked as the current folder. A folder
        // known to be missing counts as no failure, but an error from exists keeps the failure.
        if (!std::filesystem::exists(folder.empty() ? "." : folder, ec) && !ec) return {};
    }
    return {std::move(failure)};
}

uint32_t LeadingDecimal(std::string_view text)
{
    uint32_t value = 0;
    for (char c : text) {
        // Digits are read until the first non-digit: "33.3" gives 3, then 33, and stops at '.'.
        if (c < '0' || c > '9') break;
        value = value * 10u + static_cast<uint32_t>(c - '0');
    }
    return value;
}

}  // namespace morvatel
