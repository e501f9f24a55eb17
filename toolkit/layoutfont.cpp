#include "layoutfont.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QRawFont>
#include <QString>
#include <QtEndian>

namespace toolkit {

namespace {

constexpr qreal kPoints = 9;

QString Alphabet()
{
    return QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
}

// The alphabet's width in ems from the font's own advances (its horizontal metrics table, in
// design units), or 0 where the font has no such table (a bitmap font) or lacks a letter.
// Shaping the text instead would create a HarfBuzz face, load the tables it shapes with and
// load every glyph at the measuring size, for an engine the widgets do not draw with where the
// size changes: measured, that was a third of what finding the size cost. What the table
// leaves out, kerning and 1/64-pixel rounding, came to under 0.2 % of the width in the
// desktops' families (DejaVu Sans, Noto Sans, Cantarell), which the whole pixels that font
// engines are made in absorb.
qreal AlphabetInEms(const QFont &font)
{
    const QRawFont raw = QRawFont::fromFont(font);
    const qreal unitsPerEm = raw.isValid() ? raw.unitsPerEm() : 0;
    if (unitsPerEm <= 0)
        return 0;
    const QByteArray hhea = raw.fontTable("hhea");
    const QByteArray hmtx = raw.fontTable("hmtx");
    // numberOfHMetrics: the glyphs after it share the last advance.
    constexpr int kMetricsCountAt = 34;
    if (hhea.size() < kMetricsCountAt + 2)
        return 0;
    const int metrics = qFromBigEndian<quint16>(hhea.constData() + kMetricsCountAt);
    if (metrics == 0 || hmtx.size() < 4 * metrics)
        return 0;
    const QList<quint32> glyphs = raw.glyphIndexesForString(Alphabet());
    qint64 units = 0;
    for (const quint32 glyph : glyphs) {
        if (glyph == 0) // not in this family: a fallback family would draw it
            return 0;
        const int entry = int(qMin(glyph, quint32(metrics - 1)));
        units += qFromBigEndian<quint16>(hmtx.constData() + 4 * entry);
    }
    return units / unitsPerEm;
}

} // namespace

QFont LayoutFont()
{
    return LayoutFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
}

QFont LayoutFont(const QString &family)
{
    // The layouts give their controls fixed sizes in plain pixels, made for captions of 9 points
    // in a family no wider than Noto Sans. A desktop's own size suits its own controls and would
    // clip those captions, so the family is the desktop's and the size the layouts'; a wider
    // family is made smaller by as much, so that the same text takes the same room. Points, not
    // pixels, so that whatever scales the desktop scales text and windows together.
    // Both cases of the alphabet in the layouts' widest family, in ems (Noto Sans: 30.25).
    constexpr qreal kWidestInEms = 30.5;
    QFont font(family);
    font.setPointSizeF(kPoints);
    qreal ems = AlphabetInEms(font);
    if (ems <= 0) {
        const QFontMetricsF metrics(font);
        const qreal em = kPoints / 72 * qreal(metrics.fontDpi());
        ems = em > 0 ? metrics.horizontalAdvance(Alphabet()) / em : 0;
    }
    if (ems > kWidestInEms)
        font.setPointSizeF(kPoints * kWidestInEms / ems);
    return font;
}

} // namespace toolkit
