/*
 * Works the scroll bar and the acknowledge buttons by key press and through Qt's accessibility
 * interfaces, then checks the effect on the position, the logs and their colours. Each data row
 * gets a new fixture from init, so positions and log lines do not carry over from one row to the
 * next. The scroll bar is set by position, by key or by accessible value and read back through
 * Position(), and a tick then turns its value into a log entry.
 */
#include "rv93fixture.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QTest>

#include <memory>

// The monitor's controls as the operator works them: by keyboard, and through assistive
// technology.
class tst_Controls : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { m_fixture = std::make_unique<TRV93Fixture>(); }
    void cleanup() { m_fixture.reset(); }

    void scrollBarKeys_data();
    void scrollBarKeys();
    void buttonsAnswerEnterAndSpace_data();
    void buttonsAnswerEnterAndSpace();
    void accessibleNamesAndDescriptions_data();
    void accessibleNamesAndDescriptions();
    void scrollBarValueThroughAccessibility();

private:
    std::unique_ptr<TRV93Fixture> m_fixture;
};

void tst_Controls::scrollBarKeys_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("to");

    QTest::newRow("Right steps up by one") << 50 << int(Qt::Key_Right) << 51;
    QTest::newRow("Down steps up by one") << 50 << int(Qt::Key_Down) << 51;
    QTest::newRow("Left steps down by one") << 50 << int(Qt::Key_Left) << 49;
    QTest::newRow("Up steps down by one") << 50 << int(Qt::Key_Up) << 49;
    // Small and large step are both one, so the page keys move no further than the arrows.
    QTest::newRow("Page Down steps up by the large step, one") << 50 << int(Qt::Key_PageDown) << 51;
    QTest::newRow("Page Up steps down by the large step, one") << 50 << int(Qt::Key_PageUp) << 49;
    QTest::newRow("Home goes to 0") << 50 << int(Qt::Key_Home) << 0;
    QTest::newRow("End goes to 100") << 50 << int(Qt::Key_End) << 100;
    // At either end the position is held rather than wrapped: Left at 0 gives 0, Right at 100
    // gives 100.
    QTest::newRow("Left at 0 stays at 0") << 0 << int(Qt::Key_Left) << 0;
    QTest::newRow("Right at 100 stays at 100") << 100 << int(Qt::Key_Right) << 100;
}

void tst_Controls::scrollBarKeys()
{
    QFETCH(int, from);
    QFETCH(int, key);
    QFETCH(int, to);
    RV93f1->ScrollBar1->SetPosition(from);
    // The key goes straight to the scroll bar, so the window need not be shown or active.
    QTest::keyClick(RV93f1->ScrollBar1, Qt::Key(key));
    QCOMPARE(RV93f1->ScrollBar1->Position(), to);
}

void tst_Controls::buttonsAnswerEnterAndSpace_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Space") << int(Qt::Key_Space);
    // This is the main Return key; the keypad's Enter has a key code of its own, Qt::Key_Enter.
    QTest::newRow("Enter") << int(Qt::Key_Return);
}

void tst_Controls::buttonsAnswerEnterAndSpace()
{
    QFETCH(int, key);
    // 80 is above 60 and so raises an alarm. The red is checked first, because otherwise the final
    // comparison could pass on a log that never changed colour.
    TRV93Fixture::TickAt(80);
    QCOMPARE(TRV93Fixture::Alarms().Color(), clRed);
    RV93f1->show();
    QVERIFY(QTest::qWaitForWindowExposed(RV93f1));
    RV93f1->buAckAlarm->setFocus();
    QTest::keyClick(RV93f1->buAckAlarm, Qt::Key(key));
    // Retries while events are processed, which leaves room for a click that completes after
    // keyClick has returned.
    QTRY_COMPARE(TRV93Fixture::Alarms().Color(), clWindow);
}

void tst_Controls::accessibleNamesAndDescriptions_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QAccessible::Role>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("describes");

    QTest::newRow("scroll bar") << "RV93f1" << "ScrollBar1" << QAccessible::ScrollBar
                                << "Monitored value" << "Above 30 a warning, above 60 an alarm";
    QTest::newRow("warning button") << "RV93f1" << "buAckWarn" << QAccessible::Button
                                    << "buAckWarn" << "Stops the warnings log flashing";
    QTest::newRow("alarm button") << "RV93f1" << "buAckAlarm" << QAccessible::Button
                                  << "buAckAlarm" << "Stops the alarms log flashing";
    // Both logs call their control Memo1, so the window column is needed to tell them apart.
    QTest::newRow("warnings log") << "RV93fWarnings" << "Memo1" << QAccessible::EditableText
                                  << "Warnings log" << "One line per warning";
    QTest::newRow("alarms log") << "RV93fAlarms" << "Memo1" << QAccessible::EditableText
                                << "Alarms log" << "One line per alarm";
}

void tst_Controls::accessibleNamesAndDescriptions()
{
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(QAccessible::Role, role);
    QFETCH(QString, name);
    QFETCH(QString, describes);

    // Stays null when no window has the row's name, and the check after the loop then ends the
    // test before it is used.
    TForm *form = nullptr;
    for (TForm *candidate : std::initializer_list<TForm *>{RV93f1, RV93fWarnings, RV93fAlarms})
        if (candidate->objectName() == window)
            form = candidate;
    QVERIFY(form);
    auto *widget = form->findChild<QWidget *>(control);
    QVERIFY(widget);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), role);
    // A visible caption starts the name, so what is said matches what is seen.
    QVERIFY2(accessible->text(QAccessible::Name).startsWith(name),
             qPrintable(accessible->text(QAccessible::Name)));
    // A screen reader reads the description at every focus: what the control does, in a few
    // words.
    QCOMPARE(accessible->text(QAccessible::Description), describes);
    // The longest description in the table, the scroll bar's, has 37 characters, so there is
    // little room to extend it.
    QVERIFY(accessible->text(QAccessible::Description).size() <= 40);
    // Applies to the buttons only: their caption is their object name, and the cast gives null for
    // the scroll bar and the logs.
    if (auto *button = qobject_cast<QPushButton *>(widget))
        QCOMPARE(button->text(), control);
}

void tst_Controls::scrollBarValueThroughAccessibility()
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(RV93f1->ScrollBar1);
    QVERIFY(accessible);
    QAccessibleValueInterface *value = accessible->valueInterface();
    // Null if the control offers no value to assistive technology, so this has to hold before the
    // calls below.
    QVERIFY(value);
    QCOMPARE(value->minimumValue().toInt(), 0);
    QCOMPARE(value->maximumValue().toInt(), 100);
    // 45 lies between the limits of 30 and 60, so the tick below should log exactly one warning.
    value->setCurrentValue(45);
    QCOMPARE(RV93f1->ScrollBar1->Position(), 45);
    QCOMPARE(value->currentValue().toInt(), 45);
    // A value set this way is checked like any other.
    TRV93Fixture::Tick();
    QCOMPARE(TRV93Fixture::Warnings().Lines()->Count(), 1);
    // The tick also puts the scroll bar back to 0, and the interface must report that, not the 45
    // set through it.
    QCOMPARE(value->currentValue().toInt(), 0);
}

// Creates the application object that widgets need before the first test function runs.
QTEST_MAIN(tst_Controls)
#include "tst_controls.moc"
