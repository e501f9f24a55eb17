#include "scaling.h"

#include "perapplication.h"

#include <QApplication>
#include <QBackingStore>
#include <QHash>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace toolkit {

namespace {

// Qt's X11 platform follows a new Xft/DPI from the desktop's settings daemon with a new scale
// for the screen, but leaves each window as many of the screen's pixels as it had: at twice the
// scale a window would hold half of its layout. So each shown window is given its place and size
// in the layouts' pixels again, at the new scale.
class TScaleFollower : public QObject {
public:
    void Watch(QScreen *screen)
    {
        m_ratios.insert(screen, screen->devicePixelRatio());
        // Qt announces a new scale as a new logical resolution and a new logical geometry.
        connect(screen, &QScreen::logicalDotsPerInchChanged, this,
                [this, screen] { Follow(screen); });
        connect(screen, &QScreen::geometryChanged, this, [this, screen] { Follow(screen); });
        connect(screen, &QObject::destroyed, this, [this, screen] { m_ratios.remove(screen); });
    }

private:
    void Follow(QScreen *screen)
    {
        const qreal ratio = screen->devicePixelRatio();
        const auto known = m_ratios.find(screen);
        if (known == m_ratios.end() || qFuzzyCompare(*known, ratio))
            return;
        *known = ratio;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            QWindow *window = widget->windowHandle();
            if (!widget->isVisible() || !window || window->screen() != screen)
                continue;
            // The widget still holds its place and size in the layouts' pixels, the window the
            // old screen pixels read at the new scale. The size first: placing the frame keeps
            // the window's size as it is then.
            const QPoint place = widget->pos();
            window->resize(widget->size());
            window->setFramePosition(place);
            // Nothing changed in the widget's own pixels, so Qt would neither resize its backing
            // store to the screen's new pixels nor paint it anew, and a repaint of the window
            // alone leaves out the children that paint all of themselves.
            if (QBackingStore *store = widget->backingStore())
                store->resize(widget->size());
            widget->update();
            for (QWidget *child : widget->findChildren<QWidget *>())
                child->update();
        }
    }

    QHash<QScreen *, qreal> m_ratios;
};

} // namespace

void FollowScaleChanges()
{
    if (QGuiApplication::platformName() != QLatin1StringView("xcb"))
        return;
    TScaleFollower *follower = NewPerApplication<TScaleFollower>();
    if (!follower)
        return;
    for (QScreen *screen : QGuiApplication::screens())
        follower->Watch(screen);
    QObject::connect(qApp, &QGuiApplication::screenAdded, follower,
                     [follower](QScreen *screen) { follower->Watch(screen); });
}

} // namespace toolkit
