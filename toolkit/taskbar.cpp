#include "taskbar.h"

#include <QWidget>

#ifdef TOOLKIT_HAVE_XCB
#include "x11.h"

#include <QEvent>
#endif

namespace toolkit {

#ifdef TOOLKIT_HAVE_XCB
namespace {

// A minimised window without a task-bar entry has no way back where a window manager lets it be
// minimised: neither the task bar nor the window switchers that follow it list it. So it has an
// entry while it is minimised, and loses it again once it is back.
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
        constexpr uint32_t remove = 0, add = 1, fromApplication = 1;
        x11::SendToWindowManager(m_connection, xcb_window_t(window->internalWinId()),
                                 m_netWmState,
                                 {skip ? add : remove, m_skipTaskbar, 0, fromApplication, 0});
    }

    xcb_connection_t *m_connection;
    xcb_atom_t m_netWmState;
    xcb_atom_t m_skipTaskbar;
    bool m_skipping = true;
};

} // namespace
#endif

void ExcludeFromTaskBar(QWidget *window)
{
#ifdef TOOLKIT_HAVE_XCB
    xcb_connection_t *connection = x11::Connection();
    if (!connection)
        return;
    static const xcb_atom_t netWmState = x11::InternAtom(connection, "_NET_WM_STATE");
    static const xcb_atom_t skipTaskbar = x11::InternAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    if (netWmState == XCB_ATOM_NONE || skipTaskbar == XCB_ATOM_NONE)
        return;
    // Set on the unmapped window, the state is read by the window manager when the window is
    // first mapped; Qt adds its own states to it and keeps this one.
    const auto id = xcb_window_t(window->winId());
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, id, netWmState, XCB_ATOM_ATOM, 32, 1,
                        &skipTaskbar);
    xcb_flush(connection);
    new TTaskBarEntryWhileMinimised(window, connection, netWmState, skipTaskbar);
#else
    // On Windows the application window owns every form (TApplication::AddForm), and an owned
    // window has no task-bar button of its own.
    Q_UNUSED(window);
#endif
}

} // namespace toolkit
