#include "platform.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#ifdef TOOLKIT_HAVE_XCB
#include <xcb/xcb.h>
#endif
#ifdef Q_OS_LINUX
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#endif

namespace toolkit {

namespace {

#if defined(Q_OS_LINUX)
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
#endif

// Whether an X server accepts connections on the display DISPLAY names, whatever it then says
// to a client (it may refuse one without authorisation). False without DISPLAY or off Linux.
bool XServerAnswers()
{
#if defined(Q_OS_LINUX) && defined(TOOLKIT_HAVE_XCB)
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

// Qt tells of a display it cannot open in several lines and then aborts, leaving a core dump; an
// operator is better served by one line and a plain exit. So while Qt comes up its messages are
// held back: if it fails, the platform's own words name the reason; if it does not, they all go
// out as they would have, each with its category.
struct THeldMessage {
    QtMsgType type;
    QByteArray category;
    QByteArray file;
    QByteArray function;
    int line;
    QString text;

    QMessageLogContext Context() const
    {
        return QMessageLogContext(file.isNull() ? nullptr : file.constData(), line,
                                  function.isNull() ? nullptr : function.constData(),
                                  category.isNull() ? nullptr : category.constData());
    }
};
std::vector<THeldMessage> heldMessages;
QtMessageHandler handlerBefore = nullptr;

// The platform plugins and Qt's loader of them speak in qt.qpa and its subcategories.
bool FromThePlatform(const THeldMessage &message)
{
    return message.category == "qt.qpa" || message.category.startsWith("qt.qpa.");
}

void StartupMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type != QtFatalMsg) {
        // Debug output is there only when someone switched it on, so it goes out as it comes.
        if (type == QtDebugMsg) {
            if (handlerBefore)
                handlerBefore(type, context, text);
            return;
        }
        heldMessages.push_back({type, QByteArray(context.category), QByteArray(context.file),
                                QByteArray(context.function), context.line, text});
        return;
    }
    // The fatal message itself only says that no platform could be brought up; the platform
    // said why first. Qt's texts may end in a blank or run over several lines.
    const auto reason = std::find_if(heldMessages.begin(), heldMessages.end(), FromThePlatform);
    std::fprintf(stderr, "%s: cannot start the windowing system: %s\n",
                 qPrintable(QCoreApplication::applicationName()),
                 qPrintable((reason == heldMessages.end() ? text : reason->text).simplified()));
    std::fflush(stderr);
    // What else Qt warned of may be why (a setting it rejected); the platform's further lines
    // only repeat that it failed.
    if (handlerBefore) {
        for (const THeldMessage &message : heldMessages) {
            if (!FromThePlatform(message))
                handlerBefore(message.type, message.Context(), message.text);
        }
    }
    // No atexit handlers and no static destructors: Qt is half up and its globals unsafe.
    std::_Exit(EXIT_FAILURE);
}

// Of a list of platforms, the ones before the one that came up failed, each after saying why in
// its own category and Qt's loader after it.
bool FromAFailedPlatform(const THeldMessage &message, const QByteArray &platforms)
{
    if (platforms.isEmpty())
        return false;
    const QByteArray started = QGuiApplication::platformName().toUtf8();
    for (const QByteArray &tried : platforms.split(';')) {
        const QByteArray name = tried.split(':').front();
        if (name == started)
            return false;
        const QByteArray category = "qt.qpa." + name;
        if (message.category == category || message.category.startsWith(category + '.'))
            return true;
        // Qt's loader names the plugin in quotes, or gives a hint about a library the plugin
        // needs ("xcb-cursor0 or libxcb-cursor0 is needed").
        if (message.category == "qt.qpa.plugin"
            && message.text.contains(QRegularExpression(
                QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(QString::fromUtf8(name))))))
            return true;
    }
    return false;
}

} // namespace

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
    // Windows is to scale the layouts' pixels as it scales a program that declares no awareness
    // of the screen's resolution; Qt 6 declares per-monitor awareness itself unless told not to.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return QByteArrayLiteral("windows:dpiawareness=0");
#endif
    return {};
}

QByteArray PreferredStyle()
{
#if defined(Q_OS_WIN)
    // The same style on Windows 10 and 11. Qt's windows11 style paints text areas and their
    // text with colours of its own: the flashing line's text is no longer the window colour,
    // and a high-contrast scheme's window and text colours do not reach the logs (measured
    // under Wine 10 reporting Windows 11). windowsvista draws with the system's colours on both.
    if (qEnvironmentVariableIsEmpty("QT_STYLE_OVERRIDE"))
        return QByteArrayLiteral("windowsvista");
#endif
    return {};
}

QtMessageHandler HoldStartupMessages()
{
    handlerBefore = qInstallMessageHandler(StartupMessageHandler);
    return handlerBefore;
}

void ReleaseStartupMessages(const QByteArray &platforms)
{
    // A platform that failed before the one that came up is news only when something answered:
    // a DISPLAY left from an earlier X session, or one the compositor serves no XWayland on, is
    // what the fallback is for. An X server that refused the program, or an xcb plugin that
    // would not load, leaves it without its designed places, and the operator is told why.
    QString failed;
    for (const THeldMessage &message : heldMessages) {
        if (!FromAFailedPlatform(message, platforms))
            qt_message_output(message.type, message.Context(), message.text);
        else if (failed.isEmpty())
            failed = message.text.simplified();
    }
    heldMessages.clear();
    if (!failed.isEmpty() && XServerAnswers()) {
        std::fprintf(stderr, "%s: cannot use X11, running on %s instead: %s\n",
                     qPrintable(QCoreApplication::applicationName()),
                     qPrintable(QGuiApplication::platformName() == QLatin1StringView("wayland")
                                    ? QStringLiteral("Wayland")
                                    : QGuiApplication::platformName()),
                     qPrintable(failed));
        std::fflush(stderr);
    }
}

bool HasVisibleScreen()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1StringView("offscreen") && platform != QLatin1StringView("minimal");
}

} // namespace toolkit
