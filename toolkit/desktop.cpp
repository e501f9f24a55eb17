#include "desktop.h"

#include "sysutils.h"

#include <QAbstractNativeEventFilter>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QPointer>
#include <QWidget>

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
    // windows open at their designed places through X11. A platform the user chose is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY")
        && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return QByteArrayLiteral("xcb");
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
