/*
 * Draws the connect and disconnect icons onto a square wxImage: a coloured badge, then white plug
 * shapes, placed as fractions of the size s; a disabled icon is then made grey and faded.
 */
#include "commandicons.h"

#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/image.h>

#include <memory>

namespace {

struct Palette {
    wxColour fill, edge;
};

Palette PaletteOf(CommandIcon icon)
{
    switch (icon) {
    case CommandIcon::Connect: return {wxColour(46, 160, 67), wxColour(27, 105, 43)};
    case CommandIcon::Disconnect: return {wxColour(214, 48, 49), wxColour(150, 25, 27)};
    }
    return {*wxBLACK, *wxBLACK};
}

// One plug half in a unit box of 1 x 1, pointing right: a body and two pins.
void PlugHalf(wxGraphicsContext& gc, double x, double y, double s, bool pins)
{
    gc.DrawRoundedRectangle(x, y + 0.30 * s, 0.22 * s, 0.40 * s, 0.05 * s);
    if (pins) {
        gc.DrawRectangle(x + 0.22 * s, y + 0.36 * s, 0.12 * s, 0.08 * s);
        gc.DrawRectangle(x + 0.22 * s, y + 0.56 * s, 0.12 * s, 0.08 * s);
    }
}

void Draw(wxGraphicsContext& gc, CommandIcon icon, double s)
{
    const Palette p = PaletteOf(icon);
    // The edge grows with the size (1.6 px at s = 32) but stays at least 1 px.
    gc.SetPen(wxPen(p.edge, std::max(1.0, s / 20)));
    gc.SetBrush(wxBrush(p.fill));
    gc.DrawEllipse(0.5, 0.5, s - 1, s - 1);

    const wxColour white(255, 255, 255);
    gc.SetPen(*wxTRANSPARENT_PEN);
    gc.SetBrush(wxBrush(white));
    if (icon == CommandIcon::Connect) {
        // Two halves pushed together, the cable ends leaving on both sides.
        PlugHalf(gc, 0.22 * s, 0, s, true);
        gc.DrawRoundedRectangle(0.56 * s, 0.30 * s, 0.22 * s, 0.40 * s, 0.05 * s);
        gc.DrawRectangle(0.12 * s, 0.46 * s, 0.12 * s, 0.08 * s);
        gc.DrawRectangle(0.76 * s, 0.46 * s, 0.12 * s, 0.08 * s);
    } else {
        // The halves apart, a gap with a slash between them.
        PlugHalf(gc, 0.12 * s, 0, s, true);
        gc.DrawRoundedRectangle(0.66 * s, 0.30 * s, 0.22 * s, 0.40 * s, 0.05 * s);
        gc.SetPen(wxPen(white, std::max(1.0, s / 12)));
        // The slash falls in the gap between the left pins (ending at 0.46s) and the right body
        // (starting at 0.66s).
        gc.StrokeLine(0.58 * s, 0.22 * s, 0.46 * s, 0.78 * s);
    }
}

}  // namespace

wxBitmap DrawCommandIcon(CommandIcon icon, int size, bool enabled)
{
    wxImage canvas(size, size);
    canvas.InitAlpha();
    std::fill(canvas.GetAlpha(), canvas.GetAlpha() + size * size, 0);
    {
        // The context writes into the image when it is destroyed, so this block must end before
        // the canvas is read; if Create fails the icon stays fully transparent.
        std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(canvas));
        if (gc) {
            gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);
            Draw(*gc, icon, size);
        }
    }
    if (!enabled) {
        canvas = canvas.ConvertToGreyscale();
        unsigned char* alpha = canvas.GetAlpha();
        for (int i = 0; i < size * size; ++i)
            alpha[i] = static_cast<unsigned char>(alpha[i] * 2 / 5);
    }
    return wxBitmap(canvas);
}
