// Field-by-field little-endian encoding of fixed-layout settings records.
//
// A record is never copied from a C++ struct into a file: each codec writes
// its fields one by one at their file offsets, so the layout on disk does not
// depend on the compiler's padding or the host's byte order.
//
//   std::array<uint8_t, 20> bytes{};          // reserved bytes stay 0
//   ByteWriter w(bytes);
//   w.U8(rec.Bank).U8(rec.FilterMode).Zero(2).U32(rec.FilterId);
//
//   ByteReader r(bytes);
//   rec.Bank = r.U8(); rec.FilterMode = r.U8(); r.Skip(2); rec.FilterId = r.U32();
//
// Both classes work on a caller-owned buffer and are bounds-checked: a write
// that does not fit is dropped, a read past the end gives 0, and ok() turns
// false in either case (a codec whose offsets add up never sees that).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

class ByteWriter {
public:
    explicit ByteWriter(std::span<uint8_t> out) : out_(out) {}

    ByteWriter& U8(uint8_t v) { return Put(v, 1); }
    ByteWriter& U16(uint16_t v) { return Put(v, 2); }
    ByteWriter& U32(uint32_t v) { return Put(v, 4); }
    ByteWriter& I32(int32_t v) { return Put(static_cast<uint32_t>(v), 4); }
    ByteWriter& U64(uint64_t v) { return Put(v, 8); }
    // Copies raw bytes (an embedded byte array such as the data of a frame).
    ByteWriter& Bytes(std::span<const uint8_t> b);
    // Writes n zero bytes (reserved or padding bytes).
    ByteWriter& Zero(std::size_t n);
    // Moves to an absolute offset (to make a field's offset explicit).
    ByteWriter& Seek(std::size_t offset);

    std::size_t Position() const { return pos_; }
    bool ok() const { return ok_; }

private:
    ByteWriter& Put(uint64_t v, std::size_t n);

    std::span<uint8_t> out_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> in) : in_(in) {}

    uint8_t U8() { return static_cast<uint8_t>(Get(1)); }
    uint16_t U16() { return static_cast<uint16_t>(Get(2)); }
    uint32_t U32() { return static_cast<uint32_t>(Get(4)); }
    int32_t I32() { return static_cast<int32_t>(static_cast<uint32_t>(Get(4))); }
    uint64_t U64() { return Get(8); }
    // Copies out.size() bytes; bytes past the end of the input become 0.
    void Bytes(std::span<uint8_t> out);
    ByteReader& Skip(std::size_t n);
    ByteReader& Seek(std::size_t offset);

    std::size_t Position() const { return pos_; }
    bool ok() const { return ok_; }

private:
    uint64_t Get(std::size_t n);

    std::span<const uint8_t> in_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};
