// The program's windows as Windows itself sees them, read with the Windows API from inside the
// process: owners, styles, titles, z-order, visibility, DPI awareness, the regional settings'
// change message, and the resources of the executable. The application comes up through the
// program's own start-up (TApplication::Initialize), not through a test application.

#include "appwindow_win.h"
#include "rv93fixture.h"
#include "sysutils.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <windows.h>

#include <algorithm>
#include <functional>
#include <optional>

namespace {

HWND HandleOf(QWidget *widget) { return reinterpret_cast<HWND>(widget->winId()); }
HWND ApplicationHandle() { return static_cast<HWND>(ApplicationWindow::Handle()); }

QString TitleOf(HWND hwnd)
{
    wchar_t text[256] = {};
    GetWindowTextW(hwnd, text, int(std::size(text)));
    return QString::fromWCharArray(text);
}

// Whether `upper` comes before `lower` in Windows' z-order of top-level windows.
bool Above(HWND upper, HWND lower)
{
    for (HWND hwnd = GetWindow(upper, GW_HWNDNEXT); hwnd; hwnd = GetWindow(hwnd, GW_HWNDNEXT))
        if (hwnd == lower)
            return true;
    return false;
}

// The frame's place and the client area's size, as the layouts give them. The frame as Qt
// places it: under Wine the window manager draws it, and Windows' own window rectangle is wider
// by a border that nobody sees.
QRect DesignedPlace(HWND hwnd)
{
    RECT client{};
    GetClientRect(hwnd, &client);
    const QWidget *widget = QWidget::find(WId(hwnd));
    if (!widget)
        return {};
    return QRect(widget->frameGeometry().topLeft(), QSize(int(client.right), int(client.bottom)));
}

// Runs `during` inside Application->Run's event loop, then closes the main window, which ends
// the loop; QtTest's checks inside it record their failure and return early.
void WhileRunning(const std::function<void()> &during)
{
    QTimer::singleShot(0, qApp, [during] {
        during();
        if (RV93f1)
            RV93f1->close();
    });
    Application->Run();
}

bool UnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version"); }

// Wine's major version ("8.0" gives 8); 0 outside Wine.
int WineMajorVersion()
{
    using GetVersion = const char *(CDECL *)();
    const auto get = reinterpret_cast<GetVersion>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version"));
    return get ? QByteArray(get()).split('.').value(0).toInt() : 0;
}

// Windows' own rectangles of a window, in screen coordinates: the window rectangle and where
// its client area is.
struct TWindowRects {
    QRect window, client;
};
TWindowRects RectsOf(HWND hwnd)
{
    RECT window{}, client{};
    GetWindowRect(hwnd, &window);
    GetClientRect(hwnd, &client);
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    return {QRect(QPoint(window.left, window.top), QPoint(window.right - 1, window.bottom - 1)),
            QRect(QPoint(origin.x, origin.y), QSize(client.right, client.bottom))};
}

// Where the program, built beside this test, is found.
QString programDirectory;

// How often a window of the title `watched` is shown and activated, from now until the counter
// goes. By title, not by handle: a window destroyed and made again (the native window of a
// widget shown after it was destroyed) is the same window to the operator. Every message a
// window procedure of this thread gets passes the hook first.
class TShowAndActivateCounter {
public:
    explicit TShowAndActivateCounter(const QString &watched)
    {
        s_watched = watched;
        s_shown = s_hidden = s_activated = 0;
        m_hook = SetWindowsHookExW(WH_CALLWNDPROC, Hook, nullptr, GetCurrentThreadId());
    }
    ~TShowAndActivateCounter() { UnhookWindowsHookEx(m_hook); }
    bool Hooked() const { return m_hook != nullptr; }
    int Shown() const { return s_shown; }
    int Hidden() const { return s_hidden; }
    int Activated() const { return s_activated; }

private:
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam)
    {
        const auto *message = reinterpret_cast<const CWPSTRUCT *>(lParam);
        if (code == HC_ACTION
            && (message->message == WM_SHOWWINDOW || message->message == WM_ACTIVATE)
            && TitleOf(message->hwnd) == s_watched) {
            if (message->message == WM_SHOWWINDOW)
                ++(message->wParam ? s_shown : s_hidden);
            else if (LOWORD(message->wParam) != WA_INACTIVE)
                ++s_activated;
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    static inline QString s_watched;
    static inline int s_shown = 0, s_hidden = 0, s_activated = 0;
    HHOOK m_hook = nullptr;
};

} // namespace

// One start-up per process, as in the program: Qt comes up once, the windows are created once,
// and the event loop runs once and ends with them. So the cases run in this order, each on
// what the one before left.
class tst_WinApp : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void notDpiAware();
    void windowsBelongToTheApplicationWindow();
    void regionalSettingsChange();
    void systemColorsChange();
    void whileRunning();
    void closingShowsNothingAgain_data();
    void closingShowsNothingAgain();
    void executableResources();
};

void tst_WinApp::notDpiAware()
{
    // Looked up at run time: the calls are newer than the headers' default Windows version.
    using GetContext = DPI_AWARENESS_CONTEXT(WINAPI *)();
    using GetAwareness = DPI_AWARENESS(WINAPI *)(DPI_AWARENESS_CONTEXT);
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    const auto getContext =
        reinterpret_cast<GetContext>(GetProcAddress(user32, "GetThreadDpiAwarenessContext"));
    const auto getAwareness = reinterpret_cast<GetAwareness>(
        GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext"));
    QVERIFY(getContext && getAwareness);
    // Wine 8 makes every process aware of each monitor's resolution and refuses to change that
    // (SetProcessDpiAwarenessContext fails even first thing in main); Wine 10 keeps the
    // process unaware, as Windows does.
    if (UnderWine() && WineMajorVersion() < 10)
        QEXPECT_FAIL("", "Wine 8's processes are always per-monitor DPI-aware", Continue);
    QCOMPARE(int(getAwareness(getContext())), int(DPI_AWARENESS_UNAWARE));
}

void tst_WinApp::windowsBelongToTheApplicationWindow()
{
    SetNowFunction([] { return QDateTime(QDate(2012, 12, 21), QTime(14, 5, 9)); });
    RequireDerivedFormResource = true;
    Application->CreateForm(RV93f1);
    Application->CreateForm(RV93fWarnings);
    Application->CreateForm(RV93fAlarms);

    const HWND app = ApplicationHandle();
    QVERIFY(app);
    const HWND monitor = HandleOf(RV93f1);
    const HWND warnings = HandleOf(RV93fWarnings);
    const HWND alarms = HandleOf(RV93fAlarms);

    // The entry: an unowned window titled with the program's file name, bearing the icon,
    // and of no size.
    QCOMPARE(GetWindow(app, GW_OWNER), HWND(nullptr));
    QCOMPARE(TitleOf(app), QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
    const LONG_PTR appExStyle = GetWindowLongPtrW(app, GWL_EXSTYLE);
    QVERIFY(appExStyle & WS_EX_APPWINDOW);
    QVERIFY(!(appExStyle & WS_EX_TOOLWINDOW));
    QVERIFY(SendMessageW(app, WM_GETICON, ICON_BIG, 0));
    QVERIFY(SendMessageW(app, WM_GETICON, ICON_SMALL, 0));
    RECT appRect{};
    GetWindowRect(app, &appRect);
    QCOMPARE(appRect.right - appRect.left, 0);
    QCOMPARE(appRect.bottom - appRect.top, 0);

    // Every window belongs to it and has no entry of its own.
    const struct {
        HWND hwnd;
        const char *title;
        QRect place;
    } windows[] = {{monitor, "RV93f1", {286, 107, 236, 109}},
                   {warnings, "RV93fWarnings", {540, 40, 349, 110}},
                   {alarms, "RV93fAlarms", {514, 204, 412, 158}}};
    for (const auto &window : windows) {
        QCOMPARE(GetWindow(window.hwnd, GW_OWNER), app);
        QCOMPARE(TitleOf(window.hwnd), QString::fromLatin1(window.title));
        const LONG_PTR exStyle = GetWindowLongPtrW(window.hwnd, GWL_EXSTYLE);
        QVERIFY2(!(exStyle & WS_EX_APPWINDOW), window.title);
        QVERIFY2(!(exStyle & WS_EX_TOOLWINDOW), window.title);
        QCOMPARE(DesignedPlace(window.hwnd), window.place);
        // Windows' own rectangles: the frame's top at the designed top, the title bar and
        // borders of Windows' metrics for the window's style (AdjustWindowRectEx) between
        // it and the client area, of the designed size. Only the sizing border left and right,
        // which Windows 10 draws invisible, is outside the place Qt gives the frame.
        const TWindowRects rects = RectsOf(window.hwnd);
        RECT margins{};
        QVERIFY(AdjustWindowRectEx(&margins, DWORD(GetWindowLongPtrW(window.hwnd, GWL_STYLE)),
                                   FALSE, DWORD(exStyle)));
        QCOMPARE(rects.window.top(), window.place.top());
        QCOMPARE(rects.client.size(), window.place.size());
        QCOMPARE(rects.client.topLeft() - rects.window.topLeft(),
                 QPoint(-margins.left, -margins.top));
        QVERIFY2(rects.window.left() <= window.place.left()
                     && window.place.left() <= rects.client.left(),
                 window.title);
        // Under Wine the window manager draws the frame, and Qt takes all of Windows' border for
        // invisible: the client area's left is the designed left.
        if (UnderWine())
            QCOMPARE(rects.client.left(), window.place.left());
        qInfo("%s: window rectangle at %d,%d, client area at %d,%d (title bar and border %d px)",
              window.title, rects.window.left(), rects.window.top(), rects.client.left(),
              rects.client.top(), int(-margins.top));
    }

    // While only the logs are on screen there is no entry; it comes with the monitor.
    QVERIFY(IsWindowVisible(warnings));
    QVERIFY(IsWindowVisible(alarms));
    QVERIFY(!IsWindowVisible(monitor));
    QVERIFY(!IsWindowVisible(app));
}

void tst_WinApp::regionalSettingsChange()
{
    QVERIFY(RV93f1);
    // SetLocaleInfoW writes the user's own setting, not one of this process: on Windows a test
    // that crashed or timed out in between would leave the user's date format changed. Wine's
    // prefix is the test's own.
    if (!UnderWine() && qgetenv("RV93_WINAPP_CHANGE_USER_SETTINGS") != "1")
        QSKIP("changes the user's short date format for a moment; "
              "RV93_WINAPP_CHANGE_USER_SETTINGS=1 runs it");
    const HWND monitor = HandleOf(RV93f1);
    // Wine keeps the regional settings per process, so the change is made in this one; on
    // Windows any process may make it and broadcast the message.
    wchar_t saved[80] = {};
    QVERIFY(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, saved, int(std::size(saved))));
    const TFormatSettings before = FormatSettings();
    QCOMPARE(before, TFormatSettings::FromSystem());
    const auto restore = qScopeGuard([&] {
        SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, saved);
        SendMessageW(monitor, WM_SETTINGCHANGE, 0, LPARAM(L"intl"));
        RV93f1->ScrollBar1->SetPosition(0);
        RV93fAlarms->Memo1->Lines()->Clear();
        RV93f1->buAckAlarm->click();
    });
    const QString pattern = QStringLiteral("yyyy-MM-dd");
    QVERIFY(QString::fromWCharArray(saved) != pattern);
    QVERIFY(SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE,
                           reinterpret_cast<const wchar_t *>(pattern.utf16())));

    // Another setting's change message leaves the settings in force as they were.
    TRV93Fixture::TickAt(100);
    SendMessageW(monitor, WM_SETTINGCHANGE, 0, LPARAM(L"Environment"));
    TRV93Fixture::TickAt(100);
    QCOMPARE(FormatSettings(), before);
    // The regional settings' one brings the new pattern to the next line.
    SendMessageW(monitor, WM_SETTINGCHANGE, 0, LPARAM(L"intl"));
    TRV93Fixture::TickAt(100);

    const QStringList lines = TRV93Fixture::LinesOf(TRV93Fixture::Alarms());
    QCOMPARE(lines.size(), 3);
    const QString oldText = DateTimeToStr(QDateTime(QDate(2012, 12, 21), QTime(14, 5, 9)), before);
    QCOMPARE(lines[0], QStringLiteral("1: Alarm seen at %1 Scrollbar Position: 100").arg(oldText));
    QCOMPARE(lines[1], QStringLiteral("2: Alarm seen at %1 Scrollbar Position: 100").arg(oldText));
    // Only the date changed: the time is written as before.
    const QString time = oldText.section(u' ', 1);
    QVERIFY(!time.isEmpty());
    QCOMPARE(lines[2],
             QStringLiteral("3: Alarm seen at 2012-12-21 %1 Scrollbar Position: 100").arg(time));
}

void tst_WinApp::systemColorsChange()
{
    // High contrast switched on while the program runs: new system colours, then the message
    // that tells the windows of them. An alarm flashes, the warnings log is acknowledged.
    QVERIFY(RV93f1);
    TMemo &warnings = TRV93Fixture::Warnings();
    TMemo &alarms = TRV93Fixture::Alarms();
    const auto clear = qScopeGuard([] {
        RV93f1->ScrollBar1->SetPosition(0);
        for (TMemo *memo : {&TRV93Fixture::Warnings(), &TRV93Fixture::Alarms()})
            memo->Lines()->Clear();
        RV93f1->buAckAlarm->click();
        RV93f1->buAckWarn->click();
    });
    TRV93Fixture::TickAt(100);
    RV93f1->buAckWarn->click();
    QCOMPARE(alarms.Color(), clRed);
    QCOMPARE(warnings.FontColor(), clWindowText);

    const int elements[] = {COLOR_WINDOW, COLOR_WINDOWTEXT};
    const COLORREF saved[] = {GetSysColor(COLOR_WINDOW), GetSysColor(COLOR_WINDOWTEXT)};
    const COLORREF highContrast[] = {RGB(0, 0, 0), RGB(255, 255, 255)};
    const auto setSysColors = [&](const COLORREF *colours) {
        if (!SetSysColors(int(std::size(elements)), elements, colours))
            return false;
        SendMessageW(HandleOf(RV93fAlarms), WM_SYSCOLORCHANGE, 0, 0);
        return true;
    };
    const auto restore = qScopeGuard([&] { setSysColors(saved); });
    QVERIFY(setSysColors(highContrast));

    const QColor black(0, 0, 0), white(255, 255, 255);
    const auto text = [](TMemo &memo) { return memo.viewport()->palette().color(QPalette::Text); };
    const auto base = [](TMemo &memo) { return memo.viewport()->palette().color(QPalette::Base); };
    // At once, not at the next tick: the flashing log's text in the new window colour, the
    // acknowledged one white on black, its scroll bar in the new colours too.
    QVERIFY2(QTest::qWaitFor([&] { return text(alarms) == black; }),
             qPrintable(text(alarms).name()));
    QCOMPARE(base(alarms), QColor(255, 0, 0));
    QCOMPARE(base(warnings), black);
    QCOMPARE(text(warnings), white);
    QCOMPARE(warnings.verticalScrollBar()->palette().color(QPalette::Base), black);
    // The flashing goes on in phase: the next step is the window colour with red text.
    TRV93Fixture::TickAt(0);
    QCOMPARE(alarms.Color(), clWindow);
    QCOMPARE(base(alarms), black);
    QCOMPARE(text(alarms), QColor(255, 0, 0));

    // And back.
    QVERIFY(setSysColors(saved));
    const QColor window(GetRValue(saved[0]), GetGValue(saved[0]), GetBValue(saved[0]));
    QVERIFY(QTest::qWaitFor([&] { return base(alarms) == window; }));
    QCOMPARE(base(warnings), window);
}

void tst_WinApp::whileRunning()
{
    QVERIFY(RV93f1);
    const HWND app = ApplicationHandle();
    const HWND monitor = HandleOf(RV93f1);
    const HWND warnings = HandleOf(RV93fWarnings);
    const HWND alarms = HandleOf(RV93fAlarms);
    bool ran = false;
    WhileRunning([&] {
        // Run shows the monitor in front, with the entry, the focus on the scroll bar.
        QVERIFY(QTest::qWaitFor([&] { return GetForegroundWindow() == monitor; }));
        QVERIFY(IsWindowVisible(app));
        QVERIFY(!IsIconic(app));
        QVERIFY(QTest::qWaitFor([] { return RV93f1->ScrollBar1->hasFocus(); }));
        QVERIFY(Above(monitor, alarms));
        QVERIFY(Above(monitor, warnings));

        // Owned windows stay above their owner, so logs owned by the monitor would always
        // cover it; owned by the application window, the logs and the monitor take turns.
        RV93fAlarms->raise();
        RV93fAlarms->activateWindow();
        QVERIFY(QTest::qWaitFor([&] { return Above(alarms, monitor); }));
        RV93f1->raise();
        RV93f1->activateWindow();
        QVERIFY(QTest::qWaitFor([&] { return Above(monitor, alarms); }));

        // Activating the entry brings the monitor to the front.
        RV93fWarnings->raise();
        RV93fWarnings->activateWindow();
        QVERIFY(QTest::qWaitFor([&] { return GetForegroundWindow() == warnings; }));
        // As the task bar does.
        SetForegroundWindow(app);
        QVERIFY(QTest::qWaitFor([&] { return GetForegroundWindow() == monitor; }));
        QVERIFY(Above(monitor, warnings));

        // Minimising the monitor (its minimise button sends this) minimises the application to
        // its entry and hides the windows; a log the operator closed stays closed.
        RV93fWarnings->close();
        SendMessageW(monitor, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        QVERIFY(QTest::qWaitFor([&] { return IsIconic(app) != FALSE; }));
        QVERIFY(IsWindowVisible(app));
        QVERIFY(!IsWindowVisible(monitor));
        QVERIFY(!IsWindowVisible(alarms));
        QVERIFY(RV93f1->Timer1->TimerId() != 0);

        // Restoring the entry brings them back, the monitor in front.
        SendMessageW(app, WM_SYSCOMMAND, SC_RESTORE, 0);
        QVERIFY(QTest::qWaitFor([&] { return !IsIconic(app) && IsWindowVisible(monitor); }));
        QVERIFY(IsWindowVisible(alarms));
        QVERIFY(!IsWindowVisible(warnings));
        QVERIFY2(QTest::qWaitFor([&] { return GetForegroundWindow() == monitor; }),
                 qPrintable(QStringLiteral("in front: \"%1\"").arg(TitleOf(GetForegroundWindow()))));
        QVERIFY(!IsIconic(monitor));
        QVERIFY(!(RV93f1->windowState() & Qt::WindowMinimized));
        QVERIFY(Above(monitor, alarms));
        ran = true;
    });
    QVERIFY(ran);
    // Run destroyed the windows with the loop's end.
    QCOMPARE(RV93f1, nullptr);
    QVERIFY(!IsWindow(monitor));
    QVERIFY(!IsWindow(app));
}

// Hiding the active monitor hands the activation on to the next window in Windows' z-order,
// which may be the application window: once the program is ending, that must not bring the
// monitor back. Each row is a start-up of its own, after the one above has ended.
void tst_WinApp::closingShowsNothingAgain_data()
{
    QTest::addColumn<bool>("logsOpen");
    QTest::newRow("both logs closed") << false;
    QTest::newRow("both logs open") << true;
}

void tst_WinApp::closingShowsNothingAgain()
{
    QFETCH(bool, logsOpen);
    QVERIFY(!RV93f1);
    Application->Initialize();
    Application->CreateForm(RV93f1);
    Application->CreateForm(RV93fWarnings);
    Application->CreateForm(RV93fAlarms);
    const HWND monitor = HandleOf(RV93f1);
    std::optional<TShowAndActivateCounter> counter;
    bool ready = false;
    QTimer::singleShot(0, qApp, [&] {
        // The close comes whatever the preparation found: Run must end.
        const auto close = qScopeGuard([&] {
            counter.emplace(QStringLiteral("RV93f1"));
            // As the close button of the frame does.
            SendMessageW(monitor, WM_CLOSE, 0, 0);
        });
        if (!logsOpen) {
            RV93fWarnings->close();
            RV93fAlarms->close();
        }
        QVERIFY(QTest::qWaitFor([&] { return GetForegroundWindow() == monitor; }));
        QCOMPARE(bool(IsWindowVisible(HandleOf(RV93fWarnings))), logsOpen);
        QCOMPARE(bool(IsWindowVisible(HandleOf(RV93fAlarms))), logsOpen);
        ready = true;
    });
    Application->Run();
    QVERIFY(ready);
    QVERIFY(counter && counter->Hooked());
    QCOMPARE(RV93f1, nullptr);
    // The close hid it; nothing showed or activated it again before it was destroyed.
    QCOMPARE(counter->Shown(), 0);
    QCOMPARE(counter->Activated(), 0);
    QCOMPARE(counter->Hidden(), 1);
}

void tst_WinApp::executableResources()
{
    QString path = qEnvironmentVariable("RV93_EXE");
    if (path.isEmpty())
        path = programDirectory + QStringLiteral("/RV93.exe");
    path = QFileInfo(path).absoluteFilePath();
    QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    const HMODULE exe = LoadLibraryExW(reinterpret_cast<const wchar_t *>(path.utf16()), nullptr,
                                       LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    QVERIFY(exe);
    const auto unload = qScopeGuard([exe] { FreeLibrary(exe); });
    const auto resource = [exe](LPCWSTR type, int id) {
        const HRSRC found = FindResourceW(exe, MAKEINTRESOURCEW(id), type);
        if (!found)
            return QByteArray();
        return QByteArray(static_cast<const char *>(LockResource(LoadResource(exe, found))),
                          qsizetype(SizeofResource(exe, found)));
    };
    const auto countOf = [exe](LPCWSTR type) {
        int count = 0;
        EnumResourceNamesW(exe, type, [](HMODULE, LPCWSTR, LPWSTR, LONG_PTR counter) -> BOOL {
            ++*reinterpret_cast<int *>(counter);
            return TRUE;
        }, LONG_PTR(&count));
        return count;
    };

    // Icon group 1: six sizes, 32 bits each (a width of 0 stands for 256).
#pragma pack(push, 2)
    struct TGroupHeader {
        WORD reserved, type, count;
    };
    struct TGroupEntry {
        BYTE width, height, colours, reserved;
        WORD planes, bitCount;
        DWORD bytes;
        WORD id;
    };
#pragma pack(pop)
    const QByteArray group = resource(RT_GROUP_ICON, 1);
    QVERIFY(group.size() >= int(sizeof(TGroupHeader)));
    const auto *header = reinterpret_cast<const TGroupHeader *>(group.constData());
    QCOMPARE(int(header->type), 1);
    QCOMPARE(int(header->count), 6);
    QCOMPARE(group.size(), int(sizeof(TGroupHeader) + 6 * sizeof(TGroupEntry)));
    QList<int> sizes;
    const auto *entries = reinterpret_cast<const TGroupEntry *>(header + 1);
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(int(entries[i].width), int(entries[i].height));
        QCOMPARE(int(entries[i].bitCount), 32);
        sizes << (entries[i].width == 0 ? 256 : entries[i].width);
    }
    std::sort(sizes.begin(), sizes.end());
    QCOMPARE(sizes, QList<int>({16, 32, 48, 64, 128, 256}));
    QCOMPARE(countOf(RT_GROUP_ICON), 1);

    // Manifest 1, the only one: common controls 6, the invoker's rights, nothing about DPI.
    QCOMPARE(countOf(RT_MANIFEST), 1);
    const QByteArray manifest = resource(RT_MANIFEST, 1);
    QVERIFY(manifest.contains("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""));
    QVERIFY(manifest.contains("level=\"asInvoker\""));
    QVERIFY(!manifest.contains("requireAdministrator") && !manifest.contains("highestAvailable"));
    QVERIFY(!manifest.toLower().contains("dpiaware"));

    // No version information.
    QCOMPARE(countOf(RT_VERSION), 0);
}

int main(int argc, char *argv[])
{
    // The program's own start-up brings up Qt, with its platform options; the test's own
    // arguments go to QtTest only.
    Application->SetProgramPath(argv[0]);
    Application->SetIconResource(QStringLiteral(":/icons/rv93-%1.png"));
    Application->Initialize();
    programDirectory = QCoreApplication::applicationDirPath();
    tst_WinApp test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_winapp.moc"
