#include "imagecipher.h"

#include <cstring>

#include "settingsstore.h"

namespace {

// The 48-bit register in the low bits of a word: state bit n (n = 0 is the
// most significant bit of state byte 0) sits at bit 47 - n.
using State = uint64_t;
constexpr State kStateMask = (State{1} << 48) - 1;

constexpr uint32_t kFa = 0x2C79;
constexpr uint32_t kFb = 0x6671;
constexpr uint32_t kFc = 0x7907287B;

inline unsigned Bit(State s, int n) { return static_cast<unsigned>(s >> (47 - n)) & 1u; }

// Moves the register one place towards bit 0; `b` becomes bit 47.
inline State ImageCipherShift(State s, unsigned b) { return ((s << 1) | (b & 1u)) & kStateMask; }

// Parity of the tapped bits 0, 2, 3, 6, 7, 8, 16, 22, 23, 26, 30, 41, 42,
// 43, 46 and 47.
unsigned ImageCipherFeedback(State s)
{
    static constexpr int kTaps[] = {0, 2, 3, 6, 7, 8, 16, 22, 23, 26, 30, 41, 42, 43, 46, 47};
    unsigned p = 0;
    for (int t : kTaps) p ^= Bit(s, t);
    return p;
}

// One keystream bit from the state before the round's shift (so every
// published input position p is read at p + 1).
unsigned ImageCipherFilter(State s)
{
    auto in4 = [s](int a, int b, int c, int d) {
        return Bit(s, a) | (Bit(s, b) << 1) | (Bit(s, c) << 2) | (Bit(s, d) << 3);
    };
    const unsigned g1 = (kFa >> in4(2, 3, 5, 6)) & 1u;
    const unsigned g2 = (kFb >> in4(8, 12, 14, 15)) & 1u;
    const unsigned g3 = (kFb >> in4(17, 21, 23, 26)) & 1u;
    const unsigned g4 = (kFb >> in4(28, 29, 31, 33)) & 1u;
    const unsigned g5 = (kFa >> in4(34, 43, 44, 46)) & 1u;
    return (kFc >> (g1 | (g2 << 1) | (g3 << 2) | (g4 << 3) | (g5 << 4))) & 1u;
}

inline unsigned MsbFirst(const uint8_t* bytes, int i) { return (bytes[i / 8] >> (7 - i % 8)) & 1u; }

State ImageCipherInit(const tImageCipherKey& k)
{
    State s = 0;
    for (uint8_t b : k.Serial) s = (s << 8) | b;
    s = (s << 8) | k.Key[4];
    s = (s << 8) | k.Key[5];
    for (int i = 0; i < 32; ++i) {
        const unsigned b = MsbFirst(k.Key.data(), i) ^ MsbFirst(k.Vector.data(), i) ^ ImageCipherFilter(s);
        s = ImageCipherShift(s, b);
    }
    return s;
}

void ImageCipherCrypt(State& s, uint8_t* buf, int bits)
{
    for (int i = 0; i < bits; ++i) {
        const unsigned k = ImageCipherFilter(s);
        buf[i / 8] ^= static_cast<uint8_t>(k << (7 - i % 8));
        s = ImageCipherShift(s, ImageCipherFeedback(s));
    }
}

}  // namespace

void ApplyImageCipher(const uint8_t* src, uint8_t* dst, const tImageCipherKey& key)
{
    uint8_t buf[kImageHeaderBytes];
    std::memcpy(buf, src, sizeof buf);
    State s = ImageCipherInit(key);
    ImageCipherCrypt(s, buf, 8 * kImageHeaderBytes);
    std::memcpy(dst, buf, sizeof buf);
}

bool LoadImageCipherKey(const std::string& path, tImageCipherKey& out, std::string& badValue)
{
    tImageCipherKey k;
    if (!ReadProfileRecord(path, kImageKeySection, kImageKeyKey, k.Key)) {
        badValue = kImageKeyKey;
        return false;
    }
    if (!ReadProfileRecord(path, kImageKeySection, kImageKeySerial, k.Serial)) {
        badValue = kImageKeySerial;
        return false;
    }
    if (!ReadProfileRecord(path, kImageKeySection, kImageKeyVector, k.Vector)) {
        badValue = kImageKeyVector;
        return false;
    }
    out = k;
    badValue.clear();
    return true;
}
