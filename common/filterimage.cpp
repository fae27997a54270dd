/*
 * Turns one stored filter record into a bank's FR1/FR2 register pair, then wraps that pair with
 * the record's mode, scale, FIFO and enable as the device filter. ComputeFilterImages puts the
 * identifier image in FR1 and the mask image in FR2; in list mode FR2 holds the second identifier
 * instead. MakeCanFilter only copies fields around that result.
 */
#include "filterimage.h"

namespace {

// One 16-bit-scale pair: group 1 in the low half, group 2 in the high half.
uint32_t HalfPair(uint32_t v1, uint32_t v2)
{
    // Example: v1 = 0x123 gives 0x2460 in the low half; bits of v1 above bit 10 fall off.
    return ((v1 << 5) & 0xFFE0u) | ((v2 << 21) & 0xFFE00000u);
}

}  // namespace

tFilterImages ComputeFilterImages(const tRecFilterCfg& c)
{
    tFilterImages img;
    const bool listMode = c.FilterMode == 1;
    const uint32_t type1 = c.Type1, format1 = c.Format1, type2 = c.Type2, format2 = c.Format2;

    if (c.Scale != 0) {
        // One 32-bit filter.
        img.FR1 = (type1 * 4u) | (format1 * 2u);
        if (listMode)
            img.FR2 = (type1 * 4u) | (format1 * 2u);
        else
            img.FR2 = (c.TypeFlag1 == 1 ? 4u : 0u) | (c.FormatFlag1 == 1 ? 2u : 0u);
        if (c.Type1 == 1) {
            // An extended identifier takes bits 31..3 whole; a standard one sits in bits 31..21,
            // so 0x123 gives 0x24600000.
            img.FR1 |= c.ID1 << 3;
            img.FR2 |= c.Mask1 << 3;
        } else {
            img.FR1 |= (c.ID1 << 21) & 0xFFE00000u;
            img.FR2 |= (c.Mask1 << 21) & 0xFFE00000u;
        }
        return img;
    }

    // Two 16-bit filters.
    const uint32_t kinds = (type1 * 0x8u) | (type2 * 0x80000u) | (format1 * 0x10u) | (format2 * 0x100000u);
    img.FR1 = HalfPair(c.ID1, c.ID2) | kinds;
    img.FR2 = HalfPair(c.Mask1, c.Mask2);
    if (listMode) {
        img.FR2 |= kinds;
    } else {
        // In mask mode a set flag makes the mask require that group's IDE (bit 3) or RTR (bit 4)
        // bit.
        if (c.TypeFlag1 == 1) img.FR2 |= 0x8u;
        if (c.TypeFlag2 == 1) img.FR2 |= 0x80000u;
        if (c.FormatFlag1 == 1) img.FR2 |= 0x10u;
        if (c.FormatFlag2 == 1) img.FR2 |= 0x100000u;
    }
    if (c.Type1 == 1) {
        img.FR1 |= c.ID1 & 7u;
        img.FR2 |= c.Mask1 & 7u;
    }
    if (c.Type2 == 1) {
        img.FR1 |= (c.ID2 << 16) & 0x70000u;
        img.FR2 |= (c.Mask2 << 16) & 0x70000u;
    }
    return img;
}

tCanFilter MakeCanFilter(const tRecFilterCfg& cfg, uint8_t bank)
{
    const tFilterImages img = ComputeFilterImages(cfg);
    tCanFilter f{};
    f.Bank = bank;
    f.FilterMode = cfg.FilterMode;
    f.Scale = cfg.Scale;
    f.FR1 = img.FR1;
    f.FR2 = img.FR2;
    f.FIFO = cfg.FIFO;
    f.Enable = cfg.Enable;
    return f;
}
