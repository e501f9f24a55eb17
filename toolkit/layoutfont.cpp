#include "layoutfont.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QSaveFile>
#include <QStandardPaths>
#include <QString>

namespace toolkit {

namespace {

// The layouts give their controls fixed sizes in plain pixels, made for captions of 9 points in
// a family no wider than Noto Sans. A desktop's own size suits its own controls and would clip
// those captions, so the family is the desktop's and the size the layouts'; a wider family is
// made smaller by as much, so that the same text takes the same room. Points, not pixels, so
// that whatever scales the desktop scales text and windows together.
constexpr qreal kPoints = 9;
// Both cases of the alphabet in the layouts' widest family, in ems (Noto Sans: 30.25).
constexpr qreal kWidestInEms = 30.5;

const QString kAlphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");

qreal AlphabetWidth(QFont font, qreal points)
{
    font.setPointSizeF(points);
    return QFontMetricsF(font).horizontalAdvance(kAlphabet);
}

// What the font the windows use anyway has to tell, without shaping text or loading more than
// two glyphs, to show that it is the font a size was found for: its vertical metrics, its mean
// character width and the advances of two wide letters, at that size.
QByteArray Fingerprint(QFont font, qreal points)
{
    font.setPointSizeF(points);
    const QFontMetricsF metrics(font);
    QByteArray print;
    for (qreal value : {metrics.ascent(), metrics.descent(), metrics.averageCharWidth(),
                        metrics.horizontalAdvance(QLatin1Char('W')),
                        metrics.horizontalAdvance(QLatin1Char('m'))})
        print += QByteArray::number(value, 'g', 17) + ',';
    return print;
}

// Measuring the family at 9 points loads a font engine, and with it the fallback fonts' one,
// that the windows never use when the family is wider than the layouts'. So the size found is
// kept, per family and resolution, with a fingerprint of the font at that size: at the next
// start the fingerprint is taken of the font the windows use anyway, and the same one says it
// is the same font as when the size was found. Another font, another size on the desktop, or no
// cache at all, and the size is found again.
QString CachePath(const QString &family, qreal dpi)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (folder.isEmpty())
        return {};
    return folder + QStringLiteral("/layout-font-") + QString::number(dpi) + QLatin1Char('-')
           + QString::fromLatin1(family.toUtf8().toHex());
}

bool ReadCache(const QString &path, qreal *points, QByteArray *print)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> fields = file.read(128).trimmed().split(' ');
    bool pointsOk = false;
    if (fields.size() == 2) {
        *points = fields[0].toDouble(&pointsOk);
        *print = fields[1];
    }
    return pointsOk && *points > 0 && *points <= kPoints;
}

void WriteCache(const QString &path, qreal points, const QByteArray &print)
{
    if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).path()))
        return;
    // Whole or not at all: another instance may read it meanwhile.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QByteArray::number(points, 'g', 17) + ' ' + print + '\n');
    file.commit();
}

} // namespace

QFont LayoutFont()
{
    QFont font(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    const qreal dpi = qreal(QFontMetricsF(font).fontDpi());
    const QString cache = CachePath(font.family(), dpi);
    qreal points = 0;
    QByteArray print;
    if (ReadCache(cache, &points, &print) && Fingerprint(font, points) == print) {
        font.setPointSizeF(points);
        return font;
    }
    points = kPoints;
    const qreal em = kPoints / 72 * dpi;
    const qreal width = AlphabetWidth(font, kPoints);
    if (em > 0 && width > kWidestInEms * em) {
        points = kPoints * kWidestInEms * em / width;
    }
    WriteCache(cache, points, Fingerprint(font, points));
    font.setPointSizeF(points);
    return font;
}

} // namespace toolkit
