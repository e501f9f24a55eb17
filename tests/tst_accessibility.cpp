#include "accessibility.h"
#include "rv93fixture.h"

#include <QAccessible>
#include <QTest>

#include <memory>

// What a screen reader is told: the events announced wherever the focus is, and the windows as
// windows. That Qt passes the announcements on, and Orca speaks them, the desktop test with Orca
// shows.
class tst_Accessibility : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void announcements_data();
    void announcements();
    void windowsAreFramesNamedByTheirCaptions_data();
    void windowsAreFramesNamedByTheirCaptions();

private:
    std::unique_ptr<TRV93Fixture> m_fixture;
};

namespace {

struct THeard {
    QString source;
    QString text;
    TAnnouncement politeness;
};

// File-wide because Listen is a plain function and has no object in which to keep what it hears.
QList<THeard> heard;

void Listen(QObject *source, const QString &text, TAnnouncement announcement)
{
    // The object's name is taken at once, so an entry stays readable after its source is
    // destroyed.
    heard.append({source->objectName(), text, announcement});
}

QString Describe(const QList<THeard> &list)
{
    QStringList parts;
    for (const THeard &item : list)
        parts << QStringLiteral("%1: \"%2\" (%3)")
                     .arg(item.source, item.text)
                     .arg(int(item.politeness));
    // Politeness appears as the enumerator's number, and an empty list gives an empty string.
    return parts.join(QLatin1StringView(", "));
}

// One step an operator takes: a tick at a position, or a click on an acknowledge button.
struct TStep {
    // Only Tick uses position; a step written as {S::AckWarn} leaves it at 0.
    enum Kind { Tick, AckWarn, AckAlarm } kind;
    int position = 0;
};

} // namespace

// Needed before addColumn and QFETCH can use these lists, and placed outside the unnamed namespace
// because the macro specializes a Qt template.
Q_DECLARE_METATYPE(QList<TStep>)
Q_DECLARE_METATYPE(QList<THeard>)

void tst_Accessibility::init()
{
    // The windows come first and the listener last, so nothing announced while they are being
    // created gets into the record.
    m_fixture = std::make_unique<TRV93Fixture>();
    heard.clear();
    toolkit::SetAnnouncementListener(Listen);
}

void tst_Accessibility::cleanup()
{
    // Taken out before the windows are destroyed, so their destruction cannot add to the list.
    toolkit::SetAnnouncementListener(nullptr);
    m_fixture.reset();
}

void tst_Accessibility::announcements_data()
{
    QTest::addColumn<QList<TStep>>("steps");
    QTest::addColumn<QList<THeard>>("expected");

    const QString at = QString::fromLatin1(TRV93Fixture::kTime);
    // What the log of `kind` announces for an event line, and how.
    const auto eventLine = [at](QLatin1StringView kind, TAnnouncement politeness) {
        // Everything is captured by value because the inner lambda outlives the call that makes
        // it. For example, alarm(1, 75) expects "1: Alarm seen at 21/12/2012 14:05:09 Scrollbar
        // Position: 75"; the time is the fixture's fixed clock.
        return [at, kind, politeness](int number, int position) {
            return THeard{QStringLiteral("Memo1"),
                          QStringLiteral("%1: %2 seen at %3 Scrollbar Position: %4")
                              .arg(number)
                              .arg(kind)
                              .arg(at)
                              .arg(position),
                          politeness};
        };
    };
    const auto alarm = eventLine(QLatin1StringView("Alarm"), TAnnouncement::Assertive);
    const auto warning = eventLine(QLatin1StringView("Warning"), TAnnouncement::Polite);
    const THeard warningsAcknowledged{QStringLiteral("buAckWarn"),
                                      QStringLiteral("Warnings acknowledged"),
                                      TAnnouncement::Polite};
    const THeard alarmsAcknowledged{QStringLiteral("buAckAlarm"),
                                    QStringLiteral("Alarms acknowledged"), TAnnouncement::Polite};
    using S = TStep;

    // The two ticks at 0 afterwards show that an event already logged is not announced again.
    QTest::newRow("an alarm is announced assertively, with its line, once")
        << QList<S>{{S::Tick, 75}, {S::Tick, 0}, {S::Tick, 0}} << QList<THeard>{alarm(1, 75)};
    QTest::newRow("a warning is announced politely, with its line, once")
        << QList<S>{{S::Tick, 42}, {S::Tick, 0}, {S::Tick, 0}} << QList<THeard>{warning(1, 42)};
    // 30 is the highest position that raises nothing; the row with 31 and 60 holds both ends of
    // the warning range.
    QTest::newRow("a tick that raises nothing announces nothing")
        << QList<S>{{S::Tick, 30}, {S::Tick, 0}} << QList<THeard>{};
    // Warnings and alarms are numbered separately: after warnings 1 and 2, the first alarm is
    // again number 1.
    QTest::newRow("each event of a kind is announced, numbered")
        << QList<S>{{S::Tick, 31}, {S::Tick, 60}, {S::Tick, 100}}
        << QList<THeard>{warning(1, 31), warning(2, 60), alarm(1, 100)};
    QTest::newRow("acknowledging warnings is announced politely")
        << QList<S>{{S::Tick, 42}, {S::AckWarn}}
        << QList<THeard>{warning(1, 42), warningsAcknowledged};
    QTest::newRow("acknowledging alarms is announced politely")
        << QList<S>{{S::Tick, 80}, {S::AckAlarm}}
        << QList<THeard>{alarm(1, 80), alarmsAcknowledged};
    QTest::newRow("an acknowledgement with nothing waiting is announced as well")
        << QList<S>{{S::AckAlarm}, {S::AckWarn}}
        << QList<THeard>{alarmsAcknowledged, warningsAcknowledged};
}

void tst_Accessibility::announcements()
{
    QFETCH(QList<TStep>, steps);
    QFETCH(QList<THeard>, expected);

    QWidget *focus = nullptr;
    RV93f1->show();
    RV93f1->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(RV93f1));
    // Read only once the window is active, since the application's focus widget belongs to its
    // active window. Taken earlier, it would be no fair baseline for the comparison at the end.
    focus = QApplication::focusWidget();
    // A tick is sent, not posted, and click() runs its handlers before returning, so the list can
    // be checked right after the loop.
    for (const TStep &step : steps) {
        switch (step.kind) {
        case TStep::Tick:
            TRV93Fixture::TickAt(step.position);
            break;
        case TStep::AckWarn:
            RV93f1->buAckWarn->click();
            break;
        case TStep::AckAlarm:
            RV93f1->buAckAlarm->click();
            break;
        }
    }
    // A different count ends the test here, which keeps the indexing below within both lists, and
    // the message shows what was heard instead.
    QVERIFY2(heard.size() == expected.size(),
             qPrintable(QStringLiteral("heard %1").arg(Describe(heard))));
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QCOMPARE(heard[i].source, expected[i].source);
        QCOMPARE(heard[i].text, expected[i].text);
        QCOMPARE(heard[i].politeness, expected[i].politeness);
    }
    // Spoken wherever the focus is, and the focus stays where it was.
    QCOMPARE(QApplication::focusWidget(), focus);
}

void tst_Accessibility::windowsAreFramesNamedByTheirCaptions_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("caption");
    QTest::newRow("the monitor") << QStringLiteral("RV93f1") << QStringLiteral("RV93f1");
    QTest::newRow("the warnings' log")
        << QStringLiteral("RV93fWarnings") << QStringLiteral("RV93fWarnings");
    QTest::newRow("the alarms' log")
        << QStringLiteral("RV93fAlarms") << QStringLiteral("RV93fAlarms");
}

// What a screen reader reads for a window is its caption, once the window is on screen: before
// that, Qt 6.11 gives a window no name yet, and no screen reader meets one that is not shown.
void tst_Accessibility::windowsAreFramesNamedByTheirCaptions()
{
    QFETCH(QString, form);
    QFETCH(QString, caption);
    QWidget *window = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->objectName() == form)
            window = top;
    QVERIFY2(window, qPrintable(form));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QAccessibleInterface *frame = QAccessible::queryAccessibleInterface(window);
    QVERIFY(frame);
    QCOMPARE(frame->role(), QAccessible::Window);
    QCOMPARE(window->windowTitle(), caption);
    QCOMPARE(frame->text(QAccessible::Name), caption);
    // Its controls are its children still, as the screen reader walks them.
    QCOMPARE(frame->childCount(),
             window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).size());
}

QTEST_MAIN(tst_Accessibility)
#include "tst_accessibility.moc"
