#include "qtmessages.h"

#include "platform.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#ifdef TOOLKIT_HAVE_XCB
#include "x11.h"
#endif

namespace toolkit {

namespace {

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
// Qt may warn from its own threads while the application object is made (the xcb event reader,
// a platform theme's or the accessibility bridge's D-Bus thread).
std::mutex heldMutex;
std::vector<THeldMessage> heldMessages;
bool holding = false;
QtMessageHandler handlerBefore = nullptr;
QtMessageHandler handlerAfter = nullptr;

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
        QtMessageHandler after = nullptr;
        {
            const std::lock_guard lock(heldMutex);
            if (holding) {
                heldMessages.push_back({type, QByteArray(context.category),
                                        QByteArray(context.file), QByteArray(context.function),
                                        context.line, text});
                return;
            }
            after = handlerAfter;
        }
        // Released while this thread was on its way here: after the held ones, through the
        // handler that took over. Called directly: Qt sends a message that a handler passes to
        // qt_message_output to standard error instead.
        if (after)
            after(type, context, text);
        return;
    }
    // Kept: nothing is said by another thread from here on, the process ends.
    heldMutex.lock();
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

QtMessageHandler nextHandler = nullptr;

// Whether the connection to the display has broken, where the platform can tell. Elsewhere the
// platform plugin ends the process itself, and the application's exit path keeps that end clean.
bool DisplayConnectionLost()
{
#ifdef TOOLKIT_HAVE_XCB
    xcb_connection_t *connection = x11::Connection();
    return connection && xcb_connection_has_error(connection) != 0;
#else
    return false;
#endif
}

[[noreturn]] void EndForLostDisplay(const QString &reason)
{
    std::fprintf(stderr, "%s: lost the connection to the display: %s\n",
                 qPrintable(QCoreApplication::applicationName()), qPrintable(reason.simplified()));
    std::fflush(stderr);
    // The windows and the platform behind them are gone: nothing is left to tear down that
    // could be torn down safely, and the operator has been told.
    std::_Exit(EXIT_FAILURE);
}

// Qt's Wayland plugin lets go of a window's surface as the window is hidden or destroyed, and
// warns when the compositor's word that the text input left that surface comes after. Nothing
// is wrong and nothing is lost; a leave for a surface Qt does know still shows.
bool LeaveOfAGoneSurface(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    return type == QtWarningMsg && qstrcmp(context.category, "qt.qpa.wayland.textinput") == 0
        && text.contains(QLatin1StringView("Got leave event for surface 0x0 "));
}

// Qt's GNOME theme (6.11 on) asks the desktop portal for the desktop's colour scheme and warns
// when the session bus has no portal at all, as on a desktop that runs none (a plain window
// manager with a session bus). The theme then keeps the looks it reads from GTK's settings:
// nothing is wrong. A portal that is there and fails still shows.
bool NoDesktopPortal(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    return type == QtWarningMsg && qstrcmp(context.category, "qt.qpa.theme.gnome") == 0
        && text.contains(QLatin1StringView("org.freedesktop.DBus.Error.ServiceUnknown"))
        && text.contains(QLatin1StringView("org.freedesktop.portal.Desktop"));
}

// The platform plugin ends the process with exit() from inside the event loop when its display
// connection breaks, after a warning that says so. Said by the program, that warning is the one
// line the operator gets.
void RunningMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type != QtDebugMsg && type != QtInfoMsg && DisplayConnectionLost())
        EndForLostDisplay(text);
    if (LeaveOfAGoneSurface(type, context, text) || NoDesktopPortal(type, context, text)
        || FromScreenReaderConversation(type, context, text))
        return;
    nextHandler(type, context, text);
}

} // namespace

QtMessageHandler HoldStartupMessages()
{
    {
        const std::lock_guard lock(heldMutex);
        holding = true;
    }
    handlerBefore = qInstallMessageHandler(StartupMessageHandler);
    return handlerBefore;
}

void ReleaseStartupMessages(const QByteArray &platforms, QtMessageHandler running)
{
    // A platform that failed before the one that came up is news only when something answered:
    // a DISPLAY left from an earlier X session, or one the compositor serves no XWayland on, is
    // what the fallback is for. An X server that refused the program, or an xcb plugin that
    // would not load, leaves it without its designed places, and the operator is told why.
    // Under the lock, so that what other threads say meanwhile waits and comes after; `running`
    // is installed only then, since what it is given once installed comes past the lock, and
    // called directly until then (Qt would hand the held messages to this handler).
    QString failed;
    {
        const std::lock_guard lock(heldMutex);
        holding = false;
        handlerAfter = running;
        for (const THeldMessage &message : heldMessages) {
            if (!FromAFailedPlatform(message, platforms) && running)
                running(message.type, message.Context(), message.text);
            else if (failed.isEmpty())
                failed = message.text.simplified();
        }
        heldMessages.clear();
        qInstallMessageHandler(running);
    }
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

QtMessageHandler RunningMessages(QtMessageHandler next)
{
    nextHandler = next;
    return RunningMessageHandler;
}

bool FromScreenReaderConversation(QtMsgType type, const QMessageLogContext &context,
                                  const QString &text)
{
    // Debug output is there only when someone switched it on.
    if (type == QtDebugMsg)
        return false;
    const QLatin1StringView category(context.category ? context.category : "");
    // A screen reader asks for interfaces and events that Qt's AT-SPI bridge does not have, and
    // Qt says so on each request; Qt gives it 100 ms to answer each key, says so about every key
    // answered later, and then delivers the key as usual.
    static const QRegularExpression lacking(
        QStringLiteral("\\bAtSpiAdaptor::\\w+Interface does not implement "));
    if (category == QLatin1StringView("qt.accessibility.atspi"))
        return text.contains(lacking) ||
               text.startsWith(QLatin1StringView("Subscription string not handled"));
    return text.startsWith(QLatin1StringView("QSpiApplication::keyEventError"));
}

} // namespace toolkit
