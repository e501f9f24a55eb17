#include "qtmessages.h"

#include "accessibility.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <cstdlib>

#ifdef TOOLKIT_HAVE_XCB
#include "x11.h"
#endif

namespace toolkit {

namespace {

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

// The platform plugin ends the process with exit() from inside the event loop when its display
// connection breaks, after a warning that says so. Said by the program, that warning is the one
// line the operator gets.
void RunningMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type != QtDebugMsg && type != QtInfoMsg && DisplayConnectionLost())
        EndForLostDisplay(text);
    if (LeaveOfAGoneSurface(type, context, text)
        || FromScreenReaderConversation(type, context, text))
        return;
    nextHandler(type, context, text);
}

} // namespace

QtMessageHandler RunningMessages(QtMessageHandler next)
{
    nextHandler = next;
    return RunningMessageHandler;
}

} // namespace toolkit
