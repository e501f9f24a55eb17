#include "desktop.h"

#include "sysutils.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QBackingStore>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QLocale>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <string>
#include <utility>

#ifdef RV93_HAVE_XCB
#include <xcb/xcb.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
#endif
#ifdef Q_OS_LINUX
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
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

#if defined(Q_OS_LINUX)
namespace {

// A connection that is accepted within a few seconds; the server is not spoken to.
bool Accepts(int family, const sockaddr *address, socklen_t length)
{
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    bool accepted = ::connect(fd, address, length) == 0;
    if (!accepted && errno == EINPROGRESS) {
        // A host that drops the packets would keep a blocking connect for minutes.
        pollfd wait = {fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        accepted = ::poll(&wait, 1, 3000) == 1
                   && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    ::close(fd);
    return accepted;
}

bool AcceptsOnPath(const QByteArray &path, bool abstract)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const qsizetype offset = abstract ? 1 : 0;
    if (path.isEmpty() || path.size() + offset >= qsizetype(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path + offset, path.constData(), size_t(path.size()));
    return Accepts(AF_UNIX, reinterpret_cast<const sockaddr *>(&address),
                   socklen_t(offsetof(sockaddr_un, sun_path) + offset + path.size()));
}

} // namespace
#endif

QString ProgramName(const QByteArray &path)
{
#if defined(Q_OS_WIN)
    // A launcher may start the program with any first word (CreateProcessW with a command line
    // of its own), and the task bar is to read the program's name whatever it was.
    std::wstring file(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, file.data(), DWORD(file.size()));
        if (length == 0)
            break;
        if (length < file.size()) {
            file.resize(length);
            return QFileInfo(QString::fromStdWString(file)).completeBaseName();
        }
        file.resize(file.size() * 2);
    }
#endif
    return QFileInfo(QString::fromLocal8Bit(path)).completeBaseName();
}

bool XServerAnswers()
{
#if defined(Q_OS_LINUX) && defined(RV93_HAVE_XCB)
    const QByteArray name = qgetenv("DISPLAY");
    if (name.isEmpty())
        return false;
    // libxcb takes a path to a socket, optionally with ".screen" after it.
    if (name.startsWith('/'))
        return AcceptsOnPath(name, false) || AcceptsOnPath(name.left(name.lastIndexOf('.')), false);
    char *host = nullptr;
    int display = 0;
    if (!xcb_parse_display(name.constData(), &host, &display, nullptr))
        return false;
    QByteArray server(host);
    std::free(host);
    // "tcp/host" and "unix/" name the protocol as well.
    QByteArray protocol;
    if (const qsizetype slash = server.indexOf('/'); slash >= 0) {
        protocol = server.left(slash);
        server = server.mid(slash + 1);
    }
    if (protocol != "tcp" && (server.isEmpty() || server == "unix")) {
        const QByteArray socket = "/tmp/.X11-unix/X" + QByteArray::number(display);
        return AcceptsOnPath(socket, true) || AcceptsOnPath(socket, false);
    }
    addrinfo hints = {};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(server.constData(), QByteArray::number(6000 + display).constData(), &hints,
                      &found) != 0)
        return false;
    bool accepted = false;
    for (const addrinfo *at = found; at && !accepted; at = at->ai_next)
        accepted = Accepts(at->ai_family, at->ai_addr, at->ai_addrlen);
    ::freeaddrinfo(found);
    return accepted;
#else
    return false;
#endif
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

#ifdef RV93_HAVE_XCB
namespace {

// A window without a task-bar entry that is minimised has no way back under a window manager
// that lets it be minimised (openbox, kwin_x11): a task bar does not list it, and window
// switchers that follow the task bar skip it, so the alarms it shows would go unseen. While it is minimised it has an entry of its own,
// from which the operator restores it, and loses it again once it is back. (mutter and xfwm4
// offer no minimise for such a window at all.)
class TTaskBarEntryWhileMinimised : public QObject {
public:
    TTaskBarEntryWhileMinimised(QWidget *window, xcb_connection_t *connection,
                                xcb_atom_t netWmState, xcb_atom_t skipTaskbar)
        : QObject(window), m_connection(connection), m_netWmState(netWmState),
          m_skipTaskbar(skipTaskbar)
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::WindowStateChange) {
            auto *window = static_cast<QWidget *>(watched);
            SkipTaskBar(window, !(window->windowState() & Qt::WindowMinimized));
        }
        return false;
    }

private:
    // Once the window manager has the window, it changes the state on a client's request alone.
    void SkipTaskBar(QWidget *window, bool skip)
    {
        if (skip == m_skipping || !window->internalWinId())
            return;
        m_skipping = skip;
        const xcb_setup_t *setup = xcb_get_setup(m_connection);
        const xcb_screen_t *screen = xcb_setup_roots_iterator(setup).data;
        if (!screen)
            return;
        xcb_client_message_event_t request = {};
        request.response_type = XCB_CLIENT_MESSAGE;
        request.format = 32;
        request.window = xcb_window_t(window->internalWinId());
        request.type = m_netWmState;
        constexpr uint32_t remove = 0, add = 1, fromApplication = 1;
        request.data.data32[0] = skip ? add : remove;
        request.data.data32[1] = m_skipTaskbar;
        request.data.data32[3] = fromApplication;
        xcb_send_event(m_connection, 0, screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&request));
        xcb_flush(m_connection);
    }

    xcb_connection_t *m_connection;
    xcb_atom_t m_netWmState;
    xcb_atom_t m_skipTaskbar;
    bool m_skipping = true;
};

} // namespace
#endif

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
    new TTaskBarEntryWhileMinimised(window, connection, netWmState, skipTaskbar);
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

namespace {

// A Wayland client cannot place its windows in front or give them the focus: mutter activates
// each new window as it appears, and a window that a client asks to activate without a token
// from an input event or a launcher is only marked as wanting attention. So which window is
// active after a start depends on the order in which the compositor first takes up their
// frames, and that order is not the order in which they were shown: the first frames of three
// windows shown at once reach mutter 43 close together, and a log took the activation in about
// half the starts. A window shown only after the compositor has drawn the others is the last to
// appear.
// A window's frame has been drawn when the compositor answers its frame callback, which is when
// Qt delivers an update request asked for after that frame.
class TFirstFramesWatcher : public QObject {
public:
    TFirstFramesWatcher(QObject *context, std::function<void()> then)
        : QObject(context), m_then(std::move(then))
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            QWindow *window = widget->windowHandle();
            if (!widget->isVisible() || !window)
                continue;
            m_waiting.append(window);
            window->installEventFilter(this);
            if (window->isExposed())
                AskForFrame(window);
        }
        // A compositor that never draws a window (one on another workspace, a minimised one)
        // must not keep the rest of the start waiting.
        QTimer::singleShot(kLongestWait, this, &TFirstFramesWatcher::Finish);
        if (m_waiting.isEmpty())
            QTimer::singleShot(0, this, &TFirstFramesWatcher::Finish);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *window = qobject_cast<QWindow *>(watched);
        if (!window || !m_waiting.contains(window))
            return false;
        if (event->type() == QEvent::Expose && !m_asked.contains(window))
            // Only once the window has drawn its first frame, which it does in answer to this
            // very event: an update asked for before would come at once.
            QTimer::singleShot(0, this, [this, window = QPointer<QWindow>(window)] {
                if (window && window->isExposed())
                    AskForFrame(window);
            });
        else if (event->type() == QEvent::UpdateRequest && m_asked.contains(window)) {
            m_waiting.removeAll(window);
            window->removeEventFilter(this);
            if (m_waiting.isEmpty())
                QTimer::singleShot(0, this, &TFirstFramesWatcher::Finish);
        }
        return false;
    }

private:
    static constexpr int kLongestWait = 3000;

    void AskForFrame(QWindow *window)
    {
        if (m_asked.contains(window))
            return;
        m_asked.append(window);
        window->requestUpdate();
    }

    void Finish()
    {
        if (!m_then)
            return;
        const std::function<void()> then = std::exchange(m_then, nullptr);
        for (QWindow *window : std::as_const(m_waiting))
            if (window)
                window->removeEventFilter(this);
        deleteLater();
        then();
    }

    std::function<void()> m_then;
    QList<QPointer<QWindow>> m_waiting;
    QList<QPointer<QWindow>> m_asked;
};

} // namespace

void WhenShownWindowsAreDrawn(QObject *context, std::function<void()> then)
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        then();
        return;
    }
    new TFirstFramesWatcher(context, std::move(then));
}
