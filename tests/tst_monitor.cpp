/*
 * Drives a monitor made of a main form and two log windows, and checks the lines it writes, the
 * colours it flashes and the order in which it does so. Nearly all tests skip the event loop: they
 * set the scroll bar, deliver a tick through the fixture and read the two memos straight
 * afterwards. A single test runs the real loop, to see how the end of the program treats events
 * still queued. The windows are reached through global pointers that belong to the fixture's
 * lifetime, so a new fixture stands behind every test and every data row.
 */
#include "rv93fixture.h"

#include <QPalette>
#include <QSignalSpy>
#include <QTest>

#include <QTextCursor>
#include <QWindow>

#include <memory>

// The limit check, the event lines and the flashing, driven tick by tick.
class tst_Monitor : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QTest calls this before each test function and again before each data row, so line counters
    // start at 1 and both logs start in clDefault in each case.
    void init() { m_fixture = std::make_unique<TRV93Fixture>(); }
    void cleanup() { m_fixture.reset(); }

    void limitCheck_data();
    void limitCheck();
    void countersAreSeparateAndKeepGrowing();
    void valueSampledOncePerTick();
    void flashSequence_data();
    void flashSequence();
    void warningsLogChangesFirstWithinATick();
    void hiddenLogKeepsRecordingAndFlashing();
    void logsOpenEmptyAndNothingRunsBeforeTheLoop();
    void eventsPendingAtTheEndAreHandledWithBothLogs();
    void tabLeavesALogAsItWas_data();
    void tabLeavesALogAsItWas();

private:
    std::unique_ptr<TRV93Fixture> m_fixture;
};

void tst_Monitor::limitCheck_data()
{
    // An empty list in a column means that log must stay empty, so each row also says which log
    // must not react.
    QTest::addColumn<int>("position");
    QTest::addColumn<QStringList>("warnings");
    QTest::addColumn<QStringList>("alarms");

    // The clock text is the fixture's kTime, which lets the rows spell out whole lines. The "1"
    // put before it is the first number of a new log.
    const QString at = QLatin1StringView(": Warning seen at ") + TRV93Fixture::kTime;
    const QString alarmAt = QLatin1StringView(": Alarm seen at ") + TRV93Fixture::kTime;
    // The rows sit on both sides of each limit: 30 is the last silent value, 31 the first warning,
    // 60 the last warning and 61 the first alarm. An alarm replaces the warning, it does not come
    // on top of it.
    QTest::newRow("0 raises nothing") << 0 << QStringList() << QStringList();
    QTest::newRow("30 raises nothing") << 30 << QStringList() << QStringList();
    QTest::newRow("31 raises a warning")
        << 31 << QStringList{"1" + at + " Scrollbar Position: 31"} << QStringList();
    QTest::newRow("60 raises a warning")
        << 60 << QStringList{"1" + at + " Scrollbar Position: 60"} << QStringList();
    QTest::newRow("61 raises an alarm and no warning")
        << 61 << QStringList() << QStringList{"1" + alarmAt + " Scrollbar Position: 61"};
    QTest::newRow("75 raises an alarm and no warning")
        << 75 << QStringList() << QStringList{"1" + alarmAt + " Scrollbar Position: 75"};
    QTest::newRow("100 raises an alarm and no warning")
        << 100 << QStringList() << QStringList{"1" + alarmAt + " Scrollbar Position: 100"};
}

void tst_Monitor::limitCheck()
{
    QFETCH(int, position);
    QFETCH(QStringList, warnings);
    QFETCH(QStringList, alarms);

    TRV93Fixture::TickAt(position);
    QCOMPARE(TRV93Fixture::LinesOf(TRV93Fixture::Warnings()), warnings);
    QCOMPARE(TRV93Fixture::LinesOf(TRV93Fixture::Alarms()), alarms);
    // A value that raised a line is set back to 0 by the same tick, while a silent one stays where
    // it was: 31 ends at 0, 30 stays at 30.
    const bool raised = !warnings.isEmpty() || !alarms.isEmpty();
    QCOMPARE(RV93f1->ScrollBar1->Position(), raised ? 0 : position);

    // The reset value raises nothing more until the operator moves it again.
    TRV93Fixture::Tick();
    // In the silent rows the scroll bar has not been reset, so these two ticks sample 30 again and
    // must stay silent on it as well.
    TRV93Fixture::Tick();
    QCOMPARE(TRV93Fixture::LinesOf(TRV93Fixture::Warnings()), warnings);
    QCOMPARE(TRV93Fixture::LinesOf(TRV93Fixture::Alarms()), alarms);
}

void tst_Monitor::countersAreSeparateAndKeepGrowing()
{
    // Each position has to be set anew, because the tick before it put the scroll bar back to 0.
    for (int position : {31, 45, 60})
        TRV93Fixture::TickAt(position);
    // The alarm falls between the third and the fourth warning. With one shared counter it would
    // be number 4 and the next warning number 5; the lists below want 1 and 4.
    TRV93Fixture::TickAt(99);
    // Acknowledging resets no counter.
    RV93f1->buAckWarn->click();
    TRV93Fixture::TickAt(50);

    const QString at = QString::fromLatin1(TRV93Fixture::kTime);
    QCOMPARE(TRV93Fixture::LinesOf(TRV93Fixture::Warnings()),
             (QStringList{"1: Warning seen at " + at + " Scrollbar Position: 31",
                          "2: Warning seen at " + at + " Scrollbar Position: 45",
                          "3: Warning seen at " + at + " Scrollbar Position: 60",
                          "4: Warning seen at " + at + " Scrollbar Position: 50"}));
    QCOMPARE(TRV93Fixture::LinesOf(TRV93Fixture::Alarms()),
             QStringList{"1: Alarm seen at " + at + " Scrollbar Position: 99"});
    // Every line ends with its own line break: the text ends on an empty line.
    QVERIFY(TRV93Fixture::Warnings().toPlainText().endsWith(QLatin1StringView("50\n")));
}

void tst_Monitor::valueSampledOncePerTick()
{
    // A value that crosses a limit and comes back between two ticks raises nothing.
    RV93f1->ScrollBar1->SetPosition(80);
    // This overwrites the 80 before any tick has looked at it, so the tick below samples 20.
    RV93f1->ScrollBar1->SetPosition(20);
    TRV93Fixture::Tick();
    QCOMPARE(TRV93Fixture::Alarms().Lines()->Count(), 0);
    QCOMPARE(TRV93Fixture::Warnings().Lines()->Count(), 0);
    // Nothing was raised, so the reset to 0 must not happen either.
    QCOMPARE(RV93f1->ScrollBar1->Position(), 20);
}

// One step of a flash script: a tick at a position, or a click on an acknowledge button.
struct TFlashStep {
    enum Kind { Tick, AckWarn, AckAlarm } kind;
    // Read for Tick steps alone; the acknowledge steps carry 0 as a filler.
    int position = 0;
    // The colours both logs must show once the step is done: background, then text, for each log.
    TColor warnBack, warnText, alarmBack, alarmText;
};
// QTest keeps column values in a QVariant, which needs the list type to be known to the meta-type
// system.
Q_DECLARE_METATYPE(QList<TFlashStep>)

void tst_Monitor::flashSequence_data()
{
    QTest::addColumn<QList<TFlashStep>>("steps");
    QTest::addColumn<int>("warningLines");
    QTest::addColumn<int>("alarmLines");

    // D marks a log that no event and no acknowledgement has touched yet. Once acknowledged, a log
    // shows clWindow with clWindowText and does not go back to D.
    constexpr TColor D = clDefault;
    using S = TFlashStep;
    QTest::newRow("the alarm's own tick shows red with text in the window colour")
        << QList<S>{{S::Tick, 75, D, D, clRed, clWindow},
                    {S::Tick, 0, D, D, clWindow, clRed},
                    {S::Tick, 0, D, D, clRed, clWindow}}
        << 0 << 1;
    QTest::newRow("a warning shows blue with yellow text, then swaps each tick")
        << QList<S>{{S::Tick, 42, clBlue, clYellow, D, D},
                    {S::Tick, 0, clYellow, clBlue, D, D},
                    {S::Tick, 0, clBlue, clYellow, D, D}}
        << 1 << 0;
    // The second 42 adds a line, hence two lines at the end, but its tick is also the swap that
    // was due: the log goes to yellow and not back to blue.
    QTest::newRow("a second warning while flashing does not restart the cycle")
        << QList<S>{{S::Tick, 42, clBlue, clYellow, D, D},
                    {S::Tick, 42, clYellow, clBlue, D, D},
                    {S::Tick, 0, clBlue, clYellow, D, D}}
        << 2 << 0;
    // The quiet tick after the click must leave the plain colours alone, which shows that the
    // flashing has stopped and not merely been painted over. The next 42 then begins at blue, not
    // at the yellow that would have followed.
    QTest::newRow("after an acknowledgement the next warning starts again at blue")
        << QList<S>{{S::Tick, 42, clBlue, clYellow, D, D},
                    {S::Tick, 0, clYellow, clBlue, D, D},
                    {S::AckWarn, 0, clWindow, clWindowText, D, D},
                    {S::Tick, 0, clWindow, clWindowText, D, D},
                    {S::Tick, 42, clBlue, clYellow, D, D}}
        << 2 << 0;
    QTest::newRow("after an acknowledgement the next alarm starts again at red")
        << QList<S>{{S::Tick, 70, D, D, clRed, clWindow},
                    {S::AckAlarm, 0, D, D, clWindow, clWindowText},
                    {S::Tick, 70, D, D, clRed, clWindow}}
        << 0 << 2;
    // The first click leaves the alarms log at D, so each button colours its own log and no other.
    // The tick that follows must not start any flashing.
    QTest::newRow("acknowledging with nothing pending only sets plain colours")
        << QList<S>{{S::AckWarn, 0, clWindow, clWindowText, D, D},
                    {S::AckAlarm, 0, clWindow, clWindowText, clWindow, clWindowText},
                    {S::Tick, 0, clWindow, clWindowText, clWindow, clWindowText}}
        << 0 << 0;
    // The alarm begins at red while the warnings log is in its yellow phase, so the two phases are
    // kept apart. Clicking a button is not a tick: AckAlarm leaves the warnings log at blue, and
    // the tick after it moves that log on to yellow.
    QTest::newRow("the two logs flash independently")
        << QList<S>{{S::Tick, 42, clBlue, clYellow, D, D},
                    {S::Tick, 75, clYellow, clBlue, clRed, clWindow},
                    {S::Tick, 0, clBlue, clYellow, clWindow, clRed},
                    {S::AckAlarm, 0, clBlue, clYellow, clWindow, clWindowText},
                    {S::Tick, 0, clYellow, clBlue, clWindow, clWindowText},
                    {S::AckWarn, 0, clWindow, clWindowText, clWindow, clWindowText}}
        << 1 << 1;
}

void tst_Monitor::flashSequence()
{
    QFETCH(QList<TFlashStep>, steps);
    QFETCH(int, warningLines);
    QFETCH(int, alarmLines);

    TMemo &warnings = TRV93Fixture::Warnings();
    TMemo &alarms = TRV93Fixture::Alarms();
    // Colours are compared after every step, the line counts once at the end.
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const TFlashStep &step = steps[i];
        switch (step.kind) {
        // A step at position 0 raises nothing, so what it shows is the flashing alone.
        case TFlashStep::Tick: TRV93Fixture::TickAt(step.position); break;
        case TFlashStep::AckWarn: RV93f1->buAckWarn->click(); break;
        case TFlashStep::AckAlarm: RV93f1->buAckAlarm->click(); break;
        }
        // The row name does not tell which step went wrong, so the message carries its number,
        // counted from 1.
        const QByteArray where = "after step " + QByteArray::number(i + 1);
        QVERIFY2(warnings.Color() == step.warnBack, where);
        QVERIFY2(warnings.FontColor() == step.warnText, where);
        QVERIFY2(alarms.Color() == step.alarmBack, where);
        QVERIFY2(alarms.FontColor() == step.alarmText, where);
    }
    QCOMPARE(warnings.Lines()->Count(), warningLines);
    QCOMPARE(alarms.Lines()->Count(), alarmLines);
}

// Records every colour change of the two logs in the order the widgets see them.
class TColorRecorder : public QObject {
public:
    // One entry per change, as log letter, background and text in hexadecimal: "W ff0000/ffff" is
    // the warnings log with clBlue behind clYellow.
    QStringList changes;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::PaletteChange) {
            // The cast holds because the recorder is installed on the two memos and on nothing
            // else.
            auto *memo = static_cast<TMemo *>(watched);
            changes << QStringLiteral("%1 %2/%3")
                           .arg(memo == &TRV93Fixture::Warnings() ? "W" : "A")
                           .arg(memo->Color(), 0, 16)
                           .arg(memo->FontColor(), 0, 16);
        }
        // Returning false passes the event on, so the memo still handles its own palette change.
        return false;
    }
};

void tst_Monitor::warningsLogChangesFirstWithinATick()
{
    // These two ticks run before the recorder is installed. They leave the warnings log at yellow
    // with blue text and the alarms log at red with window-coloured text, the start from which the
    // expected changes follow.
    TRV93Fixture::TickAt(42);
    TRV93Fixture::TickAt(75);
    TColorRecorder recorder;
    TRV93Fixture::Warnings().installEventFilter(&recorder);
    TRV93Fixture::Alarms().installEventFilter(&recorder);
    // Background and text are set one after the other, so each log passes through a state where
    // both are equal: yellow/blue becomes blue/blue, then blue/yellow. That gives two entries per
    // log and four in all.
    TRV93Fixture::Tick();
    // Background first, then text; warnings log, then alarms log.
    QCOMPARE(recorder.changes, (QStringList{"W ff0000/ff0000", "W ff0000/ffff",
                                            "A 80000005/80000005", "A 80000005/ff"}));
    // The alarms log already has the window colour as its background, so setting it again changes
    // no palette and sends no event. One entry for the text colour is all the click adds, after
    // the four skipped by mid(4).
    RV93f1->buAckAlarm->click();
    QCOMPARE(recorder.changes.mid(4), (QStringList{"A 80000005/80000008"}));
}

void tst_Monitor::hiddenLogKeepsRecordingAndFlashing()
{
    // Closing a log hides it and keeps the form and its memo alive, which the checks here rely on
    // when they go on reading the memo.
    RV93fWarnings->close();
    QVERIFY(RV93fWarnings->isHidden());
    QVERIFY(RV93fWarnings->Memo1);

    TRV93Fixture::TickAt(55);
    TRV93Fixture::TickAt(56);
    QCOMPARE(TRV93Fixture::Warnings().Lines()->Count(), 2);
    // Blue came with the tick at 55, and the tick at 56 swapped it to yellow, so the flashing goes
    // on unseen.
    QCOMPARE(TRV93Fixture::Warnings().Color(), clYellow);
    RV93f1->buAckWarn->click();
    QCOMPARE(TRV93Fixture::Warnings().Color(), clWindow);
    QCOMPARE(TRV93Fixture::Warnings().FontColor(), clWindowText);
    // Neither a new line nor an acknowledgement brings a closed log back on screen.
    QVERIFY(RV93fWarnings->isHidden());
}

void tst_Monitor::logsOpenEmptyAndNothingRunsBeforeTheLoop()
{
    for (TMemo *memo : {&TRV93Fixture::Warnings(), &TRV93Fixture::Alarms()}) {
        QVERIFY(memo->toPlainText().isEmpty());
        QCOMPARE(memo->Color(), clDefault);
        QCOMPARE(memo->FontColor(), clDefault);
    }
    // The logs show as they are created; the monitor waits for the event loop.
    QVERIFY(RV93fWarnings->isVisible());
    QVERIFY(RV93fAlarms->isVisible());
    QVERIFY(!RV93f1->isVisible());
    QCOMPARE(Application->MainForm(), RV93f1);
    // The timer is armed from creation on; its ticks come only from a running event loop.
    QVERIFY(RV93f1->Timer1->TimerId() != 0);
    QCOMPARE(RV93f1->Timer1->Interval(), 1000);

    // Creating the windows dispatches nothing: an event queued before them is still waiting
    // when all three exist, and so would be a tick that fell due meanwhile.
    m_fixture.reset();
    bool dispatched = false;
    // The queued call is bound to this object and writes to the local flag above. Being declared
    // after the flag, it is destroyed first, so an early return from a failed check drops the call
    // and leaves no dangling reference.
    QObject scope;
    QMetaObject::invokeMethod(
        &scope, [&dispatched] { dispatched = true; }, Qt::QueuedConnection);
    // The explicit reset above matters: assigning alone would build the new windows while the old
    // ones still existed.
    m_fixture = std::make_unique<TRV93Fixture>();
    QVERIFY2(!dispatched, "an event was dispatched while the windows were created");
    QVERIFY(RV93f1->Timer1->TimerId() != 0);
    // Delivers the waiting call without a running loop. This proves that it really was queued, so
    // the false seen before means "not yet dispatched" and not "never posted".
    QCoreApplication::sendPostedEvents();
    QVERIFY(dispatched);
}

void tst_Monitor::eventsPendingAtTheEndAreHandledWithBothLogs()
{
    // The monitor is closed once the loop runs. A tick is queued as the close is handled, and
    // that tick queues one more event: both are handled before the windows go, the tick as
    // usual, with both logs there.
    RV93f1->ScrollBar1->SetPosition(75);
    QStringList alarmsAtTheTick;
    bool logsAtTheTick = false;
    bool lateEventHandled = false;
    bool logsAtTheLateEvent = false;
    // What is still queued for it when the test ends goes with it, not to a later test.
    QObject scope;
    // Connected after the monitor's own handler, so it sees what the tick did.
    connect(RV93f1->Timer1, &TTimer::OnTimer, &scope, [&] {
        // The globals serve as the sign of life: they become null when the windows go, as the last
        // check of this test shows.
        logsAtTheTick = RV93fWarnings && RV93fAlarms;
        // The lines are copied here, while the memo exists; after the loop there is no memo left
        // to read.
        if (logsAtTheTick)
            alarmsAtTheTick = TRV93Fixture::LinesOf(TRV93Fixture::Alarms());
        // Queued from inside the tick, so it can run only after the tick is over, later still than
        // the close.
        QMetaObject::invokeMethod(
            &scope,
            [&] {
                lateEventHandled = true;
                logsAtTheLateEvent = RV93fWarnings && RV93fAlarms;
            },
            Qt::QueuedConnection);
    });
    // Queued and not called directly, so that the close happens inside the running loop.
    QMetaObject::invokeMethod(
        RV93f1,
        [] {
            RV93f1->close();
            // A hand-made timer event with the timer's own id acts as a tick without waiting out
            // the interval. The event queue takes ownership of it.
            QCoreApplication::postEvent(RV93f1->Timer1,
                                        new QTimerEvent(RV93f1->Timer1->TimerId()));
        },
        Qt::QueuedConnection);
    // Returns when the loop has ended. From here on the checks use the local copies, since the
    // windows are gone.
    Application->Run();

    QCOMPARE(alarmsAtTheTick, QStringList{QLatin1StringView("1: Alarm seen at ")
                                          + TRV93Fixture::kTime + " Scrollbar Position: 75"});
    QVERIFY(logsAtTheTick);
    QVERIFY(lateEventHandled);
    QVERIFY(logsAtTheLateEvent);
    // And then they went, as at every end.
    QVERIFY(!RV93f1 && !RV93fWarnings && !RV93fAlarms);
}

void tst_Monitor::tabLeavesALogAsItWas_data()
{
    QTest::addColumn<bool>("alarms");
    QTest::addColumn<bool>("selectAll");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    // As X11 reports them: Shift+Tab comes as Backtab; every one carries a tab as its text.
    const struct {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {
        {"Tab", Qt::Key_Tab, {}},
        {"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier},
        {"Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier},
        {"Ctrl+Shift+Tab", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier},
    };
    // Two logs, two starting selections and four key combinations give 16 rows, each under its own
    // name.
    for (const bool alarms : {false, true}) {
        for (const bool selectAll : {false, true}) {
            for (const auto &key : keys) {
                QTest::addRow("%s, %s in the %s log", selectAll ? "Ctrl+A" : "caret in a line",
                              key.name, alarms ? "alarms" : "warnings")
                    << alarms << selectAll << int(key.key) << key.modifiers;
            }
        }
    }
}

void tst_Monitor::tabLeavesALogAsItWas()
{
    QFETCH(bool, alarms);
    QFETCH(bool, selectAll);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);

    // The two logs have different types, so one branch is cast to the common base to give the
    // expression a single type.
    TForm *log = alarms ? static_cast<TForm *>(RV93fAlarms) : RV93fWarnings;
    TMemo &memo = alarms ? TRV93Fixture::Alarms() : TRV93Fixture::Warnings();
    // Both positions of a pair lie in the range of the chosen log, 75 and 90 above 60 or 35 and 45
    // within 31 to 60, so that log holds exactly two lines.
    TRV93Fixture::TickAt(alarms ? 75 : 35);
    TRV93Fixture::TickAt(alarms ? 90 : 45);
    const QString text = memo.toPlainText();
    QCOMPARE(memo.Lines()->Count(), 2);
    // The order counts: a window must be exposed before it can be activated, and must be active
    // before its memo holds the focus and receives keys sent to the window.
    QVERIFY(QTest::qWaitForWindowExposed(log));
    log->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(log));
    QCOMPARE(QApplication::focusWidget(), &memo);

    // The keys go to the window, as the operator's do, and from there to its focus.
    QWindow *window = log->windowHandle();
    if (selectAll) {
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        // Sizes are compared and not texts, because selectedText() gives a paragraph separator
        // where toPlainText() has a line feed. Each is one character, so the lengths agree.
        QCOMPARE(memo.textCursor().selectedText().size(), text.size());
    } else {
        QTextCursor caret = memo.textCursor();
        // Position 3 lies just behind "1: ", inside the first line, where an inserted tab would
        // show up in the text.
        caret.setPosition(3);
        memo.setTextCursor(caret);
    }
    // Taken after the selection or the caret is in place, so the comparison below sees the effect
    // of the Tab key alone.
    const QTextCursor before = memo.textCursor();
    // The text is passed explicitly so that all four combinations carry the tab character, which
    // an editor could insert even when the key itself means something else.
    QTest::sendKeyEvent(QTest::Click, window, Qt::Key(key), QStringLiteral("\t"), modifiers);

    QCOMPARE(memo.toPlainText(), text);
    QCOMPARE(memo.textCursor(), before);
    // Tab must not move the focus to another widget either.
    QCOMPARE(QApplication::focusWidget(), &memo);
}

// The windows are widgets, so this main function has to supply an application object with a GUI.
// The generated file is included below because the Q_OBJECT class is defined in this source and
// not in a header.
QTEST_MAIN(tst_Monitor)
#include "tst_monitor.moc"
