/*
 * Decides for each typed character whether an input field accepts it; backspace always passes, and
 * a minus sign passes only at selection start 0 in number fields.
 */
#include "charfilter.h"

bool CharFilterAccepts(CharFilterKind kind, char32_t ch, long selectionStart)
{
    if (ch == kCharBackspace) return true;
    switch (kind) {
    case CharFilterKind::DataLength:
        return ch >= U'0' && ch <= U'8';
    case CharFilterKind::StdIdHigh:
        return ch >= U'0' && ch <= U'7';
    case CharFilterKind::SignedInt:
    case CharFilterKind::UnsignedInt:
        if (ch >= U'0' && ch <= U'9') return true;
        return ch == U'-' && selectionStart == 0;
    }
    return false;
}
