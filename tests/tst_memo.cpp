#include "controls.h"

#include <QApplication>
#include <QJsonValue>
#include <QPalette>
#include <QTest>
#include <QStyle>
#include <QStyleFactory>
#include <QTextBlock>

#include <memory>

namespace {
int TopLine(const TMemo &memo)
{
    return memo.cursorForPosition(QPoint(2, 2)).blockNumber();
}
} // namespace

// The text area's line list and colours, on a bare text area of the program's kind.
class tst_Memo : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void appendRules_data();
    void appendRules();
    void typedLineBreakEndsTheLine_data();
    void typedLineBreakEndsTheLine();
    void newestLineComesIntoView();
    void colorsReadBackAndPaint_data();
    void colorsReadBackAndPaint();
    void typedTextTakesTheColours_data();
    void typedTextTakesTheColours();
};

void tst_Memo::appendRules_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("selectionStart");
    QTest::addColumn<int>("selectionEnd");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("count");

    QTest::newRow("an empty area gets no empty line above the first")
        << "" << -1 << -1 << "E\n" << 1;
    QTest::newRow("typed text without Enter: the line still starts a line of its own")
        << "typed" << -1 << -1 << "typed\nE\n" << 2;
    QTest::newRow("text ending in a line break: no extra line break")
        << "typed\n" << -1 << -1 << "typed\nE\n" << 2;
    QTest::newRow("a blank line left at the end stays above the new line")
        << "typed\n\n" << -1 << -1 << "typed\n\nE\n" << 3;
    QTest::newRow("the operator's selection is dropped, its text untouched")
        << "abc def\nghi" << 0 << 3 << "abc def\nghi\nE\n" << 3;
    QTest::newRow("a caret in the middle moves to the end")
        << "one\ntwo\n" << 2 << 2 << "one\ntwo\nE\n" << 3;
}

void tst_Memo::appendRules()
{
    QFETCH(QString, before);
    QFETCH(int, selectionStart);
    QFETCH(int, selectionEnd);
    QFETCH(QString, after);
    QFETCH(int, count);

    TMemo memo(nullptr);
    memo.setPlainText(before);
    if (selectionStart >= 0) {
        QTextCursor selection(memo.document());
        selection.setPosition(selectionStart);
        selection.setPosition(selectionEnd, QTextCursor::KeepAnchor);
        memo.setTextCursor(selection);
    }
    memo.Lines()->Add(QStringLiteral("E"));

    QCOMPARE(memo.toPlainText(), after);
    QCOMPARE(memo.Lines()->Count(), count);
    QCOMPARE(memo.Lines()->Strings(count - 1), QStringLiteral("E"));
    // The caret rests on the empty line below the new one, with nothing selected.
    QVERIFY(!memo.textCursor().hasSelection());
    QVERIFY(memo.textCursor().atEnd());
    QCOMPARE(memo.textCursor().block().length(), 1);
    // The operator cannot take a program-written line back with Ctrl+Z.
    QVERIFY(!memo.document()->isUndoAvailable());
}

void tst_Memo::typedLineBreakEndsTheLine_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::newRow("Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers();
    QTest::newRow("Shift+Return")
        << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ShiftModifier);
    QTest::newRow("keypad Enter")
        << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier);
    QTest::newRow("Shift+keypad Enter")
        << int(Qt::Key_Enter) << (Qt::ShiftModifier | Qt::KeypadModifier);
}

void tst_Memo::typedLineBreakEndsTheLine()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);

    TMemo memo(nullptr);
    memo.resize(300, 100);
    memo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&memo));
    memo.setFocus();
    // A line typed and ended, a second one typed and ended: every way of typing a line break
    // ends the line, so the event line comes right below, with no empty line above it.
    QTest::keyClicks(&memo, QStringLiteral("abc"));
    QTest::keyClick(&memo, Qt::Key(key), modifiers);
    QTest::keyClicks(&memo, QStringLiteral("def"));
    QTest::keyClick(&memo, Qt::Key(key), modifiers);
    memo.Lines()->Add(QStringLiteral("E"));

    QCOMPARE(memo.toPlainText(), QStringLiteral("abc\ndef\nE\n"));
    QCOMPARE(memo.Lines()->Count(), 3);
    QCOMPARE(memo.Lines()->Strings(1), QStringLiteral("def"));
    QCOMPARE(memo.Lines()->Strings(2), QStringLiteral("E"));
    QVERIFY(!memo.document()->toRawText().contains(QChar::LineSeparator));
}

void tst_Memo::newestLineComesIntoView()
{
    // The alarms log's kind: no scroll bars, yet it follows the caret.
    TMemo memo(nullptr);
    QVERIFY(memo.SetLayoutProperty(QStringLiteral("ScrollBars"), QJsonValue(QStringLiteral("ssNone"))));
    memo.resize(392, 136);
    memo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&memo));
    for (int i = 1; i <= 200; ++i)
        memo.Lines()->Add(QStringLiteral("%1: Alarm line").arg(i));

    const QRect view = memo.viewport()->rect();
    QVERIFY(view.contains(memo.cursorRect()));
    const QTextBlock newest = memo.document()->findBlockByNumber(199);
    QCOMPARE(newest.text(), QStringLiteral("200: Alarm line"));
    QVERIFY(TopLine(memo) > 150);

    // Older lines stay in the text and come back when the caret goes to them.
    QTextCursor start(memo.document());
    memo.setTextCursor(start);
    memo.ensureCursorVisible();
    QCOMPARE(TopLine(memo), 0);
    QCOMPARE(memo.document()->findBlockByNumber(TopLine(memo)).text(), QStringLiteral("1: Alarm line"));
}

void tst_Memo::colorsReadBackAndPaint_data()
{
    QTest::addColumn<TColor>("color");
    QTest::addColumn<QColor>("painted");

    const QPalette standard = QApplication::palette("QPlainTextEdit");
    QTest::newRow("red") << clRed << QColor(255, 0, 0);
    QTest::newRow("blue") << clBlue << QColor(0, 0, 255);
    QTest::newRow("yellow") << clYellow << QColor(255, 255, 0);
    QTest::newRow("black") << clBlack << QColor(0, 0, 0);
    QTest::newRow("the window colour is the platform's text-field background")
        << clWindow << standard.color(QPalette::Base);
    QTest::newRow("the window text colour is the platform's text colour")
        << clWindowText << standard.color(QPalette::Text);
}

void tst_Memo::colorsReadBackAndPaint()
{
    QFETCH(TColor, color);
    QFETCH(QColor, painted);

    TMemo memo(nullptr);
    QCOMPARE(memo.Color(), clDefault);
    QCOMPARE(memo.FontColor(), clDefault);

    memo.SetColor(color);
    memo.SetFontColor(color);
    // A system colour reads back as itself, not as the colour it stands for.
    QCOMPARE(memo.Color(), color);
    QCOMPARE(memo.FontColor(), color);
    QCOMPARE(memo.palette().color(QPalette::Base), painted);
    QCOMPARE(memo.palette().color(QPalette::Text), painted);
    QCOMPARE(memo.viewport()->palette().color(QPalette::Base), painted);

    // Setting a colour after another never resolves against the one set before.
    memo.SetColor(clRed);
    memo.SetColor(color);
    QCOMPARE(memo.palette().color(QPalette::Base), painted);
}

void tst_Memo::typedTextTakesTheColours_data()
{
    QTest::addColumn<QString>("style");
    for (const QString &style : QStyleFactory::keys())
        QTest::newRow(qPrintable(style)) << style;
}

void tst_Memo::typedTextTakesTheColours()
{
    QFETCH(QString, style);
    std::unique_ptr<QStyle> theStyle(QStyleFactory::create(style));
    TMemo memo(nullptr);
    memo.setStyle(theStyle.get());
    memo.resize(300, 100);
    memo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&memo));
    memo.setFocus();
    QTest::keyClicks(&memo, QStringLiteral("WWWWWWWWWWWWWWWW"));
    memo.SetColor(clBlue);
    memo.SetFontColor(clYellow);

    const QImage image = memo.viewport()->grab().toImage();
    bool sawBlue = false;
    bool sawYellowText = false;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            const QColor pixel = image.pixelColor(x, y);
            sawBlue |= pixel == QColor(0, 0, 255);
            sawYellowText |= pixel == QColor(255, 255, 0);
        }
    }
    QVERIFY(sawBlue);
    QVERIFY(sawYellowText);
}

QTEST_MAIN(tst_Memo)
#include "tst_memo.moc"
