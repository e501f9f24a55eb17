#include "application.h"

#include "controls.h"
#include "sysutils.h"
#include "desktop.h"
#ifdef Q_OS_WIN
#include "appwindow_win.h"
#endif

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QRegularExpression>
#include <QThread>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

TApplication application;

constexpr int kStartupErrorExitCode = 217;

// Qt tells of a display it cannot open in several lines and then aborts, leaving a core dump;
// an operator is better served by one line and a plain exit. So while Qt comes up its messages
// are held back: the first one names the reason if it fails, and they all go out if it does not.
QtMessageHandler previousHandler = nullptr;
struct THeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};
std::vector<THeldMessage> heldMessages;

[[noreturn]] void EndForLostDisplay(const QString &reason)
{
    std::fprintf(stderr, "%s: lost the connection to the display: %s\n",
                 qPrintable(QCoreApplication::applicationName()), qPrintable(reason.simplified()));
    std::fflush(stderr);
    // The windows and the platform behind them are gone: nothing is left to tear down that
    // could be torn down safely, and the operator has been told.
    std::_Exit(EXIT_FAILURE);
}

void StartupMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type != QtFatalMsg) {
        // Debug output is there only when someone switched it on, so it goes out as it comes.
        if (type == QtDebugMsg) {
            if (previousHandler)
                previousHandler(type, context, text);
            return;
        }
        heldMessages.push_back({type, QByteArray(context.category), text});
        return;
    }
    // Qt's texts may end in a blank (an unset DISPLAY) or run over several lines.
    const QString reason = (heldMessages.empty() ? text : heldMessages.front().text).simplified();
    std::fprintf(stderr, "%s: cannot start the windowing system: %s\n",
                 qPrintable(QCoreApplication::applicationName()), qPrintable(reason));
    std::fflush(stderr);
    // No atexit handlers and no static destructors: Qt is half up and its globals unsafe.
    std::_Exit(EXIT_FAILURE);
}

// The windowing system's plugin ends the process with exit() from inside the event loop when its
// display connection breaks, after a warning that says so. Said by the program, that warning is
// the one line the operator gets; everything else goes out as it comes.
void RunningMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type != QtDebugMsg && type != QtInfoMsg && DisplayConnectionLost())
        EndForLostDisplay(text);
    previousHandler(type, context, text);
}

// Of a list of platforms, the ones before the one that came up failed, each after saying why in
// its own category (qt.qpa.xcb: could not connect to display :87) and Qt's loader after it
// (qt.qpa.plugin: Could not load the Qt platform plugin "xcb" ...). The operator has a working
// program: that is not news to pass on.
bool FromAFailedPlatform(const THeldMessage &message, const QByteArray &platforms)
{
    if (platforms.isEmpty())
        return false;
    const QByteArray started = QGuiApplication::platformName().toUtf8();
    for (const QByteArray &tried : platforms.split(';')) {
        const QByteArray name = tried.split(':').front();
        if (name == started)
            return false;
        const QByteArray category = "qt.qpa." + name;
        if (message.category == category || message.category.startsWith(category + '.'))
            return true;
        // Qt's loader names the plugin in quotes, or (Qt 6.5 on) gives a hint about a library
        // the xcb plugin needs ("xcb-cursor0 or libxcb-cursor0 is needed").
        if (message.category == "qt.qpa.plugin"
            && message.text.contains(QRegularExpression(
                QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(QString::fromUtf8(name))))))
            return true;
    }
    return false;
}

void ReleaseStartupMessages(const QByteArray &platforms)
{
    qInstallMessageHandler(RunningMessageHandler);
    for (const THeldMessage &message : heldMessages) {
        if (!FromAFailedPlatform(message, platforms))
            qt_message_output(message.type, QMessageLogContext(), message.text);
    }
    heldMessages.clear();
}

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
    m_programPath = path ? QByteArray(path) : QByteArray("RV93");
}

void TApplication::Initialize()
{
    if (!QApplication::instance()) {
        if (m_programPath.isEmpty())
            SetProgramPath(nullptr);
        // Made afresh for each Qt application (tests and benchmarks bring up several), and
        // kept, with the count, for as long as that application lives: Qt holds on to both.
        m_arguments = {m_programPath};
        const QByteArray platforms = PreferredPlatform();
        if (!platforms.isEmpty())
            m_arguments.insert(m_arguments.end(), {QByteArrayLiteral("-platform"), platforms});
        m_argv.clear();
        for (QByteArray &argument : m_arguments)
            m_argv.push_back(argument.data());
        m_argv.push_back(nullptr);
        m_argc = int(m_arguments.size());
        // The program's file name is its name on the desktop (task bar text, WM_CLASS).
        QCoreApplication::setApplicationName(
            QFileInfo(QString::fromLocal8Bit(m_programPath)).completeBaseName());
        QGuiApplication::setDesktopFileName(QStringLiteral("rv93"));
        // The layouts' pixels are the desktop's device-independent pixels: the desktop's scale
        // (Xft.dpi, Qt's scale factors) stretches places, sizes and text together, as Windows
        // stretches a program that is not DPI-aware. And by the exact factor, as Windows does:
        // rounded, 125 % would keep 96-dpi windows and 175 % would grow them to 200 %. A
        // rounding the user chose (QT_SCALE_FACTOR_ROUNDING_POLICY) stands.
        QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
            Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
        previousHandler = qInstallMessageHandler(StartupMessageHandler);
        m_qtApplication = std::make_unique<QApplication>(m_argc, m_argv.data());
        ReleaseStartupMessages(platforms);
    }
    // Closing the last visible window must not end the program: only the main window does.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setFont(LayoutFont());
    QApplication::setWindowIcon(ApplicationIcon());
#ifdef Q_OS_WIN
    ApplicationWindow::Create(QCoreApplication::applicationName(), ApplicationIcon());
#endif
    WatchRegionalSettings();
    KeepPlacesAcrossWindowManagers();
    FollowScaleChanges();
}

void TApplication::AddForm(TForm *form, std::function<void()> forget)
{
    m_forms.push_back({form, std::move(forget)});
    if (QString error = form->LoadLayout(); !error.isEmpty())
        AbortStartup(QStringLiteral("Cannot create window %1: %2.")
                         .arg(QString::fromLatin1(form->metaObject()->className()), error));
    Q_EMIT form->OnCreate(form);
#ifdef Q_OS_WIN
    ApplicationWindow::Own(form);
#endif
    if (form != MainForm())
        ExcludeFromTaskBar(form, MainForm());
    else
        // The main window's task-bar entry stands for the whole application: where a task bar
        // labels entries by icon name, it reads as the program's name.
        form->setWindowIconText(QCoreApplication::applicationName());
    if (form->VisibleAtCreation()) {
        // The start ends with the main window active. A window manager that focuses each new
        // window (mutter) gave the focus to a log as it was mapped and then refused the main
        // window's activation, whose time stamp was older than that focus (seen on a busy
        // machine: the alarms log active, the monitor above it). A log shown with a user time
        // of 0 is not focused when it is mapped. Qt reads the attribute into the window's
        // property only when it creates the window, which the layout may have done already.
        const bool quietly =
            form != MainForm() && QGuiApplication::platformName() == QLatin1String("xcb");
        const auto showWithoutActivating = [form](bool on) {
            form->setAttribute(Qt::WA_ShowWithoutActivating, on);
            if (QWindow *window = form->windowHandle())
                window->setProperty("_q_showWithoutActivating", on);
        };
        showWithoutActivating(quietly);
        form->show();
        // Shown again later, a log is activated as any window.
        showWithoutActivating(false);
    }
}

void TApplication::Run()
{
    if (TForm *main = MainForm()) {
#ifdef Q_OS_WIN
        // The application's task-bar entry comes with the main window.
        ApplicationWindow::Show(main);
#endif
        main->show();
        main->raise();
        main->activateWindow();
    }
    QApplication::exec();
    // Terminate only asks the loop to return: what was queued by then, and what arrives while
    // that is handled, is still dispatched while every window exists.
    QEventLoop drain;
    while (drain.processEvents(QEventLoop::AllEvents)) {
    }
    DestroyForms();
}

void TApplication::Terminate()
{
#ifdef Q_OS_WIN
    // What is still dispatched before the windows go must not show or activate one again:
    // the monitor closing hands the activation to the application window, which would bring
    // the monitor back to the front.
    ApplicationWindow::Ending();
#endif
    // exit, not quit: quit would first try to close every window, and the log windows are to be
    // destroyed without being closed.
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
        qInstallMessageHandler(previousHandler);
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
    if (HasVisibleScreen())
        QMessageBox::critical(nullptr, QCoreApplication::applicationName(), message);
    DestroyForms();
    std::exit(kStartupErrorExitCode);
}
