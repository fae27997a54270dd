// The transform of an update image's first 16 bytes: an exclusive or with the
// keystream of the Hitag2 stream cipher, most significant bit first. The
// adapter's update loader undoes it; applying it twice restores the bytes.
//
// The key, the serial number (the cipher's identifier) and the initialisation
// vector (its nonce) are settings, never constants of the code: they are read
// from a settings file (LoadImageCipherKey) and handed to every call. The
// cipher starts afresh at every call, so equal headers give equal results.
#pragma once

#include <array>
#include <cstdint>
#include <string>

struct tImageCipherKey {
    std::array<uint8_t, 6> Key{};     // bytes 4 and 5 are loaded, 0..3 shifted in
    std::array<uint8_t, 4> Serial{};  // loaded into the state
    std::array<uint8_t, 4> Vector{};  // shifted in with the key
};

inline constexpr int kImageHeaderBytes = 16;

// Transforms the 16 bytes at `src` into `dst` (the same buffer is allowed).
void ApplyImageCipher(const uint8_t* src, uint8_t* dst, const tImageCipherKey& key);

// The settings file of the key material and its section and keys. Each value
// is a settings record: the bytes as upper-case hexadecimal digits followed
// by two digits of their 8-bit sum.
inline constexpr const char* kImageKeyFile = "ImageKey.ini";
inline constexpr const char* kImageKeySection = "ImageCipher";
inline constexpr const char* kImageKeyKey = "Key";        // 6 bytes
inline constexpr const char* kImageKeySerial = "Serial";  // 4 bytes
inline constexpr const char* kImageKeyVector = "Vector";  // 4 bytes

// Reads the three values. False when the file or a value is missing or
// malformed (wrong length, a non-hexadecimal digit, a wrong sum); `badValue`
// then names the first such value ("Key", "Serial" or "Vector"). The values
// themselves are never put into a text.
bool LoadImageCipherKey(const std::string& path, tImageCipherKey& out, std::string& badValue);
