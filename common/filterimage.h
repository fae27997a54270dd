// Register images of one acceptance-filter bank in the bxCAN layout that the
// adapter's CAN controller loads unchanged.
//
// 32-bit image (one identifier or one mask): bits 31..21 standard identifier,
// bits 20..3 the low 18 bits of an extended identifier (an extended
// identifier as a whole sits in bits 31..3), bit 2 IDE, bit 1 RTR, bit 0 0.
// 16-bit half: bits 15..5 standard identifier, bit 4 RTR, bit 3 IDE,
// bits 2..0 bits 17..15 of an extended identifier; group 1 in bits 15..0,
// group 2 in bits 31..16. A mask bit 1 means "must match".
#pragma once

#include <cstdint>

#include "pexadrin.h"

// One bank as the receive filter dialog keeps and stores it (32 bytes on
// file, in this field order; the file codec belongs to the dialog).
struct tRecFilterCfg {
    uint8_t TypeFlag1 = 0;    // group 1: frame type must match (0/1, mask mode only)
    uint8_t FormatFlag1 = 0;  // group 1: frame format must match
    uint8_t TypeFlag2 = 0;
    uint8_t FormatFlag2 = 0;
    uint8_t Type1 = 0;    // 0 standard, 1 extended
    uint8_t Format1 = 0;  // 0 data, 1 remote
    uint8_t Type2 = 0;
    uint8_t Format2 = 0;
    uint8_t Bank = 0;
    uint8_t FilterMode = 0;  // 0 identifier-mask, 1 identifier-list
    uint8_t Scale = 0;       // 0 two 16-bit filters, 1 one 32-bit filter
    uint32_t ID1 = 0;        // as entered in hexadecimal
    uint32_t Mask1 = 0;      // in list mode a second identifier
    uint32_t ID2 = 0;        // group 2: 16-bit scale only
    uint32_t Mask2 = 0;
    uint8_t FIFO = 0;
    uint8_t Enable = 0;
};

struct tFilterImages {
    uint32_t FR1 = 0;
    uint32_t FR2 = 0;
};

// FR1 and FR2 of a bank. FilterMode 1 is list mode, any other value mask
// mode; Scale 0 is the 16-bit scale, any other value the 32-bit scale (the
// same meanings the stored-record clamps give). In 32-bit scale group 2 has
// no effect; the type and format flags act in mask mode only.
tFilterImages ComputeFilterImages(const tRecFilterCfg& cfg);

// The bank ready for CAN_USB_SetFilter: Bank = bank, FilterMode, Scale,
// FIFO and Enable from the record, FR1 and FR2 from ComputeFilterImages.
tCanFilter MakeCanFilter(const tRecFilterCfg& cfg, uint8_t bank);
