// The ribbon's quick receive filter: one 32-bit mask-mode filter in bank 0.
//
// Register layout of the adapter's acceptance filter (32-bit scale):
// bits 31..21 standard identifier, bits 20..3 the low 18 bits of an extended
// identifier, bit 2 the extended flag, bit 1 the remote flag. FR1 holds the
// identifier image, FR2 the mask (1 = the bit must match).
#pragma once

#include <cstdint>
#include <string_view>

#include "pexadrin.h"

struct tQuickFilterImages {
    uint32_t FR1 = 0;
    uint32_t FR2 = 0;
};

// Images for the check flag, the identifier and the frame type (0 standard,
// 1 extended). Off or an identifier of 0 accepts everything (0, 0). Only the
// low 11 (standard) or 29 (extended) bits of the identifier reach the image.
// Any type other than 1 is taken as standard.
tQuickFilterImages QuickFilterImages(bool on, uint32_t id, int frameType);

// The bank-0 filter record sent by the quick-filter command; `idText` is
// read as hexadecimal.
tCanFilter BuildQuickFilter(bool on, std::string_view idText, int frameType);
