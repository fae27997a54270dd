#include "buserritem.h"

void CBUSErrItem::ClearTexts() noexcept
{
    Index.clear();
    Time.clear();
    ErrType.clear();
    ErrLevel.clear();
    ErrText.clear();
}
