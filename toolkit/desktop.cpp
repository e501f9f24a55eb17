#include "desktop.h"

#include "sysutils.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QBackingStore>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QLocale>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#ifdef RV93_HAVE_XCB
#include <xcb/xcb.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
#endif

QByteArray PreferredPlatform()
{
#if defined(Q_OS_LINUX)
    // Wayland does not let a client place its windows, so where XWayland is there too the
    // windows open at their designed places through X11. A DISPLAY may be left over from an
    // earlier X session, or name an XWayland the compositor does not run: then Qt goes on to
    // Wayland. A platform the user chose is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY")
        && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return QByteArrayLiteral("xcb;wayland");
#elif defined(Q_OS_WIN)
    // The program declares no awareness of the screen's resolution (its manifest says so), but
    // Qt 6 declares per-monitor awareness itself unless told not to.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return QByteArrayLiteral("windows:dpiawareness=0");
#endif
    return {};
}

bool HasVisibleScreen()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

QPoint DesignedOrigin()
{
    // Windows' screen coordinates start at the primary monitor's top-left, an X11 root window's
    // at the top-left of all monitors together; the layouts are made for the first.
    const QScreen *primary = QGuiApplication::primaryScreen();
    return primary ? primary->geometry().topLeft() : QPoint();
}

QFont LayoutFont()
{
    // The layouts place their controls in plain pixels, a button 75 by 25, for captions of 9
    // points in a family no wider than Segoe UI or Noto Sans. Each desktop's size for its own
    // family is made for its own controls (Cantarell 11 with GNOME, Noto Sans 10 with Plasma)
    // and clips those captions; the family is kept, the size is the layouts'. A family wider
    // than the layouts' (DejaVu Sans, where it stands for "sans serif") is made smaller by as
    // much, so that the same text takes the same room. Points, not pixels: what scales the
    // whole desktop (its resolution setting, Qt's scale factor) scales the windows' pixels, and
    // Qt then measures points against the layouts' 96 dpi, so text and windows grow together.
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

QIcon ApplicationIcon()
{
    // The sizes window managers and task bars draw. Qt decodes each image at once and sends
    // every size to the window system with every window, so the larger ones (kept for the
    // desktop entry and the installed icon) would only slow the start down.
    QIcon icon;
    for (int size : {16, 32, 48, 64}) {
        const QString path = QStringLiteral(":/icons/rv93-%1.png").arg(size);
        if (QFile::exists(path))
            icon.addFile(path, QSize(size, size));
    }
    return icon;
}

void ExcludeFromTaskBar(QWidget *window, QWidget *mainWindow)
{
#ifdef RV93_HAVE_XCB
    Q_UNUSED(mainWindow);
    // The offscreen platform may answer for X11 too, without a usable connection.
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    xcb_connection_t *connection = x11->connection();
    auto intern = [connection](const char *name) {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    };
    static const xcb_atom_t netWmState = intern("_NET_WM_STATE");
    static const xcb_atom_t skipTaskbar = intern("_NET_WM_STATE_SKIP_TASKBAR");
    if (netWmState == XCB_ATOM_NONE || skipTaskbar == XCB_ATOM_NONE)
        return;
    // Set on the unmapped window, the state is read by the window manager when the window is
    // first mapped; Qt adds its own states to it and keeps this one.
    const auto id = xcb_window_t(window->winId());
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, id, netWmState, XCB_ATOM_ATOM, 32, 1,
                        &skipTaskbar);
    xcb_flush(connection);
#elif defined(Q_OS_WIN)
    // Owned by the application window (TApplication::AddForm), it has no button of its own.
    Q_UNUSED(window);
    Q_UNUSED(mainWindow);
#else
    Q_UNUSED(window);
    Q_UNUSED(mainWindow);
#endif
}

namespace {

void RereadRegionalSettings()
{
    FormatSettings() = TFormatSettings::FromSystem();
}

class TSettingsWatcher : public QObject
#ifdef Q_OS_WIN
    , public QAbstractNativeEventFilter
#endif
{
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::LocaleChange)
            RereadRegionalSettings();
        return false;
    }
#ifdef Q_OS_WIN
    // Qt does not itself follow a change of the regional settings on Windows.
    bool nativeEventFilter(const QByteArray &, void *message, qintptr *) override
    {
        const MSG *msg = static_cast<const MSG *>(message);
        if (msg->message == WM_SETTINGCHANGE && msg->lParam
            && lstrcmpW(reinterpret_cast<LPCWSTR>(msg->lParam), L"intl") == 0)
            RereadRegionalSettings();
        return false;
    }
#endif
};

} // namespace

void WatchRegionalSettings()
{
    RereadRegionalSettings();
    // One watcher per application object, a child of it: it goes with that application, and
    // the next one (tests and benchmarks make several) gets a watcher of its own.
    static QPointer<TSettingsWatcher> watcher;
    if (watcher)
        return;
    watcher = new TSettingsWatcher;
    watcher->setParent(qApp);
    qApp->installEventFilter(watcher);
#ifdef Q_OS_WIN
    qApp->installNativeEventFilter(watcher);
#endif
}

#ifdef RV93_HAVE_XCB
namespace {

xcb_atom_t InternAtom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// A window manager that ends hands its windows back to the root window: a crashed one (through
// the X server) with each client where it was inside its frame, so the next one to manage them
// takes that for the place of its frame and every window creeps down by its title bar. So the
// frame's place is remembered when a shown window comes back to the root, and asked for again
// once a window manager has framed it.
// And one that is replaced may hand a window back unmapped though it leaves it in the normal
// state (mutter 48 does so with the active window when another takes over): no window manager
// takes over a window that is not on the screen, so the program would lose it for good. A
// shown window that comes back to the root window unmapped and not minimised is mapped again.
class TWindowManagerWatcher : public QObject, public QAbstractNativeEventFilter {
public:
    TWindowManagerWatcher(xcb_connection_t *connection, xcb_window_t root)
        : m_connection(connection), m_root(root),
          m_moveResize(InternAtom(connection, "_NET_MOVERESIZE_WINDOW")),
          m_wmState(InternAtom(connection, "WM_STATE"))
    {
    }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) == XCB_UNMAP_NOTIFY) {
            const auto *unmap = reinterpret_cast<const xcb_unmap_notify_event_t *>(event);
            // Only a window already handed back: one in a frame is the window manager's to map.
            if (unmap->event == unmap->window && m_places.contains(unmap->window) &&
                ShownWindow(unmap->window))
                MapIfLeftOff(unmap->window);
            return false;
        }
        if ((event->response_type & 0x7f) != XCB_REPARENT_NOTIFY)
            return false;
        const auto *reparent = reinterpret_cast<const xcb_reparent_notify_event_t *>(event);
        if (reparent->event != reparent->window)
            return false;
        const QWidget *window = ShownWindow(reparent->window);
        if (!window)
            return false;
        if (reparent->parent == m_root) {
            // Qt has not seen this event yet, so it still knows where the frame was.
            if (!m_places.contains(reparent->window))
                m_places.insert(reparent->window, NativePlace(window));
            MapIfLeftOff(reparent->window);
        } else if (auto place = m_places.find(reparent->window); place != m_places.end()) {
            AskForPlace(reparent->window, *place);
            m_places.erase(place);
        }
        return false;
    }

private:
    static QWidget *ShownWindow(xcb_window_t id)
    {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->isVisible() && widget->internalWinId() == id)
                return widget;
        return nullptr;
    }

    // The window manager counts in the screen's pixels, Qt's places in the desktop's scaled
    // ones, from the top-left of the window's monitor.
    static QPoint NativePlace(const QWidget *window)
    {
        const QScreen *screen = window->screen();
        if (!screen)
            return window->pos();
        const QPoint origin = screen->geometry().topLeft();
        const QPointF scaled = (window->pos() - origin).toPointF() * screen->devicePixelRatio();
        return origin + scaled.toPoint();
    }

    // The frame's place with north-west gravity, whatever gravity Qt keeps in the window's size
    // hints: the window manager has just framed it, so Qt's own view of the frame is not
    // settled yet.
    void AskForPlace(xcb_window_t window, QPoint place)
    {
        if (m_moveResize == XCB_ATOM_NONE)
            return;
        xcb_client_message_event_t request = {};
        request.response_type = XCB_CLIENT_MESSAGE;
        request.format = 32;
        request.window = window;
        request.type = m_moveResize;
        constexpr uint32_t northWest = 1, hasX = 1u << 8, hasY = 1u << 9, fromApplication = 1u << 12;
        request.data.data32[0] = northWest | hasX | hasY | fromApplication;
        request.data.data32[1] = uint32_t(place.x());
        request.data.data32[2] = uint32_t(place.y());
        xcb_send_event(m_connection, 0, m_root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&request));
        xcb_flush(m_connection);
    }

    // Asks the server for the window's state as it is now, not as the event saw it: a window
    // manager taking a window into its frame unmaps it only for a moment.
    void MapIfLeftOff(xcb_window_t window)
    {
        xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
        const bool unmapped = attributes && attributes->map_state == XCB_MAP_STATE_UNMAPPED;
        std::free(attributes);
        if (!unmapped)
            return;
        xcb_query_tree_reply_t *tree =
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr);
        const bool onRoot = tree && tree->parent == m_root;
        std::free(tree);
        if (!onRoot)
            return;
        constexpr uint32_t iconicState = 3;
        if (m_wmState != XCB_ATOM_NONE) {
            xcb_get_property_reply_t *state = xcb_get_property_reply(
                m_connection,
                xcb_get_property(m_connection, 0, window, m_wmState, m_wmState, 0, 1), nullptr);
            const bool iconic = state && xcb_get_property_value_length(state) >= 4 &&
                                *static_cast<const uint32_t *>(xcb_get_property_value(state)) ==
                                    iconicState;
            std::free(state);
            if (iconic)
                return;
        }
        xcb_map_window(m_connection, window);
        xcb_flush(m_connection);
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_root;
    xcb_atom_t m_moveResize;
    xcb_atom_t m_wmState;
    QHash<xcb_window_t, QPoint> m_places;
};

} // namespace
#endif

void KeepPlacesAcrossWindowManagers()
{
#ifdef RV93_HAVE_XCB
    // Like the settings watcher: one per application object, gone with it.
    static QPointer<TWindowManagerWatcher> watcher;
    if (watcher || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(x11->connection())).data;
    if (!screen)
        return;
    watcher = new TWindowManagerWatcher(x11->connection(), screen->root);
    watcher->setParent(qApp);
    qApp->installNativeEventFilter(watcher);
#endif
}

namespace {

// Qt's X11 plugin follows a new Xft/DPI from the desktop's settings daemon (XSETTINGS) with a new
// scale for the screen, but leaves each window as many of the screen's pixels as it had: at twice
// the scale a window would hold half of its layout. So each shown window is given its place and
// size in the layouts' pixels again, now at the new scale: where a new start would put it, or
// where the operator moved it.
class TScaleFollower : public QObject {
public:
    void Watch(QScreen *screen)
    {
        m_ratios.insert(screen, screen->devicePixelRatio());
        // Qt announces a new scale as a new logical resolution and a new logical geometry.
        connect(screen, &QScreen::logicalDotsPerInchChanged, this,
                [this, screen] { Follow(screen); });
        connect(screen, &QScreen::geometryChanged, this, [this, screen] { Follow(screen); });
        connect(screen, &QObject::destroyed, this, [this, screen] { m_ratios.remove(screen); });
    }

private:
    void Follow(QScreen *screen)
    {
        const qreal ratio = screen->devicePixelRatio();
        const auto known = m_ratios.find(screen);
        if (known == m_ratios.end() || qFuzzyCompare(*known, ratio))
            return;
        *known = ratio;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            QWindow *window = widget->windowHandle();
            if (!widget->isVisible() || !window || window->screen() != screen)
                continue;
            // The widget still holds its place and size in the layouts' pixels; the window's
            // own geometry is already the old screen pixels read at the new scale. The size
            // first: placing the frame keeps the window's size as it is then.
            const QPoint place = widget->pos();
            window->resize(widget->size());
            window->setFramePosition(place);
            // Nothing of the widget changed in its own pixels, so Qt would neither give its
            // backing store the new number of the screen's pixels (Qt 6.4 paints into the old
            // one, a corner of the window) nor paint anew; and a window painted anew leaves out
            // the children that paint all of themselves (a text area's inside), as if the
            // store still held them.
            if (QBackingStore *store = widget->backingStore())
                store->resize(widget->size());
            widget->update();
            for (QWidget *child : widget->findChildren<QWidget *>())
                child->update();
        }
    }

    QHash<QScreen *, qreal> m_ratios;
};

} // namespace

void FollowScaleChanges()
{
    // Like the settings watcher: one per application object, gone with it.
    static QPointer<TScaleFollower> follower;
    if (follower || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    follower = new TScaleFollower;
    follower->setParent(qApp);
    for (QScreen *screen : QGuiApplication::screens())
        follower->Watch(screen);
    QObject::connect(qApp, &QGuiApplication::screenAdded, follower,
                     [](QScreen *screen) { follower->Watch(screen); });
}

bool DisplayConnectionLost()
{
#ifdef RV93_HAVE_XCB
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 && x11->connection() && xcb_connection_has_error(x11->connection()) != 0;
#else
    // Elsewhere the platform plugin ends the process itself, and the application's exit path
    // keeps that end clean.
    return false;
#endif
}
