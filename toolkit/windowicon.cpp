#include "windowicon.h"

#include <QWidget>

#ifdef TOOLKIT_HAVE_XCB
#include "x11.h"

#include <QEvent>
#include <QResource>
#include <QtEndian>

#include <cstring>
#endif

namespace toolkit {

#ifdef TOOLKIT_HAVE_XCB
namespace {

// Qt would decode the images of a QIcon, through its image-format plugins, and send every size
// to the X server twice for each window. The icon is the same for every window and never
// changes: its bytes go to each window once, as they are.
class TWindowIcon : public QObject {
public:
    TWindowIcon(QWidget *window, xcb_connection_t *connection, xcb_atom_t property,
                QByteArray pixels)
        : QObject(window), m_connection(connection), m_property(property),
          m_pixels(std::move(pixels))
    {
        window->installEventFilter(this);
        if (window->isVisible())
            Send(window);
    }

    // Qt writes an icon of its own (its default where the application has none) into a window
    // it creates, twice, the last time once the window exists: the icon goes in after those,
    // and after the window's first picture. The window manager reads an icon as it is written,
    // six sizes are 358 KB a window, and read before the windows were mapped they put off the
    // first picture by some 2 ms. A window shown minimised is drawn only once it is restored:
    // it has its icon at once, for the task bar.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *window = static_cast<QWidget *>(watched);
        if (event->type() == QEvent::Show) {
            if (window->isMinimized())
                Send(window);
            else
                m_awaitingPicture = true;
        } else if (event->type() == QEvent::Paint && m_awaitingPicture) {
            m_awaitingPicture = false;
            // Once the picture this paint belongs to has gone to the X server.
            QMetaObject::invokeMethod(
                this, [this, window] { Send(window); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void Send(QWidget *window)
    {
        const auto id = xcb_window_t(window->internalWinId());
        if (!id || id == m_sentTo)
            return;
        m_sentTo = id;
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, id, m_property,
                            XCB_ATOM_CARDINAL, 32, uint32_t(m_pixels.size() / 4),
                            m_pixels.constData());
    }

    xcb_connection_t *m_connection;
    xcb_atom_t m_property;
    QByteArray m_pixels;
    xcb_window_t m_sentTo = XCB_WINDOW_NONE;
    bool m_awaitingPicture = false;
};

// The images in `data`, the largest first, as far as they fit in one request of at most
// `maxBytes`; empty when the data are not whole images.
QByteArray WholeImages(const QByteArray &data, qsizetype maxBytes)
{
    qsizetype offset = 0;
    qsizetype fitFrom = -1;
    while (offset < data.size()) {
        if (data.size() - offset < 8)
            return {};
        const auto *header = reinterpret_cast<const uchar *>(data.constData() + offset);
        const quint32 width = qFromLittleEndian<quint32>(header);
        const quint32 height = qFromLittleEndian<quint32>(header + 4);
        if (width == 0 || height == 0 || width > 4096 || height > 4096)
            return {};
        const qsizetype bytes = 8 + qsizetype(width) * qsizetype(height) * 4;
        if (bytes > data.size() - offset)
            return {};
        if (fitFrom < 0 && data.size() - offset <= maxBytes)
            fitFrom = offset;
        offset += bytes;
    }
    return fitFrom < 0 ? QByteArray() : QByteArray::fromRawData(data.constData() + fitFrom,
                                                                data.size() - fitFrom);
}

} // namespace
#endif

QByteArray WindowIconPixels(const QString &path)
{
#ifdef TOOLKIT_HAVE_XCB
    xcb_connection_t *connection = x11::Connection();
    if (!connection || path.isEmpty())
        return {};
    const QResource resource(path);
    if (!resource.isValid())
        return {};
    const QByteArray data =
        resource.compressionAlgorithm() == QResource::NoCompression
            ? QByteArray::fromRawData(reinterpret_cast<const char *>(resource.data()),
                                      resource.size())
            : resource.uncompressedData();
    // What one ChangeProperty request may carry, its 24-byte header aside.
    const qsizetype maxBytes = qsizetype(xcb_get_maximum_request_length(connection)) * 4 - 24;
    QByteArray pixels = WholeImages(data, maxBytes);
    if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN) {
        // The X server takes a client's values in the client's byte order.
        pixels.detach();
        for (qsizetype i = 0; i + 4 <= pixels.size(); i += 4) {
            const quint32 value = qFromLittleEndian<quint32>(pixels.constData() + i);
            std::memcpy(pixels.data() + i, &value, 4);
        }
    }
    if (pixels.isEmpty() || x11::Atoms(connection).netWmIcon == XCB_ATOM_NONE)
        return {};
    return pixels;
#else
    Q_UNUSED(path);
    return {};
#endif
}

void GiveWindowIcon(QWidget *window, const QByteArray &pixels)
{
#ifdef TOOLKIT_HAVE_XCB
    if (pixels.isEmpty())
        return;
    xcb_connection_t *connection = x11::Connection();
    if (!connection)
        return;
    if (const xcb_atom_t property = x11::Atoms(connection).netWmIcon; property != XCB_ATOM_NONE)
        new TWindowIcon(window, connection, property, pixels);
#else
    Q_UNUSED(window);
    Q_UNUSED(pixels);
#endif
}

} // namespace toolkit
