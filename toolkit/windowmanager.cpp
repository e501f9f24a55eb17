#include "windowmanager.h"

#ifdef TOOLKIT_HAVE_XCB
#include "perapplication.h"
#include "x11.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QHash>
#include <QPoint>
#include <QScreen>
#include <QWidget>

#include <cstdlib>
#endif

namespace toolkit {

#ifdef TOOLKIT_HAVE_XCB
namespace {

// A window manager that ends hands its windows back to the root window. A crashed one leaves
// each client where it was inside its frame, so the next one would frame it there, a title bar
// lower: the frame's place is remembered when a shown window comes back to the root and asked
// for again once a window manager has framed it. One that is replaced may leave a shown window
// unmapped, which no successor takes over: such a window is mapped again.
class TWindowManagerWatcher : public QObject, public QAbstractNativeEventFilter {
public:
    TWindowManagerWatcher(xcb_connection_t *connection, xcb_window_t root)
        : m_connection(connection), m_root(root),
          m_moveResize(x11::Atoms(connection).netMoveResizeWindow),
          m_wmState(x11::Atoms(connection).wmState)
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
        constexpr uint32_t northWest = 1, hasX = 1u << 8, hasY = 1u << 9, fromApplication = 1u << 12;
        x11::SendToWindowManager(m_connection, window, m_moveResize,
                                 {northWest | hasX | hasY | fromApplication, uint32_t(place.x()),
                                  uint32_t(place.y()), 0, 0});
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
#ifdef TOOLKIT_HAVE_XCB
    xcb_connection_t *connection = x11::Connection();
    if (!connection)
        return;
    const xcb_window_t root = x11::Root(connection);
    if (root == XCB_WINDOW_NONE)
        return;
    if (auto *watcher = NewPerApplication<TWindowManagerWatcher>(connection, root))
        qApp->installNativeEventFilter(watcher);
#endif
}

} // namespace toolkit
