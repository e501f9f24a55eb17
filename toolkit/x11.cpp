#include "x11.h"

#include "perapplication.h"

#include <QGuiApplication>

#include <cstdlib>
#include <iterator>
#include <utility>

namespace toolkit::x11 {

xcb_connection_t *Connection()
{
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1StringView("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t Root(xcb_connection_t *connection)
{
    // Qt connects to the display DISPLAY names (the program hands it no -display), and the
    // screen that name ends in is the one its windows are made on; libxcb does not keep it.
    int number = 0;
    char *host = nullptr;
    int display = 0;
    if (xcb_parse_display(nullptr, &host, &display, &number))
        std::free(host);
    else
        number = 0;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (; screens.rem > 0 && number > 0; --number)
        xcb_screen_next(&screens);
    return screens.rem > 0 ? screens.data->root : xcb_window_t(XCB_WINDOW_NONE);
}

namespace {

// Qt has interned these as it connected, but keeps its atoms to itself: the server answers the
// requests from its table, in one round trip since all go out before the first answer is read.
class TAtomCache : public QObject {
public:
    explicit TAtomCache(xcb_connection_t *connection)
    {
        const std::pair<xcb_atom_t *, const char *> wanted[] = {
            {&atoms.netWmState, "_NET_WM_STATE"},
            {&atoms.netWmStateSkipTaskbar, "_NET_WM_STATE_SKIP_TASKBAR"},
            {&atoms.netMoveResizeWindow, "_NET_MOVERESIZE_WINDOW"},
            {&atoms.wmState, "WM_STATE"},
            {&atoms.netWmIcon, "_NET_WM_ICON"},
        };
        xcb_intern_atom_cookie_t cookies[std::size(wanted)];
        for (size_t i = 0; i < std::size(wanted); ++i)
            cookies[i] = xcb_intern_atom(connection, 0, uint16_t(qstrlen(wanted[i].second)),
                                         wanted[i].second);
        for (size_t i = 0; i < std::size(wanted); ++i) {
            xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookies[i], nullptr);
            if (reply)
                *wanted[i].first = reply->atom;
            std::free(reply);
        }
    }

    TAtoms atoms;
};

} // namespace

const TAtoms &Atoms(xcb_connection_t *connection)
{
    return PerApplication<TAtomCache>(connection)->atoms;
}

void SendToWindowManager(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t type,
                         const std::array<uint32_t, 5> &data)
{
    const xcb_window_t root = Root(connection);
    if (root == XCB_WINDOW_NONE)
        return;
    xcb_client_message_event_t request = {};
    request.response_type = XCB_CLIENT_MESSAGE;
    // Five 32-bit values fill the event's 20 data bytes.
    request.format = 32;
    request.window = window;
    request.type = type;
    for (size_t i = 0; i < data.size(); ++i)
        request.data.data32[i] = data[i];
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&request));
    // xcb buffers requests, so without this the message could wait unsent.
    xcb_flush(connection);
}

} // namespace toolkit::x11
