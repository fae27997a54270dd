// The values of the demo dialog's controls as plain data, and their exchange
// with the settings record.
#pragma once

#include <cstdint>
#include <string>

#include "appdata.h"

struct tFendrakForm {
    int WorkMode = 0;     // WorkModeNames
    int BaudIndex = 7;    // BaudRateNames ("100 Kbps")
    int ResIndex = 0;     // ResistorNames
    int TypeIndex = 0;    // FrameTypeNames
    int FormatIndex = 0;  // FrameFormatNames
    std::string IdText = "00000001";
    std::string DlcText = "8";
    std::string DataText = "11 22 33 44 55 66 77 88";
};

// The form a stored record shows (the record is already clamped).
tFendrakForm FormFromAppData(const tAppData& rec);

// The record to store. The length comes from the length text when it holds
// 0 to 8, otherwise `dataLength` (the last length that passed the range
// check) is kept, as the range check would have refused the text.
tAppData AppDataFromForm(const tFendrakForm& form, uint8_t dataLength);
