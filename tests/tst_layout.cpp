/*
 * Tests the path from layout text to finished window: ParseLayout must reject malformed
 * descriptions, LoadLayout must build a form from its class's layout or return the reason it
 * cannot, and the program's own windows must come out with the designed geometry and settings. An
 * empty string from LoadLayout means success, so tests compare its result directly. Two settings
 * outlive a form, RequireDerivedFormResource and the timer start function; tests set them before
 * loading, and cleanup() resets both. The last test checks the font size chosen for layouts
 * against an independent measurement.
 */
#include "application.h"
#include "controls.h"
#include "layout.h"
#include "layoutfont.h"
#include "rv93u1.h"
#include "rv93ualarms.h"
#include "rv93uwarnings.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QTest>

#include <functional>
#include <memory>

// Window classes whose layouts are broken in one way each; their layouts live in tests/layouts.
class TNoLayoutForm : public TForm {
    Q_OBJECT
};
// The layout binds Button1's OnClick to Button1Click, a slot this class lacks; TBaseForm below has
// one of that name.
class TMissingHandlerForm : public TForm {
    Q_OBJECT
};
// Its layout contains Gauge1 of type TGauge, which the builder does not know.
class TUnknownTypeForm : public TForm {
    Q_OBJECT
};
// Its layout gives ScrollBar1 a property Maximum with the value 100, which must be reported by
// component, property and value.
class TBadPropertyForm : public TForm {
    Q_OBJECT
};
// The layout stored under this class's name says it describes TSomeOtherForm.
class TWrongClassForm : public TForm {
    Q_OBJECT
};
// Has a Timer1; its row in buildErrors_data() makes the start of that timer fail.
class TNoTimerForm : public TForm {
    Q_OBJECT
};
// The property and the slot put Button1 and Button1Click into Qt's meta-object, where they can be
// found by the names a layout uses.
class TBaseForm : public TForm {
    Q_OBJECT
    Q_PROPERTY(TButton *Button1 MEMBER Button1)
public:
    TButton *Button1 = nullptr;
    int clicks = 0;
public Q_SLOTS:
    void Button1Click(TObject *Sender)
    {
        // On a mismatch QCOMPARE leaves only this slot, so the click is not counted and the
        // caller's check of clicks fails as well.
        QCOMPARE(Sender, Button1);
        ++clicks;
    }
};
// Has no layout of its own: takes its ancestor's.
class TInheritedForm : public TBaseForm {
    Q_OBJECT
};

// The widget Tab moves to: the focus chain is a ring that also holds the window itself.
QWidget *NextTabStop(QWidget *widget)
{
    // The search starts behind the widget, so it returns the widget itself only after a full round
    // without another stop. At least one widget in the ring must accept Tab, or the loop would not
    // end. The mask also matches Qt::StrongFocus, which contains the TabFocus bit, and passes over
    // Qt::ClickFocus, which does not.
    QWidget *next = widget->nextInFocusChain();
    while (!(next->focusPolicy() & Qt::TabFocus))
        next = next->nextInFocusChain();
    return next;
}

using TFormFactory = std::function<TForm *()>;
Q_DECLARE_METATYPE(TFormFactory)

class tst_Layout : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { Application->Initialize(); }
    // QtTest calls this after each data row, even when a failed check left the test early, so a
    // forced timer failure cannot reach the next row.
    void cleanup()
    {
        RequireDerivedFormResource = false;
        TTimer::SetStartTimerFunction(nullptr);
    }

    void parseErrors_data();
    void parseErrors();
    void buildErrors_data();
    void buildErrors();
    void formWithoutLayoutWhenNotRequired();
    void inheritedLayoutBindsFieldsAndHandlers();
    void programWindows_data();
    void programWindows();
    void programControlSettings();
    void layoutFontSize_data();
    void layoutFontSize();
};

void tst_Layout::parseErrors_data()
{
    // The second column is only a fragment of the expected message; the rest of the wording may
    // change.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("error");

    QTest::newRow("malformed text") << QByteArray("{\"class\": ") << "malformed layout";
    QTest::newRow("not an object") << QByteArray("[1, 2]") << "must be one object";
    QTest::newRow("no class") << QByteArray(R"({"name": "F"})") << "needs a \"class\"";
    QTest::newRow("components not a list")
        << QByteArray(R"({"class": "T", "name": "F", "components": {}})") << "must be a list";
    QTest::newRow("a component that is not an object")
        << QByteArray(R"({"class": "T", "name": "F", "components": [3]})") << "must be an object";
    QTest::newRow("a component without a name")
        << QByteArray(R"({"class": "T", "name": "F", "components": [{"class": "TButton"}]})")
        << "needs a \"class\" and a \"name\"";
    QTest::newRow("an event bound to no handler")
        << QByteArray(R"({"class": "T", "name": "F", "OnCreate": 7})") << "must name a handler";
}

void tst_Layout::parseErrors()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, error);
    QString message;
    QVERIFY(!ParseLayout(text, &message));
    QVERIFY2(message.contains(error), qPrintable(message));
}

void tst_Layout::buildErrors_data()
{
    // Rows hold factories instead of forms because QtTest runs this function for all rows before
    // it tests the first one. Each form is thus created inside its own test, after the settings
    // are in place.
    QTest::addColumn<TFormFactory>("create");
    QTest::addColumn<QString>("error");

    QTest::newRow("a class without a layout")
        << TFormFactory([] { return new TNoLayoutForm; })
        << "class TNoLayoutForm has no layout description";
    QTest::newRow("a handler the class does not have")
        << TFormFactory([] { return new TMissingHandlerForm; })
        << "the layout binds OnClick of Button1 to Button1Click, which the class does not have";
    QTest::newRow("an unknown component type")
        << TFormFactory([] { return new TUnknownTypeForm; }) << "Gauge1 is of unknown type TGauge";
    QTest::newRow("an unknown property")
        << TFormFactory([] { return new TBadPropertyForm; })
        << "ScrollBar1 has no property Maximum that takes 100";
    QTest::newRow("a layout stored under another class's name")
        << TFormFactory([] { return new TWrongClassForm; })
        << "the layout stored for TWrongClassForm describes TSomeOtherForm";
    QTest::newRow("a timer the system cannot provide")
        << TFormFactory([] {
               // Installed when the form is created, not when the row is added: otherwise it would
               // be in force for the rows before this one, and cleanup() would have cleared it by
               // the time this row runs. A timer id of 0 means that no timer was started.
               TTimer::SetStartTimerFunction([](QObject *, int) { return 0; });
               return new TNoTimerForm;
           })
        << "the system could not provide the timer Timer1";
}

void tst_Layout::buildErrors()
{
    QFETCH(TFormFactory, create);
    QFETCH(QString, error);
    // Without this the first row would fail, since a missing layout is then no error, as
    // formWithoutLayoutWhenNotRequired() shows.
    RequireDerivedFormResource = true;
    std::unique_ptr<TForm> form(create());
    QCOMPARE(form->LoadLayout(), error);
}

void tst_Layout::formWithoutLayoutWhenNotRequired()
{
    RequireDerivedFormResource = false;
    TNoLayoutForm form;
    QCOMPARE(form.LoadLayout(), QString());
    QVERIFY(!form.VisibleAtCreation());
}

void tst_Layout::inheritedLayoutBindsFieldsAndHandlers()
{
    RequireDerivedFormResource = true;
    TInheritedForm form;
    QCOMPARE(form.LoadLayout(), QString());
    QCOMPARE(form.windowTitle(), QStringLiteral("Inherited"));
    QCOMPARE(form.size(), QSize(120, 80));
    QVERIFY(form.Button1);
    QCOMPARE(form.Button1->objectName(), QStringLiteral("Button1"));
    QCOMPARE(form.Button1->text(), QStringLiteral("Go"));
    // click() works on a form that was never shown and calls the slot before it returns, so the
    // count can be read at once.
    form.Button1->click();
    QCOMPARE(form.clicks, 1);
}

void tst_Layout::programWindows_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control"); // empty for the window itself
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");

    QTest::newRow("monitor window") << "RV93f1" << "" << QRect(286, 107, 236, 109) << "RV93f1";
    QTest::newRow("scroll bar") << "RV93f1" << "ScrollBar1" << QRect(16, 8, 191, 25) << "";
    QTest::newRow("warning button")
        << "RV93f1" << "buAckWarn" << QRect(64, 48, 75, 25) << "buAckWarn";
    QTest::newRow("alarm button")
        << "RV93f1" << "buAckAlarm" << QRect(64, 72, 75, 25) << "buAckAlarm";
    QTest::newRow("warnings window")
        << "RV93fWarnings" << "" << QRect(540, 40, 349, 110) << "RV93fWarnings";
    QTest::newRow("warnings text area") << "RV93fWarnings" << "Memo1" << QRect(8, 8, 314, 94) << "";
    QTest::newRow("alarms window")
        << "RV93fAlarms" << "" << QRect(514, 204, 412, 158) << "RV93fAlarms";
    QTest::newRow("alarms text area") << "RV93fAlarms" << "Memo1" << QRect(8, 8, 392, 136) << "";
}

void tst_Layout::programWindows()
{
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);

    RequireDerivedFormResource = true;
    TRV93f1 monitor;
    TRV93fWarnings warnings;
    TRV93fAlarms alarms;
    TForm *form = nullptr;
    for (TForm *candidate : std::initializer_list<TForm *>{&monitor, &warnings, &alarms}) {
        QCOMPARE(candidate->LoadLayout(), QString());
        if (candidate->objectName() == window)
            form = candidate;
    }
    QVERIFY(form);
    // Both logs have a control named Memo1, so the form must be chosen before the control is
    // looked up.
    QWidget *widget = control.isEmpty() ? form : form->findChild<QWidget *>(control);
    QVERIFY(widget);
    // Window sizes are client sizes, and positions are the designed ones.
    QCOMPARE(QRect(widget->pos(), widget->size()), geometry);
    // Scroll bar and text area rows reach neither branch; their empty caption is not compared.
    if (auto *button = qobject_cast<QPushButton *>(widget))
        QCOMPARE(button->text(), caption);
    else if (widget->isWindow())
        QCOMPARE(widget->windowTitle(), caption);
}

void tst_Layout::programControlSettings()
{
    RequireDerivedFormResource = true;
    TRV93f1 monitor;
    TRV93fWarnings warnings;
    TRV93fAlarms alarms;
    for (TForm *form : std::initializer_list<TForm *>{&monitor, &warnings, &alarms})
        QCOMPARE(form->LoadLayout(), QString());

    TScrollBar *bar = monitor.ScrollBar1;
    QCOMPARE(bar->orientation(), Qt::Horizontal);
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 100);
    QCOMPARE(bar->Position(), 0);
    QCOMPARE(bar->singleStep(), 1);
    QCOMPARE(bar->pageStep(), 1);
    QCOMPARE(bar->focusPolicy(), Qt::StrongFocus);
    // Tab order: scroll bar, warning button, alarm button; the window starts on the scroll bar.
    QCOMPARE(monitor.focusWidget(), bar);
    // Three steps that lead back to the scroll bar prove that there is no further tab stop.
    QCOMPARE(NextTabStop(bar), monitor.buAckWarn);
    QCOMPARE(NextTabStop(monitor.buAckWarn), monitor.buAckAlarm);
    QCOMPARE(NextTabStop(monitor.buAckAlarm), bar);
    QCOMPARE(monitor.Timer1->Interval(), 1000);
    // A nonzero id shows that the timer already runs once the layout is loaded.
    QVERIFY(monitor.Timer1->TimerId() != 0);
    QVERIFY(!monitor.VisibleAtCreation());

    // The warnings log asks for both scroll bars but wraps, so only the vertical one shows.
    QCOMPARE(warnings.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(warnings.Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(alarms.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(alarms.Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    for (TForm *log : std::initializer_list<TForm *>{&warnings, &alarms}) {
        auto *memo = log->findChild<TMemo *>(QStringLiteral("Memo1"));
        QVERIFY(log->VisibleAtCreation());
        QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        // Tab moves the focus on instead of typing a tab character into the memo.
        QVERIFY(memo->tabChangesFocus());
        QVERIFY(!memo->isReadOnly());
        QCOMPARE(log->focusWidget(), memo);
        // Built from the layout, before the creation handler empties it.
        QCOMPARE(memo->toPlainText(), QStringLiteral("Memo1"));
    }
}

void tst_Layout::layoutFontSize_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("dpi");
    // The desktops' fonts: Debian's default, KDE's and GNOME's; a screen at 100 %, 150 % and 200 %.
    for (const char *family : {"DejaVu Sans", "Noto Sans", "Cantarell"})
        for (int dpi : {96, 144, 192})
            QTest::addRow("%s, %d dpi", family, dpi) << QString::fromLatin1(family) << dpi;
}

void tst_Layout::layoutFontSize()
{
    QFETCH(QString, family);
    QFETCH(int, dpi);
    QFont shaped(family);
    // Qt silently substitutes another font for a missing family, and the measurement would then be
    // of the wrong one.
    if (QFontInfo(shaped).family() != family)
        QSKIP("the family is not installed");
    // Measured the other way: the alphabet shaped, kerning and all, in the engine of 9 points at
    // that resolution, its width against the layouts' 30.5 ems.
    const qreal em = 9.0 * dpi / 72;
    // 9 points are 12 pixels at 96 dpi, 18 at 144 and 24 at 192.
    shaped.setPixelSize(qRound(em));
    const qreal width = QFontMetricsF(shaped).horizontalAdvance(
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    // Guards against a meaningless measurement: 20 ems for 52 letters is less than 0.4 em a
    // letter.
    QVERIFY(width > 20 * em);
    // The size shrinks in proportion when the alphabet is too wide and never grows past 9. At 96
    // dpi the limit is 30.5 * 12 = 366 pixels; a width of 400 gives 9 * 366 / 400 = 8.235 points,
    // which rounds to 11 pixels in the last comparison.
    const qreal points = width > 30.5 * em ? 9 * 30.5 * em / width : 9;
    // LayoutFont is not told the resolution, so the size it returns for a family has to hold in
    // the rows of all three.
    const QFont font = toolkit::LayoutFont(family);
    QCOMPARE(font.family(), family);
    QVERIFY(font.pointSizeF() <= 9);
    // Engines are made in whole pixels: the same pixel size is the same text.
    QCOMPARE(qRound(font.pointSizeF() * dpi / 72), qRound(points * dpi / 72));
}

QTEST_MAIN(tst_Layout)
#include "tst_layout.moc"
