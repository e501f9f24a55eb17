#include "appwindow_win.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QIcon>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

#include <windows.h>

namespace {

// A window of no size: Windows gives it a task-bar button (it is visible and unowned) but
// draws nothing of it. A pop-up without a caption has no frame either.
constexpr LONG kStyle = WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPSIBLINGS;

class TApplicationWindow : public QAbstractNativeEventFilter {
public:
    TApplicationWindow(const QString &title, const QIcon &icon)
    {
        m_widget = std::make_unique<QWidget>(nullptr, Qt::Window);
        m_widget->setObjectName(QStringLiteral("ApplicationWindow"));
        m_widget->setWindowTitle(title);
        m_widget->setWindowIcon(icon);
        // The native window exists without Qt ever showing it: Qt does not map a window of no
        // size, so it is shown and hidden here directly.
        m_hwnd = reinterpret_cast<HWND>(m_widget->winId());
        SetWindowLongPtrW(m_hwnd, GWL_STYLE, kStyle);
        SetWindowLongPtrW(m_hwnd, GWL_EXSTYLE, WS_EX_APPWINDOW);
        // In the middle of the primary screen, like a window about to be placed there.
        const int x = GetSystemMetrics(SM_CXSCREEN) / 2;
        const int y = GetSystemMetrics(SM_CYSCREEN) / 2;
        SetWindowPos(m_hwnd, nullptr, x, y, 0, 0,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        qApp->installNativeEventFilter(this);
    }

    ~TApplicationWindow() override
    {
        qApp->removeNativeEventFilter(this);
        m_widget.reset();
    }

    HWND Handle() const { return m_hwnd; }

    void Own(QWidget *form)
    {
        // A top-level widget with a parent is created owned by the parent's window.
        form->setParent(m_widget.get(), form->windowFlags() | Qt::Window);
    }

    void Show(QWidget *mainForm)
    {
        m_main = mainForm;
        ShowWindow(m_hwnd, SW_SHOWNA);
    }

    // Without a main window the filter handles nothing, and an activation queued before has
    // nothing to activate.
    void Ending() { m_main = nullptr; }

    bool nativeEventFilter(const QByteArray &, void *message, qintptr *result) override
    {
        const MSG *msg = static_cast<const MSG *>(message);
        if (!m_main)
            return false;
        const HWND main = reinterpret_cast<HWND>(m_main->internalWinId());
        if (msg->hwnd == main && msg->message == WM_SYSCOMMAND
            && (msg->wParam & 0xFFF0) == SC_MINIMIZE) {
            Minimize();
            *result = 0;
            return true;
        }
        if (msg->hwnd != m_hwnd)
            return false;
        switch (msg->message) {
        case WM_SYSCOMMAND:
            // The entry's own menu: restore, minimise, close.
            switch (msg->wParam & 0xFFF0) {
            case SC_MINIMIZE:
                Minimize();
                *result = 0;
                return true;
            case SC_RESTORE:
                Restore();
                *result = 0;
                return true;
            case SC_CLOSE:
                m_main->close();
                *result = 0;
                return true;
            }
            return false;
        case WM_CLOSE:
            m_main->close();
            *result = 0;
            return true;
        case WM_SIZE:
            // However the window came back (the task bar, another program), its windows do too.
            if (msg->wParam == SIZE_RESTORED && m_minimized)
                Restore();
            return false;
        case WM_ACTIVATE:
            // The entry activates the application window, which has nothing to show: the
            // main window comes to the front instead.
            // Queued: activating another window while this activation is handled goes wrong.
            if (LOWORD(msg->wParam) != WA_INACTIVE && !m_minimized && !IsIconic(m_hwnd))
                QMetaObject::invokeMethod(m_main, [this] { if (m_main) ActivateMain(); },
                                          Qt::QueuedConnection);
            return false;
        }
        return false;
    }

private:
    void Minimize()
    {
        if (m_minimized)
            return;
        m_minimized = true;
        // The windows go with the application and come back with it; a window the operator
        // closed stays closed.
        m_hidden.clear();
        for (QWidget *child : m_widget->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (child->isWindow() && child->isVisible()) {
                m_hidden.emplace_back(child);
                child->hide();
            }
        }
        ShowWindow(m_hwnd, SW_MINIMIZE);
    }

    void Restore()
    {
        if (!m_minimized)
            return;
        m_minimized = false;
        if (IsIconic(m_hwnd))
            ShowWindow(m_hwnd, SW_RESTORE);
        // The other windows come back without taking the activation, which is the main
        // window's: otherwise a window manager that activates newly mapped windows (Wine's are
        // X windows) may hand it to one of them after the main window has it.
        for (const QPointer<QWidget> &window : m_hidden) {
            if (!window || window == m_main)
                continue;
            const bool quiet = window->testAttribute(Qt::WA_ShowWithoutActivating);
            window->setAttribute(Qt::WA_ShowWithoutActivating, true);
            window->show();
            window->setAttribute(Qt::WA_ShowWithoutActivating, quiet);
        }
        m_hidden.clear();
        ActivateMain();
        // Again once the messages that showing them brought are handled: under Wine a window
        // manager that maps a log after the main window took the activation may give it to
        // the log, which then comes as one of those messages (measured with Qt 6.4 and 6.8
        // under Wine 10 and openbox: the alarms log active after 4 restores of 5).
        QMetaObject::invokeMethod(m_main, [this] { if (m_main) ActivateMain(); },
                                  Qt::QueuedConnection);
    }

    void ActivateMain()
    {
        m_main->show();
        m_main->raise();
        m_main->activateWindow();
    }

    std::unique_ptr<QWidget> m_widget;
    HWND m_hwnd = nullptr;
    QPointer<QWidget> m_main;
    bool m_minimized = false;
    std::vector<QPointer<QWidget>> m_hidden;
};

std::unique_ptr<TApplicationWindow> theWindow;

} // namespace

namespace ApplicationWindow {

void Create(const QString &title, const QIcon &icon)
{
    // Only Windows' own platform has windows to own; the offscreen one of tests has none.
    if (!theWindow && QGuiApplication::platformName() == QLatin1StringView("windows"))
        theWindow = std::make_unique<TApplicationWindow>(title, icon);
}

void Own(QWidget *form)
{
    if (theWindow)
        theWindow->Own(form);
}

void Show(QWidget *mainForm)
{
    if (theWindow)
        theWindow->Show(mainForm);
}

void Ending()
{
    if (theWindow)
        theWindow->Ending();
}

void Destroy()
{
    theWindow.reset();
}

void *Handle()
{
    return theWindow ? theWindow->Handle() : nullptr;
}

} // namespace ApplicationWindow
