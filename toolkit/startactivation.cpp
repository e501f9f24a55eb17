#include "startactivation.h"

#include "appwindow_win.h"

#include <QApplication>
#include <QEvent>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <utility>

namespace toolkit {

namespace {

// A Wayland client can neither raise its windows nor give them the focus, and a compositor that
// activates each new window as it appears activates them in the order their first frames reach
// it, not the order they were shown in. A window shown once the compositor has drawn the others
// is the last to appear. A frame has been drawn when the compositor answers its frame callback,
// which is when Qt delivers an update request asked for after that frame.
class TFirstFramesWatcher : public QObject {
public:
    TFirstFramesWatcher(QObject *context, std::function<void()> then)
        : QObject(context), m_then(std::move(then))
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            QWindow *window = widget->windowHandle();
            if (!widget->isVisible() || !window)
                continue;
            m_waiting.append(window);
            window->installEventFilter(this);
            if (window->isExposed())
                AskForFrame(window);
        }
        // A compositor that never draws a window (one on another workspace, a minimised one)
        // must not keep the rest of the start waiting.
        QTimer::singleShot(kLongestWait, this, &TFirstFramesWatcher::Finish);
        if (m_waiting.isEmpty())
            QTimer::singleShot(0, this, &TFirstFramesWatcher::Finish);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *window = qobject_cast<QWindow *>(watched);
        if (!window || !m_waiting.contains(window))
            return false;
        if (event->type() == QEvent::Expose && !m_asked.contains(window))
            // Only once the window has drawn its first frame, which it does in answer to this
            // very event: an update asked for before would come at once.
            QTimer::singleShot(0, this, [this, window = QPointer<QWindow>(window)] {
                if (window && window->isExposed())
                    AskForFrame(window);
            });
        else if (event->type() == QEvent::UpdateRequest && m_asked.contains(window)) {
            m_waiting.removeAll(window);
            window->removeEventFilter(this);
            if (m_waiting.isEmpty())
                QTimer::singleShot(0, this, &TFirstFramesWatcher::Finish);
        }
        return false;
    }

private:
    static constexpr int kLongestWait = 3000;

    void AskForFrame(QWindow *window)
    {
        if (m_asked.contains(window))
            return;
        m_asked.append(window);
        window->requestUpdate();
    }

    void Finish()
    {
        if (!m_then)
            return;
        const std::function<void()> then = std::exchange(m_then, nullptr);
        for (QWindow *window : std::as_const(m_waiting))
            if (window)
                window->removeEventFilter(this);
        deleteLater();
        then();
    }

    std::function<void()> m_then;
    QList<QPointer<QWindow>> m_waiting;
    QList<QPointer<QWindow>> m_asked;
};

// Runs `then` once the compositor has drawn every window shown so far, where the order in which
// windows first appear decides which one it activates (Wayland); at once elsewhere. Nothing runs
// if `context` goes first.
void WhenShownWindowsAreDrawn(QObject *context, std::function<void()> then)
{
    if (!QGuiApplication::platformName().startsWith(QLatin1StringView("wayland"))) {
        then();
        return;
    }
    new TFirstFramesWatcher(context, std::move(then));
}

} // namespace

void ShowAtStart(QWidget *window, bool main)
{
    // The start ends with the main window active. A window manager that focuses each new
    // window would give the focus to another window as it is mapped, and then refuse the
    // main window's activation, whose time stamp is older; a window shown with a user time
    // of 0 is not focused when it is mapped. Qt reads the attribute into the window's
    // property only when it creates the window, which the layout may have done already.
    const bool quietly = !main && QGuiApplication::platformName() == QLatin1StringView("xcb");
    const auto showWithoutActivating = [window](bool on) {
        window->setAttribute(Qt::WA_ShowWithoutActivating, on);
        if (QWindow *handle = window->windowHandle())
            handle->setProperty("_q_showWithoutActivating", on);
    };
    showWithoutActivating(quietly);
    window->show();
    // Shown again later, the window is activated as any window.
    showWithoutActivating(false);
}

void ActivateMainWindowLast(QWidget *main)
{
#ifdef Q_OS_WIN
    // The application's task-bar entry comes with the main window.
    ApplicationWindow::Show(main);
#endif
    // Where the compositor activates windows in the order they appear, the main window
    // appears after the others.
    WhenShownWindowsAreDrawn(main, [main] {
        main->show();
        main->raise();
        main->activateWindow();
    });
}

} // namespace toolkit
