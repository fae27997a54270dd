#include "bustables.h"

// The tables are constexpr in the header; these checks keep the copy honest.
static_assert(BaudRateTable.size() == BaudRateNames.size());
static_assert(ResistorCodes.size() == ResistorNames.size());
static_assert(QuantaPerBit(BaudRateTable[8]) == 10);  // 120 Kbps: 1 + 5 + 4
