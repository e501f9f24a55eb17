#pragma once

#include "form.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

class QApplication;

/// The application: brings up the windowing system, creates the windows, runs the event loop.
class TApplication {
public:
    TApplication();
    ~TApplication();
    TApplication(const TApplication &) = delete;
    TApplication &operator=(const TApplication &) = delete;

    /// Remembers the program's path, which the windowing system is given first on its command
    /// line; Initialize adds only `-platform` with the platform the desktop needs. The file name
    /// without folder and extension is the program's name on the desktop. Without a path, the
    /// running executable's own.
    void SetProgramPath(const char *path);
    /// The name of the program's desktop entry (its .desktop file without the extension), by
    /// which the desktop finds the program's icon and name. Before Initialize.
    void SetDesktopFileName(const QString &name);
    /// Where the application icon's images are: a resource path with %1 for the size in pixels.
    /// Before Initialize.
    void SetIconResource(const QString &pattern);
    /// The same icon as the pixels an X11 window icon holds (toolkit/windowicon.h), which the
    /// forms get as they are where the program runs on X11. Before Initialize.
    void SetIconPixelsResource(const QString &path);
    /// Brings up the windowing system, unless a Qt application exists already (as in tests).
    void Initialize();
    /// Creates a window of class T into `reference`: builds it from its layout, runs its
    /// OnCreate handler and shows it if its layout says so. A failure ends the program.
    template <class T>
    void CreateForm(T *&reference);
    /// Shows the main window in front and dispatches events until Terminate.
    void Run();
    /// Makes Run return once the events pending by then have been handled.
    void Terminate();

    /// The first window created.
    TForm *MainForm() const { return m_forms.empty() ? nullptr : m_forms.front().form; }
    /// Destroys every window in the reverse order of creation and clears their references, then
    /// the windowing system if Initialize brought it up.
    void DestroyForms();

private:
    struct TFormEntry {
        TForm *form;
        std::function<void()> forget;
    };
    void AddForm(TForm *form, std::function<void()> forget);
    [[noreturn]] void AbortStartup(const QString &message);

    QByteArray m_programPath;
    QString m_desktopFileName;
    QString m_iconResource;
    QString m_iconPixelsResource;
    QByteArray m_windowIconPixels;
    QtMessageHandler m_qtMessageHandler = nullptr;
    // The command line Qt is brought up with; declared before the application, which uses it
    // until it is gone.
    std::vector<QByteArray> m_arguments;
    std::vector<char *> m_argv;
    int m_argc = 0;
    std::unique_ptr<QApplication> m_qtApplication;
    std::vector<TFormEntry> m_forms;
};

/// The one application object.
extern TApplication *const Application;

template <class T>
void TApplication::CreateForm(T *&reference)
{
    T *form = new T;
    // The reference is valid before the window's own handlers run, as they may use it.
    reference = form;
    AddForm(form, [&reference] { reference = nullptr; });
}
