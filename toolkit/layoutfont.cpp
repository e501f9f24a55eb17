#include "layoutfont.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QString>

namespace toolkit {

QFont LayoutFont()
{
    // The layouts give their controls fixed sizes in plain pixels, made for captions of 9 points
    // in a family no wider than Noto Sans. A desktop's own size suits its own controls and would
    // clip those captions, so the family is the desktop's and the size the layouts'; a wider
    // family is made smaller by as much, so that the same text takes the same room. Points, not
    // pixels, so that whatever scales the desktop scales text and windows together.
    constexpr qreal kPoints = 9;
    // Both cases of the alphabet in the layouts' widest family, in ems (Noto Sans: 30.25).
    constexpr qreal kWidestInEms = 30.5;
    QFont font(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    font.setPointSizeF(kPoints);
    const qreal em = kPoints / 72 * qreal(QFontMetricsF(font).fontDpi());
    const qreal width = QFontMetricsF(font).horizontalAdvance(
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    if (em > 0 && width > kWidestInEms * em)
        font.setPointSizeF(kPoints * kWidestInEms * em / width);
    return font;
}

} // namespace toolkit
