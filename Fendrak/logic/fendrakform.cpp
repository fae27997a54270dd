/*
 * Converts between the stored settings record and the dialog's form in both directions. Numbers
 * become the texts the fields show, and those texts are read back into numbers. Each index is
 * clamped into a byte on the way back.
 */
#include "fendrakform.h"

#include <algorithm>

#include "frametext.h"

tFendrakForm FormFromAppData(const tAppData& rec)
{
    tFendrakForm form;
    form.WorkMode = rec.WorkMode;
    form.BaudIndex = rec.BaudIndex;
    form.ResIndex = rec.ResIndex;
    form.TypeIndex = rec.Type;
    form.FormatIndex = rec.Format;
    form.IdText = IdTextOf(rec.ID);
    // A stored length above 8 is shown as 8. For example, 12 gives the text 8.
    form.DlcText = std::to_string(std::min<int>(rec.DLC, 8));
    form.DataText = DataTextOf(rec.Data);
    return form;
}

tAppData AppDataFromForm(const tFendrakForm& form, uint8_t dataLength)
{
    // Clamping keeps a negative or oversized index inside a byte. For example, -1 becomes 0 and
    // 300 becomes 255.
    auto index = [](int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); };
    tAppData rec;
    rec.WorkMode = index(form.WorkMode);
    rec.BaudIndex = index(form.BaudIndex);
    rec.ResIndex = index(form.ResIndex);
    rec.Type = index(form.TypeIndex);
    rec.Format = index(form.FormatIndex);
    rec.ID = ParseIdText(form.IdText);
    rec.DLC = ParseDlcText(form.DlcText).value_or(dataLength);
    rec.Data = ParseDataText(form.DataText, 8);
    return rec;
}
