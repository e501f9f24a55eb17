#pragma once

// What the layer's X11 code shares: the connection Qt's xcb platform holds, and the requests
// every EWMH client sends. Only where the program is built with xcb (TOOLKIT_HAVE_XCB).

#include <xcb/xcb.h>

#include <array>
#include <cstdint>

namespace toolkit::x11 {

/// Qt's connection to the X server, or null when the program does not run on X11 (the
/// offscreen platform may answer for X11 too, without a usable connection).
xcb_connection_t *Connection();
/// The root window of the connection's default screen, the one Qt's windows are on;
/// XCB_WINDOW_NONE without one.
xcb_window_t Root(xcb_connection_t *connection);
/// The atoms the layer's X11 code uses; XCB_ATOM_NONE for one the server cannot give.
struct TAtoms {
    xcb_atom_t netWmState = XCB_ATOM_NONE;
    xcb_atom_t netWmStateSkipTaskbar = XCB_ATOM_NONE;
    xcb_atom_t netMoveResizeWindow = XCB_ATOM_NONE;
    xcb_atom_t wmState = XCB_ATOM_NONE;
    xcb_atom_t netWmIcon = XCB_ATOM_NONE;
};
/// The atoms of the running application object's connection, asked for once, all together.
const TAtoms &Atoms(xcb_connection_t *connection);
/// Sends the window manager a client message about `window`, as EWMH asks clients to: to the
/// root window, for whoever redirects its children's requests.
void SendToWindowManager(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t type,
                         const std::array<uint32_t, 5> &data);

} // namespace toolkit::x11
