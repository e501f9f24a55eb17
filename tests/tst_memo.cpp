#include "controls.h"

#include <QApplication>
#include <QJsonValue>
#include <QPalette>
#include <QTest>
#include <QStyle>
#include <QStyleFactory>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include <array>
#include <functional>
#include <memory>

namespace {
QTextBlock TopBlock(const TMemo &memo)
{
    return memo.cursorForPosition(QPoint(2, 2)).block();
}

int TopLine(const TMemo &memo)
{
    return TopBlock(memo).blockNumber();
}

// Counts the events of one type a widget receives.
class TEventCounter : public QObject {
public:
    TEventCounter(QWidget *widget, QEvent::Type type) : QObject(widget), m_type(type)
    {
        widget->installEventFilter(this);
    }
    int Count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == m_type)
            ++Count;
        return false;
    }

private:
    QEvent::Type m_type;
};

// A log window's kind: a text area with an always-on vertical scroll bar inside a window.
struct TLogWindow {
    QWidget window;
    TMemo *memo = new TMemo(&window);

    explicit TLogWindow(int lines)
    {
        window.resize(349, 110);
        memo->setGeometry(8, 8, 314, 94);
        memo->SetLayoutProperty(QStringLiteral("ScrollBars"),
                                QJsonValue(QStringLiteral("ssVertical")));
        for (int i = 1; i <= lines; ++i)
            memo->Lines()->Add(QStringLiteral("%1: Warning seen at 12/21/12 14:05:09").arg(i));
    }

    bool Show()
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }

    // Sets both colours, as a flash step does, and waits for the text to be painted in them.
    bool Recolour(TColor background, TColor text)
    {
        TEventCounter paints(memo->viewport(), QEvent::Paint);
        memo->SetColor(background);
        memo->SetFontColor(text);
        return QTest::qWaitFor([&] { return paints.Count > 0; });
    }

    // What the window shows now, as opposed to what painting it afresh would give.
    QImage OnScreen() const
    {
        return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(
            QImage::Format_RGB32);
    }
    // The whole window painted again onto the screen, and read back the same way, so that both
    // pictures come through one path: Windows' themed style under Wine 10 draws a text field's
    // frame differently into a pixmap (QWidget::grab) than into the window, even a bare
    // QPlainTextEdit's, just shown. What the earlier, partial repaints left is read first.
    QImage Fresh()
    {
        window.repaint();
        return OnScreen();
    }
    // Whether the window shows what painting it afresh gives; read in this order, since the
    // fresh picture paints over the one on the screen.
    bool ShowsWhatAFreshPaintGives()
    {
        const QImage shown = OnScreen();
        return shown == Fresh();
    }
};

bool Shows(const QImage &image, const QColor &colour)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) == colour)
                return true;
        }
    }
    return false;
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
    void recolouringRepaintsTheTextAlone();
    void recolouringLeavesUpdatesAsTheyWere_data();
    void recolouringLeavesUpdatesAsTheyWere();
    void shapedTextKeptForVisibleLinesOnly();
    void followsANewColourScheme_data();
    void followsANewColourScheme();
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
    // On the screen, in every style: what a colour change leaves there must be what painting
    // the whole window afresh gives, scroll bar and frame included, for the typed text too.
    QFETCH(QString, style);
    const QString previousStyle = QApplication::style()->name();
    QApplication::setStyle(style);
    auto restoreStyle = qScopeGuard([&] { QApplication::setStyle(previousStyle); });

    TLogWindow log(12);
    QVERIFY(log.Show());
    log.memo->setFocus();
    QTest::keyClicks(log.memo, QStringLiteral("WWWWWWWWWWWWWWWW"));
    // Without the focus the caret does not blink between the two pictures.
    log.memo->clearFocus();
    QTRY_VERIFY(log.ShowsWhatAFreshPaintGives());

    const struct {
        TColor background, text;
        QColor shownBackground, shownText;
    } steps[] = {{clBlue, clYellow, QColor(0, 0, 255), QColor(255, 255, 0)},
                 {clYellow, clBlue, QColor(255, 255, 0), QColor(0, 0, 255)},
                 {clWindow, clBlack, QApplication::palette(log.memo).color(QPalette::Base),
                  QColor(0, 0, 0)}};
    for (const auto &step : steps) {
        QVERIFY(log.Recolour(step.background, step.text));
        QCoreApplication::processEvents();
        const QImage screen = log.OnScreen();
        QCOMPARE(screen, log.Fresh());
        const QImage text = screen.copy(log.memo->viewport()->geometry().translated(
            log.memo->mapTo(&log.window, QPoint(0, 0))));
        QVERIFY(Shows(text, step.shownBackground));
        QVERIFY(Shows(text, step.shownText));
    }
}

void tst_Memo::recolouringRepaintsTheTextAlone()
{
    TLogWindow log(30);
    QVERIFY(log.Show());
    QScrollBar *bar = log.memo->verticalScrollBar();
    QVERIFY(bar->isVisible());
    TEventCounter framePaints(log.memo, QEvent::Paint);
    TEventCounter barPaints(bar, QEvent::Paint);
    TEventCounter barPaletteChanges(bar, QEvent::PaletteChange);
    TEventCounter textPaletteChanges(log.memo->viewport(), QEvent::PaletteChange);

    for (int step = 0; step < 4; ++step) {
        QVERIFY(log.Recolour(step % 2 ? clYellow : clBlue, step % 2 ? clBlue : clYellow));
        QCoreApplication::processEvents();
    }
    QCOMPARE(framePaints.Count, 0);
    QCOMPARE(barPaints.Count, 0);
    QCOMPARE(barPaletteChanges.Count, 0);
    QCOMPARE(textPaletteChanges.Count, 8);
    // What does change on it still repaints the scroll bar.
    bar->setValue(0);
    QTRY_VERIFY(barPaints.Count > 0);
}

void tst_Memo::recolouringLeavesUpdatesAsTheyWere_data()
{
    QTest::addColumn<bool>("windowUpdates");
    QTest::addColumn<bool>("ownUpdates");
    QTest::newRow("on") << true << true;
    QTest::newRow("off in the window") << false << true;
    QTest::newRow("off in the text area") << true << false;
}

// The text area holds back its own repaint while it takes new colours; whatever held updates
// back before still does afterwards, and nothing else stays held back.
void tst_Memo::recolouringLeavesUpdatesAsTheyWere()
{
    QFETCH(bool, windowUpdates);
    QFETCH(bool, ownUpdates);
    TLogWindow log(30);
    QVERIFY(log.Show());
    QScrollBar *bar = log.memo->verticalScrollBar();
    log.window.setUpdatesEnabled(windowUpdates);
    log.memo->setUpdatesEnabled(ownUpdates);
    const bool updating = windowUpdates && ownUpdates;

    log.memo->SetColor(clBlue);
    log.memo->SetFontColor(clYellow);
    QCOMPARE(log.memo->updatesEnabled(), updating);
    QCOMPARE(log.memo->viewport()->updatesEnabled(), updating);
    QCOMPARE(bar->updatesEnabled(), updating);
    QCOMPARE(log.memo->palette().color(QPalette::Base), QColor(Qt::blue));

    // Updates on again: the whole text area repaints when asked to, frame and scroll bar too.
    log.window.setUpdatesEnabled(true);
    log.memo->setUpdatesEnabled(true);
    QCoreApplication::processEvents();
    TEventCounter framePaints(log.memo, QEvent::Paint);
    TEventCounter barPaints(bar, QEvent::Paint);
    log.memo->update();
    bar->update();
    QTRY_VERIFY(framePaints.Count > 0);
    QTRY_VERIFY(barPaints.Count > 0);
}

void tst_Memo::shapedTextKeptForVisibleLinesOnly()
{
    TLogWindow log(200);
    QVERIFY(log.Show());
    TMemo &memo = *log.memo;
    // Blocks that keep their shaped text, and whether all of them are in view.
    const auto kept = [&memo](bool *allVisible) {
        int count = 0;
        *allVisible = true;
        const QRectF view = memo.viewport()->rect();
        for (QTextBlock block = memo.document()->begin(); block.isValid(); block = block.next()) {
            if (!block.layout()->cacheEnabled())
                continue;
            ++count;
            *allVisible &= QRectF(memo.cursorRect(QTextCursor(block))).intersects(view);
        }
        return count;
    };
    bool allVisible = false;
    QCOMPARE(kept(&allVisible), 0);

    const auto edits = std::to_array<std::function<void()>>({
        [] {},
        // The program appends; the oldest visible lines leave the view.
        [&memo] {
            for (int i = 0; i < 20; ++i)
                memo.Lines()->Add(QStringLiteral("appended"));
        },
        // The operator breaks a visible line in two, and joins two lines again.
        [&memo] {
            QTextCursor cursor(TopBlock(memo).next());
            cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 3);
            cursor.insertBlock();
            cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor, 1);
            cursor.removeSelectedText();
        },
        // The operator deletes lines above the view, from a visible line back.
        [&memo] {
            const int lines = memo.Lines()->Count();
            QTextCursor cursor(TopBlock(memo).next());
            cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 2);
            cursor.setPosition(memo.document()->findBlockByNumber(TopLine(memo) - 10).position(),
                               QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            QCOMPARE(memo.Lines()->Count(), lines - 11);
        },
        // And goes back to the top.
        [&memo] {
            memo.moveCursor(QTextCursor::Start);
            memo.ensureCursorVisible();
        },
    });
    bool blue = true;
    for (std::size_t i = 0; i < edits.size(); ++i) {
        edits[i]();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(log.Recolour(blue ? clBlue : clYellow, blue ? clYellow : clBlue));
        blue = !blue;
        const int count = kept(&allVisible);
        QVERIFY2(count > 0 && count <= 8,
                 qPrintable(QStringLiteral("edit %1: %2 kept").arg(i).arg(count)));
        QVERIFY2(allVisible, qPrintable(QStringLiteral("edit %1").arg(i)));
        QVERIFY(log.ShowsWhatAFreshPaintGives());
    }
}

void tst_Memo::followsANewColourScheme_data()
{
    QTest::addColumn<TColor>("color");
    QTest::addColumn<TColor>("fontColor");

    QTest::newRow("never coloured") << clDefault << clDefault;
    QTest::newRow("plain colours") << clWindow << clWindowText;
    QTest::newRow("an alarm's phase in the window colour") << clRed << clWindow;
    QTest::newRow("an alarm's phase on the window colour") << clWindow << clRed;
    QTest::newRow("a warning's phase, no system colour") << clBlue << clYellow;
}

void tst_Memo::followsANewColourScheme()
{
    // The desktop switches to a dark scheme while the program runs: its platform theme hands Qt
    // a new application palette, as Breeze Dark does.
    QFETCH(TColor, color);
    QFETCH(TColor, fontColor);

    TLogWindow log(30);
    log.memo->SetColor(color);
    log.memo->SetFontColor(fontColor);
    QVERIFY(log.Show());
    QScrollBar *bar = log.memo->verticalScrollBar();
    QVERIFY(bar->isVisible());

    const QPalette light = QApplication::palette();
    QPalette dark = light;
    for (const auto &[role, rgb] : {std::pair{QPalette::Window, 0x202326},
                                    {QPalette::WindowText, 0xfcfcfc},
                                    {QPalette::Base, 0x141618},
                                    {QPalette::Text, 0xfcfcfc},
                                    {QPalette::Button, 0x292c30},
                                    {QPalette::ButtonText, 0xfcfcfc}}) {
        dark.setColor(QPalette::All, role, QColor(QRgb(rgb)));
    }
    QApplication::setPalette(dark);
    auto restorePalette = qScopeGuard([&] { QApplication::setPalette(light); });
    // The windows hear of it from the event loop, the text area at once.
    QCoreApplication::processEvents();

    const QPalette standard = QApplication::palette(log.memo);
    QCOMPARE(standard.color(QPalette::Base), QColor(0x14, 0x16, 0x18));
    // What the program set reads back as it was: a flashing log's next step starts from there.
    QCOMPARE(log.memo->Color(), color);
    QCOMPARE(log.memo->FontColor(), fontColor);
    const QColor background = ColorToQColor(color, standard, QPalette::Base);
    const QColor text = ColorToQColor(fontColor, standard, QPalette::Text);
    QCOMPARE(log.memo->viewport()->palette().color(QPalette::Base), background);
    QCOMPARE(log.memo->palette().color(QPalette::Text), text);
    // The scroll bar is drawn in the new scheme's colours too, not in those pinned on it before.
    QCOMPARE(bar->palette().color(QPalette::Base), standard.color(QPalette::Base));
    QCOMPARE(bar->palette().color(QPalette::Text), standard.color(QPalette::Text));
    QCOMPARE(bar->palette().color(QPalette::Window), standard.color(QPalette::Window));
    // And the screen shows all of it: what is there is what painting the window afresh gives.
    QTRY_VERIFY(log.ShowsWhatAFreshPaintGives());
    const QImage shown = log.OnScreen().copy(log.memo->viewport()->geometry().translated(
        log.memo->mapTo(&log.window, QPoint(0, 0))));
    QVERIFY(Shows(shown, background));
    QVERIFY(Shows(shown, text));

    // Back to the light scheme, and the next colour change resolves against it.
    restorePalette.dismiss();
    QApplication::setPalette(light);
    log.memo->SetColor(clWindow);
    QCOMPARE(log.memo->viewport()->palette().color(QPalette::Base),
             QApplication::palette(log.memo).color(QPalette::Base));
    QCOMPARE(bar->palette().color(QPalette::Base),
             QApplication::palette(log.memo).color(QPalette::Base));
}

QTEST_MAIN(tst_Memo)
#include "tst_memo.moc"
