#include "application.h"

#include "accessibility.h"
#include "controls.h"
#include "sysutils.h"
#include "desktop.h"
#ifdef Q_OS_WIN
#include "appwindow_win.h"
#endif

#include <QApplication>
#include <QEventLoop>
#include <QIcon>
#include <QMessageBox>
#include <QRegularExpression>
#include <QThread>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

TApplication application;

constexpr int kStartupErrorExitCode = 217;

// Qt tells of a display it cannot open in several lines and then aborts, leaving a core dump;
// an operator is better served by one line and a plain exit. So while Qt comes up its messages
// are held back: if it fails, the platform's own words name the reason; if it does not, they
// all go out as they would have, each with its category.
QtMessageHandler previousHandler = nullptr;
struct THeldMessage {
    QtMsgType type;
    QByteArray category;
    QByteArray file;
    QByteArray function;
    int line;
    QString text;

    QMessageLogContext Context() const
    {
        return QMessageLogContext(file.isNull() ? nullptr : file.constData(), line,
                                  function.isNull() ? nullptr : function.constData(),
                                  category.isNull() ? nullptr : category.constData());
    }
};
std::vector<THeldMessage> heldMessages;

// The platform plugins and Qt's loader of them speak in qt.qpa and its subcategories.
bool FromThePlatform(const THeldMessage &message)
{
    return message.category == "qt.qpa" || message.category.startsWith("qt.qpa.");
}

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
        heldMessages.push_back({type, QByteArray(context.category), QByteArray(context.file),
                                QByteArray(context.function), context.line, text});
        return;
    }
    // The fatal message itself only says that no platform could be brought up; the platform
    // said why first (qt.qpa.xcb: could not connect to display :87, or the loader's hint about
    // a library its plugin needs). Qt's texts may end in a blank or run over several lines.
    const auto reason = std::find_if(heldMessages.begin(), heldMessages.end(), FromThePlatform);
    std::fprintf(stderr, "%s: cannot start the windowing system: %s\n",
                 qPrintable(QCoreApplication::applicationName()),
                 qPrintable((reason == heldMessages.end() ? text : reason->text).simplified()));
    std::fflush(stderr);
    // What else Qt warned of may be why (a setting it rejected); the platform's further lines
    // only repeat that it failed.
    if (previousHandler) {
        for (const THeldMessage &message : heldMessages) {
            if (!FromThePlatform(message))
                previousHandler(message.type, message.Context(), message.text);
        }
    }
    // No atexit handlers and no static destructors: Qt is half up and its globals unsafe.
    std::_Exit(EXIT_FAILURE);
}

// Qt's Wayland plugin lets go of a window's surface as the window is hidden or destroyed; the
// compositor's word that the text input has left that surface may come after, and Qt, no longer
// knowing the surface, warns of a leave "for surface 0x0" (Qt 6.8, now and then as the program
// ends). Nothing is wrong and nothing is lost: an operator would take it for a fault. A leave
// for a surface Qt does know still shows.
bool LeaveOfAGoneSurface(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    return type == QtWarningMsg && qstrcmp(context.category, "qt.qpa.wayland.textinput") == 0
        && text.contains(QLatin1String("Got leave event for surface 0x0 "));
}

// The windowing system's plugin ends the process with exit() from inside the event loop when its
// display connection breaks, after a warning that says so. Said by the program, that warning is
// the one line the operator gets; everything else goes out as it comes.
void RunningMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type != QtDebugMsg && type != QtInfoMsg && DisplayConnectionLost())
        EndForLostDisplay(text);
    if (LeaveOfAGoneSurface(type, context, text)
        || FromScreenReaderConversation(type, context, text))
        return;
    previousHandler(type, context, text);
}

// Of a list of platforms, the ones before the one that came up failed, each after saying why in
// its own category (qt.qpa.xcb: could not connect to display :87) and Qt's loader after it
// (qt.qpa.plugin: Could not load the Qt platform plugin "xcb" ...).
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

// A platform that failed before the one that came up is news only when something answered: a
// DISPLAY left from an earlier X session, or one the compositor serves no XWayland on, is what
// the fallback is for. An X server that refused the program, or an xcb plugin that would not
// load, leaves it without its designed places, and the operator is told why in one line.
void ReleaseStartupMessages(const QByteArray &platforms)
{
    qInstallMessageHandler(RunningMessageHandler);
    QString failed;
    for (const THeldMessage &message : heldMessages) {
        if (!FromAFailedPlatform(message, platforms))
            qt_message_output(message.type, message.Context(), message.text);
        else if (failed.isEmpty())
            failed = message.text.simplified();
    }
    heldMessages.clear();
    if (!failed.isEmpty() && XServerAnswers()) {
        std::fprintf(stderr, "%s: cannot use X11, running on %s instead: %s\n",
                     qPrintable(QCoreApplication::applicationName()),
                     qPrintable(QGuiApplication::platformName() == QLatin1String("wayland")
                                    ? QStringLiteral("Wayland")
                                    : QGuiApplication::platformName()),
                     qPrintable(failed));
        std::fflush(stderr);
    }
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
        QCoreApplication::setApplicationName(ProgramName(m_programPath));
        QGuiApplication::setDesktopFileName(QStringLiteral("rv93"));
        // The layouts' pixels are the desktop's device-independent pixels: the desktop's scale
        // (Xft.dpi, Qt's scale factors) stretches places, sizes and text together, as Windows
        // stretches a program that is not DPI-aware. And by the exact factor, as Windows does:
        // rounded, 125 % would keep 96-dpi windows and 175 % would grow them to 200 %. A
        // rounding the user chose (QT_SCALE_FACTOR_ROUNDING_POLICY) stands.
        QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
            Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
        PrepareAccessibility();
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
    InstallAccessibility();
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
        // Where the compositor activates windows in the order they appear, the main window
        // appears after the logs.
        WhenShownWindowsAreDrawn(main, [main] {
            main->show();
            main->raise();
            main->activateWindow();
        });
    }
    QApplication::exec();
    // Terminate only asks the loop to return: what was queued by then, and what arrives while
    // that is handled, is still dispatched while every window exists. Whether a pass handled
    // anything is seen by the events themselves: Windows' event dispatcher reports only the
    // system's messages it handled, not the events the program posted (a tick's own posted
    // event was left to be dropped with its window).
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
    // Qt 6.4's Wayland plugin can hang as it disconnects: its event thread waits for a read that
    // the main thread, waiting for that thread to end, never makes (seen in a few of a hundred
    // closes on a busy machine; the windows gone, the process stayed). Qt is not taken down:
    // once the windows are destroyed, the end of the process takes the rest.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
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
