// Draws the RV93 application icon: a gauge whose needle has crossed the amber warning band
// into the red alarm band. Run at build time so the PNGs and the .ico are always made from
// this source; no binary artwork is kept in the tree.
//
// usage: rv93-iconmaker <output directory>
// writes rv93-256.png ... rv93-16.png and rv93.ico (all six sizes, 32-bit RGBA PNG entries), and
// rv93.wmicon: the six sizes as an X11 window icon (_NET_WM_ICON) holds them, so that the
// program hands them to the window system without decoding an image: for each size, largest
// first, its width and height, then its pixels row by row, each a 32-bit ARGB value without
// premultiplied alpha; all of them little-endian.

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QtEndian>

#include <array>
#include <cstdio>

namespace {

constexpr std::array kSizes{256, 128, 64, 48, 32, 16};

const QColor kOutline{0x1c, 0x25, 0x2b};
const QColor kFace{0xf5, 0xf6, 0xf2};
const QColor kNormal{0x2e, 0x9e, 0x44};
const QColor kWarning{0xff, 0xb0, 0x00};
const QColor kAlarm{0xe0, 0x25, 0x20};

// Everything is laid out on a 16-unit grid scaled to the target size. The small sizes get their
// own, bolder proportions because a faithful scale-down of the big drawing turns to mush: at
// 16 px the needle has to cover whole pixel rows to stay crisp.
struct Geometry {
    double rim;       // width of the dark outer ring
    double bandR;     // centre line radius of the coloured scale
    double bandW;     // width of the coloured scale
    double needleLen; // from the centre to the tip
    double needleW;   // width at the hub
    double tipW;      // width at the tip
    double halo;      // face-coloured gap that keeps the needle apart from the red band
    double hubR;      // radius of the needle's hub
    bool lamp;        // the lit alarm lamp below the hub, only where there is room for it
};

Geometry geometryFor(int size)
{
    if (size <= 16)
        return {1.0, 5.5, 3.0, 6.0, 2.0, 2.0, 1.0, 2.0, false};
    if (size <= 32)
        return {1.0, 4.75, 2.5, 6.0, 1.75, 1.0, 0.75, 1.5, false};
    return {0.75, 5.0, 2.0, 6.1, 1.5, 0.5, 0.5, 1.2, true};
}

// Qt measures arcs in degrees counter-clockwise from three o'clock. The scale runs clockwise
// over 270 degrees from lower left to lower right; the alarm band is centred on the level needle
// so that red shows on both sides of it even at 16 px.
constexpr double kScaleStart = 225.0;
constexpr double kWarningAt = 112.5;
constexpr double kAlarmAt = 45.0;
constexpr double kScaleEnd = -45.0;
constexpr double kNeedleAt = 0.0; // level: at 16 px it lands on whole pixel rows

void drawBand(QPainter &p, const Geometry &g, double from, double to, const QColor &color)
{
    const QRectF box(8.0 - g.bandR, 8.0 - g.bandR, 2.0 * g.bandR, 2.0 * g.bandR);
    QPainterPath arc;
    arc.arcMoveTo(box, from);
    arc.arcTo(box, from, to - from);
    p.strokePath(arc, QPen(color, g.bandW, Qt::SolidLine, Qt::FlatCap));
}

QImage drawIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const Geometry g = geometryFor(size);

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 16.0, size / 16.0);

    // Dial: the dark disc is the outline, the light face sits inside it.
    p.setPen(Qt::NoPen);
    p.setBrush(kOutline);
    p.drawEllipse(QPointF(8, 8), 8.0, 8.0);
    p.setBrush(kFace);
    p.drawEllipse(QPointF(8, 8), 8.0 - g.rim, 8.0 - g.rim);

    drawBand(p, g, kScaleStart, kWarningAt, kNormal);
    drawBand(p, g, kWarningAt, kAlarmAt, kWarning);
    drawBand(p, g, kAlarmAt, kScaleEnd, kAlarm);

    if (g.lamp) {
        p.setBrush(kOutline);
        p.drawEllipse(QPointF(8, 12.4), 1.45, 1.45);
        p.setBrush(kAlarm);
        p.drawEllipse(QPointF(8, 12.4), 1.0, 1.0);
    }

    // Tapered needle in the centre's frame turned to the needle's direction (QPainter turns
    // clockwise, arcs run counter-clockwise, hence the sign). The face-coloured stroke cuts it
    // out of the band underneath; the second fill takes back the needle's own edge from it.
    p.save();
    p.translate(8, 8);
    p.rotate(-kNeedleAt);
    const double hub = g.needleW / 2.0;
    const double tip = g.tipW / 2.0;
    const QPolygonF needle{{0.0, -hub}, {g.needleLen, -tip}, {g.needleLen, tip}, {0.0, hub}};
    p.setPen(QPen(kFace, 2.0 * g.halo, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.setBrush(kOutline);
    p.drawPolygon(needle);
    p.setPen(Qt::NoPen);
    p.drawPolygon(needle);
    p.restore();
    p.setBrush(kOutline);
    p.drawEllipse(QPointF(8, 8), g.hubR, g.hubR);
    return image.convertToFormat(QImage::Format_ARGB32);
}

template <typename T> void putLE(QByteArray &out, T value)
{
    const T le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char *>(&le), sizeof le);
}

QByteArray pngBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// ICONDIR, one ICONDIRENTRY per image, then the PNG streams themselves. A width or height of
// 256 does not fit the directory's byte and is written as 0, as Windows expects.
QByteArray icoBytes(const std::array<QByteArray, kSizes.size()> &pngs)
{
    QByteArray ico;
    putLE<quint16>(ico, 0); // reserved
    putLE<quint16>(ico, 1); // type: icon
    putLE<quint16>(ico, quint16(kSizes.size()));
    quint32 offset = 6 + 16 * quint32(kSizes.size());
    for (std::size_t i = 0; i < kSizes.size(); ++i) {
        const char dim = char(kSizes[i] >= 256 ? 0 : kSizes[i]);
        ico.append(dim).append(dim);
        ico.append(char(0)).append(char(0)); // no palette, reserved
        putLE<quint16>(ico, 1);              // colour planes
        putLE<quint16>(ico, 32);             // bits per pixel
        putLE<quint32>(ico, quint32(pngs[i].size()));
        putLE<quint32>(ico, offset);
        offset += quint32(pngs[i].size());
    }
    for (const QByteArray &png : pngs)
        ico.append(png);
    return ico;
}

QByteArray windowIconBytes()
{
    QByteArray pixels;
    for (int size : kSizes) {
        const QImage image = drawIcon(size).convertToFormat(QImage::Format_ARGB32);
        putLE<quint32>(pixels, quint32(size));
        putLE<quint32>(pixels, quint32(size));
        for (int y = 0; y < size; ++y) {
            const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < size; ++x)
                putLE<quint32>(pixels, row[x]);
        }
    }
    return pixels;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size())
        return true;
    std::fprintf(stderr, "rv93-iconmaker: cannot write %s\n", qPrintable(path));
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "rv93-iconmaker: cannot create %s\n", argv[1]);
        return 1;
    }

    std::array<QByteArray, kSizes.size()> pngs;
    for (std::size_t i = 0; i < kSizes.size(); ++i) {
        pngs[i] = pngBytes(drawIcon(kSizes[i]));
        if (pngs[i].isEmpty() ||
            !writeFile(out.filePath(QStringLiteral("rv93-%1.png").arg(kSizes[i])), pngs[i]))
            return 1;
    }
    if (!writeFile(out.filePath(QStringLiteral("rv93.wmicon")), windowIconBytes()))
        return 1;
    return writeFile(out.filePath(QStringLiteral("rv93.ico")), icoBytes(pngs)) ? 0 : 1;
}
