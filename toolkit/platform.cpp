#include "platform.h"

#include <QGuiApplication>

#include <cstdlib>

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

} // namespace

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

bool HasVisibleScreen()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1StringView("offscreen") && platform != QLatin1StringView("minimal");
}

} // namespace toolkit
