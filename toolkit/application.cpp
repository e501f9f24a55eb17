#include "application.h"

#include "accessibility.h"
#include "controls.h"
#include "layoutfont.h"
#include "platform.h"
#include "qtmessages.h"
#include "scaling.h"
#include "startactivation.h"
#include "sysutils.h"
#include "taskbar.h"
#include "windowicon.h"
#include "windowmanager.h"
#ifdef Q_OS_WIN
#include "appwindow_win.h"
#endif

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#ifdef Q_OS_WIN
// Lean: the full header brings the print spooler's AddForm macro, which renames
// TApplication::AddForm below.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace {

TApplication application;

constexpr int kStartupErrorExitCode = 217;

#ifdef Q_OS_WIN
QString ModuleFileName()
{
    std::wstring file(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, file.data(), DWORD(file.size()));
        if (length == 0)
            return {};
        if (length < file.size()) {
            file.resize(length);
            return QString::fromStdWString(file);
        }
        file.resize(file.size() * 2);
    }
}
#endif

// What the system knows as the running executable, for a program that did not give its path.
QByteArray RunningExecutablePath()
{
#if defined(Q_OS_WIN)
    return ModuleFileName().toLocal8Bit();
#elif defined(Q_OS_LINUX)
    return QFile::encodeName(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
#else
    return {};
#endif
}

// The program's file name without folder and extension, its name on the desktop.
QString ProgramName(const QByteArray &path)
{
#ifdef Q_OS_WIN
    // A launcher may start the program with any first word on its command line, and the task
    // bar is to read the program's name whatever it was.
    if (const QString module = ModuleFileName(); !module.isEmpty())
        return QFileInfo(module).completeBaseName();
#endif
    return QFileInfo(QString::fromLocal8Bit(path)).completeBaseName();
}

// The sizes window managers and task bars draw. Qt decodes each image at once and sends every
// size to the window system with every window, so larger ones would only slow the start down.
QIcon ApplicationIcon(const QString &pattern)
{
    QIcon icon;
    if (pattern.isEmpty())
        return icon;
    for (int size : {16, 32, 48, 64}) {
        const QString path = pattern.arg(size);
        if (QFile::exists(path))
            icon.addFile(path, QSize(size, size));
    }
    return icon;
}

// Sees every event delivered in the application while it is installed on it.
class TEventWatch : public QObject {
public:
    bool delivered = false;

protected:
    bool eventFilter(QObject *, QEvent *) override
    {
        delivered = true;
        return false;
    }
};

} // namespace

TApplication *const Application = &application;

TApplication::TApplication() = default;

TApplication::~TApplication()
{
    // exit() called from inside an event loop: Qt's X11 and Wayland plugins do so when the
    // display goes, after saying so. The windows and the platform are half gone then, and
    // destroying QApplication crashes; the process ends here, as exit() asked, with a failure.
    if (m_qtApplication && QThread::currentThread()->loopLevel() > 0) {
        std::fflush(nullptr);
        std::_Exit(EXIT_FAILURE);
    }
}

void TApplication::SetProgramPath(const char *path)
{
    m_programPath = QByteArray(path);
}

void TApplication::SetDesktopFileName(const QString &name)
{
    m_desktopFileName = name;
}

void TApplication::SetIconResource(const QString &pattern)
{
    m_iconResource = pattern;
}

void TApplication::SetIconPixelsResource(const QString &path)
{
    m_iconPixelsResource = path;
}

void TApplication::Initialize()
{
    if (!QApplication::instance()) {
        if (m_programPath.isEmpty())
            m_programPath = RunningExecutablePath();
        // Made afresh for each Qt application (tests and benchmarks bring up several), and
        // kept, with the count, for as long as that application lives: Qt holds on to both.
        m_arguments = {m_programPath};
        const QByteArray platforms = toolkit::PreferredPlatform();
        if (!platforms.isEmpty())
            m_arguments.insert(m_arguments.end(), {QByteArrayLiteral("-platform"), platforms});
        if (const QByteArray style = toolkit::PreferredStyle(); !style.isEmpty())
            m_arguments.insert(m_arguments.end(), {QByteArrayLiteral("-style"), style});
        m_argv.clear();
        for (QByteArray &argument : m_arguments)
            m_argv.push_back(argument.data());
        m_argv.push_back(nullptr);
        m_argc = int(m_arguments.size());
        // The name of the task bar's entry and of the windows' class (WM_CLASS).
        QCoreApplication::setApplicationName(ProgramName(m_programPath));
        if (!m_desktopFileName.isEmpty())
            QGuiApplication::setDesktopFileName(m_desktopFileName);
        // The layouts' pixels are the desktop's device-independent pixels: the desktop's scale
        // stretches places, sizes and text together, as Windows stretches a program that is not
        // DPI-aware, and by the exact factor, as Windows does (rounded, 125 % would keep 96-dpi
        // windows). A rounding the user chose (QT_SCALE_FACTOR_ROUNDING_POLICY) stands.
        QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
            Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
        toolkit::PrepareAccessibility();
        m_qtMessageHandler = toolkit::HoldStartupMessages();
        m_qtApplication = std::make_unique<QApplication>(m_argc, m_argv.data());
        toolkit::ReleaseStartupMessages(platforms,
                                        toolkit::RunningMessages(m_qtMessageHandler));
    }
    // Closing the last visible window must not end the program: only the main window does.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setFont(toolkit::LayoutFont());
    // Where the window system takes the icon's pixels as they are, the forms get them; then Qt
    // has no icon to decode.
    m_windowIconPixels = toolkit::WindowIconPixels(m_iconPixelsResource);
    const QIcon icon =
        m_windowIconPixels.isEmpty() ? ApplicationIcon(m_iconResource) : QIcon();
    QApplication::setWindowIcon(icon);
#ifdef Q_OS_WIN
    ApplicationWindow::Create(QCoreApplication::applicationName(), icon);
#endif
    toolkit::WatchRegionalSettings();
    toolkit::KeepPlacesAcrossWindowManagers();
    toolkit::InstallAccessibility(&TForm::staticMetaObject);
    toolkit::FollowScaleChanges();
}

void TApplication::AddForm(TForm *form, std::function<void()> forget)
{
    m_forms.push_back({form, std::move(forget)});
    toolkit::GiveWindowIcon(form, m_windowIconPixels);
    if (QString error = form->LoadLayout(); !error.isEmpty())
        AbortStartup(QStringLiteral("Cannot create window %1: %2.")
                         .arg(QString::fromLatin1(form->metaObject()->className()), error));
    Q_EMIT form->OnCreate(form);
#ifdef Q_OS_WIN
    ApplicationWindow::Own(form);
#endif
    if (form != MainForm()) {
        toolkit::ExcludeFromTaskBar(form);
    } else {
        // Closing the main window ends the program; closing any other window only hides it.
        form->SetOnClosed([this] { Terminate(); });
        // The main window's task-bar entry stands for the whole application: where a task bar
        // labels entries by icon name, it reads as the program's name.
        form->setWindowIconText(QCoreApplication::applicationName());
    }
    if (form->VisibleAtCreation())
        toolkit::ShowAtStart(form, form == MainForm());
}

void TApplication::Run()
{
    if (TForm *main = MainForm())
        toolkit::ActivateMainWindowLast(main);
    QApplication::exec();
    // Terminate only asks the loop to return: what was queued by then, and what arrives while
    // that is handled, is still dispatched while every window exists. Whether a pass handled
    // anything is seen by the events themselves: Windows' event dispatcher reports only the
    // system's messages it handled, not the events the program posted.
    TEventWatch watch;
    QCoreApplication::instance()->installEventFilter(&watch);
    QEventLoop drain;
    bool handled = true;
    while (handled) {
        watch.delivered = false;
        handled = drain.processEvents(QEventLoop::AllEvents);
        handled = handled || watch.delivered;
    }
    QCoreApplication::instance()->removeEventFilter(&watch);
    // Qt's Wayland plugin can hang as it disconnects, its event thread and the main thread each
    // waiting for the other. Qt is not taken down there: once the windows are destroyed, the
    // end of the process takes the rest.
    if (QGuiApplication::platformName().startsWith(QLatin1StringView("wayland"))) {
        [[maybe_unused]] QApplication *kept = m_qtApplication.release();
        DestroyForms();
        std::fflush(nullptr);
        std::_Exit(EXIT_SUCCESS);
    }
    DestroyForms();
}

void TApplication::Terminate()
{
#ifdef Q_OS_WIN
    // What is still dispatched before the windows go must not show or activate one again:
    // the main window closing hands the activation to the application window, which would
    // bring the main window back to the front.
    ApplicationWindow::Ending();
#endif
    // exit, not quit: quit would first try to close every window, and the other windows are to
    // be destroyed without being closed.
    QCoreApplication::exit(0);
}

void TApplication::DestroyForms()
{
    while (!m_forms.empty()) {
        TFormEntry entry = std::move(m_forms.back());
        m_forms.pop_back();
        delete entry.form;
        entry.forget();
    }
#ifdef Q_OS_WIN
    ApplicationWindow::Destroy();
#endif
    // Qt goes with its windows while main still runs: torn down among the static destructors,
    // after its own globals, it crashes.
    if (m_qtApplication) {
        qInstallMessageHandler(m_qtMessageHandler);
        m_qtApplication.reset();
    }
}

void TApplication::AbortStartup(const QString &message)
{
    std::fprintf(stderr, "%s\n", qPrintable(message));
    std::fflush(stderr);
    // The message box runs an event loop of its own; a start-up that failed must handle no
    // tick of a window's timer in it.
    for (const TFormEntry &entry : m_forms) {
        for (TTimer *timer : entry.form->findChildren<TTimer *>())
            timer->Stop();
        entry.form->hide();
    }
    if (toolkit::HasVisibleScreen()) {
        // The message box is the one window without the forms' icon: Qt gives it one.
        if (QApplication::windowIcon().isNull())
            QApplication::setWindowIcon(ApplicationIcon(m_iconResource));
        QMessageBox::critical(nullptr, QCoreApplication::applicationName(), message);
    }
    DestroyForms();
    std::exit(kStartupErrorExitCode);
}
