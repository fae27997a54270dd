/*
 * Turns the ribbon's quick-filter settings into register images and a bank-0 filter record.
 */
#include "quickfilter.h"

#include "hexscan.h"

tQuickFilterImages QuickFilterImages(bool on, uint32_t id, int frameType)
{
    tQuickFilterImages img;
    if (!on || id == 0)
        return img;
    if (frameType == 1) {
        // For example, id 0x123 gives FR1 0x918|0x4 = 0x91C. FR2 compares every bit except bit 0.
        img.FR1 = (id << 3) | 0x4u;  // extended flag set, remote flag must be 0
        img.FR2 = 0xFFFFFFFEu;
    } else {
        // Identifier bits above the eleventh shift out of the word, so 0x123 gives 0x24600000.
        img.FR1 = id << 21;
        img.FR2 = 0xFFE00006u;       // 11 identifier bits, extended and remote flags 0
    }
    return img;
}

tCanFilter BuildQuickFilter(bool on, std::string_view idText, int frameType)
{
    const tQuickFilterImages img = QuickFilterImages(on, ScanHex(idText), frameType);
    tCanFilter f{};
    f.Bank = 0;
    f.FilterMode = 0;
    f.Scale = 1;
    f.FR1 = img.FR1;
    f.FR2 = img.FR2;
    f.FIFO = 0;
    f.Enable = 1;
    return f;
}
