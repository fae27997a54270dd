/*
 * Maps column numbers to the row's inline texts and blanks them; any column outside 0 to 4 reads
 * as empty.
 */
#include "buserritem.h"

std::string_view CBUSErrItem::Text(int column) const noexcept
{
    switch (column) {
    case 0: return Index;
    case 1: return Time;
    case 2: return ErrType;
    case 3: return ErrLevel;
    case 4: return ErrText;
    default: return {};
    }
}

void CBUSErrItem::ClearTexts() noexcept
{
    Index.clear();
    Time.clear();
    ErrType.clear();
    ErrLevel.clear();
    ErrText.clear();
}
