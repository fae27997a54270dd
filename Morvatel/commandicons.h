// The main program's own command icons, drawn in code: connect (a green
// badge with two plug halves joined) and disconnect (a red badge with the
// halves pulled apart). Each comes in the look of an enabled and of a
// disabled tool, so the state shows at a glance.
#pragma once

#include <wx/bitmap.h>

enum class CommandIcon { Connect, Disconnect };

// A square icon of `size` pixels with a transparent background; `enabled`
// false gives the same picture in grey and faded.
wxBitmap DrawCommandIcon(CommandIcon icon, int size, bool enabled = true);
