#include "taskbar.h"

#include <QWidget>

#ifdef TOOLKIT_HAVE_XCB
#include "x11.h"

#include <QEvent>
#endif

namespace toolkit {

#ifdef TOOLKIT_HAVE_XCB
namespace {

// Off the task bar from the window's first native window on, and from every one after it: Qt
// makes a new X window when a closed window is shown again.
//
// A minimised window without a task-bar entry has no way back where a window manager lets it be
// minimised: neither the task bar nor the window switchers that follow it list it. So it has an
// entry while it is minimised, and loses it again once it is back.
class TTaskBarExclusion : public QObject {
public:
    TTaskBarExclusion(QWidget *window, xcb_connection_t *connection, xcb_atom_t netWmState,
                      xcb_atom_t skipTaskbar)
        : QObject(window), m_connection(connection), m_netWmState(netWmState),
          m_skipTaskbar(skipTaskbar)
    {
        window->installEventFilter(this);
        if (!window->internalWinId())
            window->winId(); // made now, the event above sets the state on it
        else
            SkipTaskBarBeforeMap(window);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *window = static_cast<QWidget *>(watched);
        if (event->type() == QEvent::WinIdChange && window->internalWinId())
            SkipTaskBarBeforeMap(window);
        else if (event->type() == QEvent::WindowStateChange)
            SkipTaskBar(window, !(window->windowState() & Qt::WindowMinimized));
        return false;
    }

private:
    // Set on the unmapped window, the state is read by the window manager when the window is
    // mapped; Qt adds its own states to it and keeps this one.
    void SkipTaskBarBeforeMap(QWidget *window)
    {
        xcb_change_property(m_connection, XCB_PROP_MODE_APPEND,
                            xcb_window_t(window->internalWinId()), m_netWmState, XCB_ATOM_ATOM,
                            32, 1, &m_skipTaskbar);
        xcb_flush(m_connection);
        m_skipping = true;
    }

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
    const x11::TAtoms &atoms = x11::Atoms(connection);
    if (atoms.netWmState == XCB_ATOM_NONE || atoms.netWmStateSkipTaskbar == XCB_ATOM_NONE)
        return;
    new TTaskBarExclusion(window, connection, atoms.netWmState, atoms.netWmStateSkipTaskbar);
#else
    // On Windows the application window owns every form (TApplication::AddForm), and an owned
    // window has no task-bar button of its own.
    Q_UNUSED(window);
#endif
}

} // namespace toolkit
