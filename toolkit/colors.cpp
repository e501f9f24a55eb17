#include "colors.h"

namespace {

constexpr TColor kSystemFlag = 0x80000000;

// The system colour indices the layer knows, each with the palette role that plays its part
// in a Qt style.
QPalette::ColorRole SystemColorRole(unsigned index, QPalette::ColorRole fallback)
{
    switch (index) {
    case 5: return QPalette::Base;            // window (text-field) background
    case 8: return QPalette::Text;            // window text
    case 13: return QPalette::Highlight;
    case 14: return QPalette::HighlightedText;
    case 15: return QPalette::Button;         // button face
    case 18: return QPalette::ButtonText;
    default: return fallback;
    }
}

} // namespace

QColor ColorToQColor(TColor color, const QPalette &palette, QPalette::ColorRole defaultRole)
{
    if (color == clDefault)
        return palette.color(defaultRole);
    if ((color & 0xFF000000) == kSystemFlag)
        return palette.color(SystemColorRole(color & 0xFF, defaultRole));
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}
