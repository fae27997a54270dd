/*
 * Implements bounded little-endian writing and reading over a byte span. A failing step clears the
 * sticky ok_ flag but still advances the position by the requested size. Later offsets therefore
 * stay where a full record would put them, and the caller checks ok_ once at the end.
 */
#include "recordcodec.h"

#include <algorithm>

ByteWriter& ByteWriter::Put(uint64_t v, std::size_t n)
{
    // Testing pos_ against the size first keeps the unsigned subtraction from wrapping after an
    // earlier overrun.
    if (pos_ > out_.size() || out_.size() - pos_ < n) {
        ok_ = false;
        pos_ += n;
        return *this;
    }
    // Lowest byte first: Put(0x1234, 2) writes 0x34, then 0x12.
    for (std::size_t i = 0; i < n; ++i) out_[pos_ + i] = static_cast<uint8_t>(v >> (8 * i));
    pos_ += n;
    return *this;
}

ByteWriter& ByteWriter::Bytes(std::span<const uint8_t> b)
{
    if (pos_ > out_.size() || out_.size() - pos_ < b.size()) {
        ok_ = false;
    } else {
        std::copy(b.begin(), b.end(), out_.begin() + static_cast<std::ptrdiff_t>(pos_));
    }
    pos_ += b.size();
    return *this;
}

ByteWriter& ByteWriter::Zero(std::size_t n)
{
    if (pos_ > out_.size() || out_.size() - pos_ < n) {
        ok_ = false;
    } else {
        std::fill_n(out_.begin() + static_cast<std::ptrdiff_t>(pos_), n, uint8_t{0});
    }
    pos_ += n;
    return *this;
}

ByteWriter& ByteWriter::Seek(std::size_t offset)
{
    if (offset > out_.size()) ok_ = false;
    pos_ = offset;
    return *this;
}

uint64_t ByteReader::Get(std::size_t n)
{
    if (pos_ > in_.size() || in_.size() - pos_ < n) {
        ok_ = false;
        pos_ += n;
        // A short read takes no bytes and yields 0.
        return 0;
    }
    uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(in_[pos_ + i]) << (8 * i);
    pos_ += n;
    return v;
}

void ByteReader::Bytes(std::span<uint8_t> out)
{
    for (auto& b : out) {
        // Unlike Get, a partial read keeps the bytes that are in range and zero-fills the rest.
        if (pos_ < in_.size()) {
            b = in_[pos_];
        } else {
            b = 0;
            ok_ = false;
        }
        ++pos_;
    }
}

ByteReader& ByteReader::Skip(std::size_t n)
{
    pos_ += n;
    if (pos_ > in_.size()) ok_ = false;
    return *this;
}

ByteReader& ByteReader::Seek(std::size_t offset)
{
    if (offset > in_.size()) ok_ = false;
    pos_ = offset;
    return *this;
}
