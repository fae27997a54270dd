#include "gbktext.h"

#include <iconv.h>

#include <cerrno>

namespace {

// Code page 936 as Windows has it (GBK plus the euro sign at 0x80).
constexpr const char* kGbkName = "CP936";

// Length of the UTF-8 sequence a lead byte announces; 1 for a stray byte so
// that a malformed sequence is skipped one byte at a time.
std::size_t Utf8SequenceLength(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 1;
}

bool IsUtf8Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Converts `in` with `cd`; on a character the converter cannot take it asks
// `skip` how many input bytes to replace by one '?'.
template <typename SkipFn>
std::string Convert(iconv_t cd, std::string_view in, SkipFn skip)
{
    std::string out;
    out.reserve(in.size() * 2 + 8);
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    char buf[256];
    while (srcLeft > 0) {
        char* dst = buf;
        std::size_t dstLeft = sizeof buf;
        const std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buf, static_cast<std::size_t>(dst - buf));
        if (r != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL (cut off at the end): replace and go on.
        std::size_t n = skip(reinterpret_cast<const unsigned char*>(src), srcLeft);
        if (n == 0 || n > srcLeft) n = 1;
        out += '?';
        src += n;
        srcLeft -= n;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // Flush any shift state (none for these encodings, but harmless).
    char* dst = buf;
    std::size_t dstLeft = sizeof buf;
    iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    out.append(buf, static_cast<std::size_t>(dst - buf));
    return out;
}

std::string Fallback(std::string_view in)
{
    // Without a converter keep ASCII and mark everything else.
    std::string out;
    for (unsigned char c : in) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

}  // namespace

std::string Utf8ToGbk(std::string_view utf8)
{
    iconv_t cd = iconv_open(kGbkName, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return Fallback(utf8);
    std::string out = Convert(cd, utf8, [](const unsigned char* p, std::size_t left) -> std::size_t {
        // A well-formed character GBK lacks is replaced as a whole; a
        // malformed sequence byte by byte.
        const std::size_t len = Utf8SequenceLength(p[0]);
        if (len == 1 || len > left) return 1;
        for (std::size_t i = 1; i < len; ++i)
            if (!IsUtf8Continuation(p[i])) return 1;
        return len;
    });
    iconv_close(cd);
    return out;
}

std::string GbkToUtf8(std::string_view gbk)
{
    iconv_t cd = iconv_open("UTF-8", kGbkName);
    if (cd == reinterpret_cast<iconv_t>(-1)) return Fallback(gbk);
    std::string out = Convert(cd, gbk, [](const unsigned char*, std::size_t) -> std::size_t { return 1; });
    iconv_close(cd);
    return out;
}
