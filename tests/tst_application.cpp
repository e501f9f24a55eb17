#include "application.h"
#include "formatsettings_testing.h"
#include "sysutils.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QScopeGuard>
#include <QEvent>
#include <QLoggingCategory>
#include <QTest>

namespace {

// Settings no locale has, put in force before each read so that a read that did not happen
// shows.
const TFormatSettings kUnread{QStringLiteral("yyyy/dd/mm"), u'#', u'#', true};

const char *const kLocaleVariables[] = {"LC_ALL", "LC_TIME", "LC_MESSAGES", "LANG", "LANGUAGE"};

struct TLocaleEnvironment {
    QByteArray all, time, messages, lang;
};

void SetLocaleEnvironment(const TLocaleEnvironment &environment)
{
    for (const char *name : kLocaleVariables)
        qunsetenv(name);
    const std::pair<const char *, QByteArray> values[] = {{"LC_ALL", environment.all},
                                                          {"LC_TIME", environment.time},
                                                          {"LC_MESSAGES", environment.messages},
                                                          {"LANG", environment.lang}};
    for (const auto &[name, value] : values) {
        if (!value.isNull())
            qputenv(name, value);
    }
}

} // namespace

Q_DECLARE_METATYPE(TLocaleEnvironment)

// The application object's start-up, each case bringing up a Qt application of its own and
// taking it down again, as the program does once and tests and benchmarks do many times.
class tst_Application : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void startUpReadsTheTimeLocale_data();
    void startUpReadsTheTimeLocale();
    void everyApplicationGetsTheProgramPathAlone();
    void everyApplicationFollowsChangesOfTheSettings();
    void theProgramTellsItsIdentity();
    void qtsHarmlessNoiseIsDropped_data();
    void qtsHarmlessNoiseIsDropped();
};

void tst_Application::init()
{
    QVERIFY(!QCoreApplication::instance());
    FormatSettings() = kUnread;
    Application->SetProgramPath("/opt/rv93/bin/RV93");
}

void tst_Application::cleanup()
{
    Application->DestroyForms();
    QVERIFY(!QCoreApplication::instance());
}

void tst_Application::startUpReadsTheTimeLocale_data()
{
    QTest::addColumn<TLocaleEnvironment>("environment");
    QTest::addColumn<TFormatSettings>("expected");

    const TFormatSettings german{QStringLiteral("dd/mm/yy"), u'.', u':', true};
    const TFormatSettings british{QStringLiteral("dd/mm/yyyy"), u'/', u':', true};
    const TFormatSettings fallback = TFormatSettings::Fallback();
    const QByteArray de = "de_DE.UTF-8";
    const QByteArray c = "C";
    // {LC_ALL, LC_TIME, LC_MESSAGES, LANG}
    QTest::newRow("LANG=de, LC_MESSAGES=C: English messages, German dates")
        << TLocaleEnvironment{{}, {}, c, de} << german;
    QTest::newRow("LANG=C, LC_TIME=de") << TLocaleEnvironment{{}, de, {}, c} << german;
    QTest::newRow("LANG=de, LC_TIME=C") << TLocaleEnvironment{{}, c, {}, de} << fallback;
    QTest::newRow("LANG=de alone") << TLocaleEnvironment{{}, {}, {}, de} << german;
    QTest::newRow("LC_ALL=de over LC_TIME=C") << TLocaleEnvironment{de, c, c, c} << german;
    QTest::newRow("LC_ALL=C.UTF-8 over LC_TIME=de")
        << TLocaleEnvironment{"C.UTF-8", de, de, de} << fallback;
    QTest::newRow("an empty LC_ALL is not set") << TLocaleEnvironment{"", de, {}, c} << german;
    QTest::newRow("LC_TIME=POSIX") << TLocaleEnvironment{{}, "POSIX", {}, de} << fallback;
    QTest::newRow("LANG=en_GB, LC_MESSAGES=de")
        << TLocaleEnvironment{{}, {}, de, "en_GB.UTF-8"} << british;
    QTest::newRow("nothing set") << TLocaleEnvironment{} << fallback;
}

void tst_Application::startUpReadsTheTimeLocale()
{
#if !defined(Q_OS_UNIX) || defined(Q_OS_DARWIN)
    QSKIP("the system's locale is read from the environment on Linux and Unix only");
#endif
    QFETCH(TLocaleEnvironment, environment);
    QFETCH(TFormatSettings, expected);
    SetLocaleEnvironment(environment);
    Application->Initialize();
    QCOMPARE(FormatSettings(), expected);
}

void tst_Application::everyApplicationGetsTheProgramPathAlone()
{
    // The program hands the windowing system nothing but its path, each time anew.
    for (int round = 1; round <= 3; ++round) {
        Application->Initialize();
        QCOMPARE(QCoreApplication::arguments(), QStringList{QStringLiteral("/opt/rv93/bin/RV93")});
#ifdef Q_OS_WIN
        // There the name is the running module's file name, whatever path it is given.
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("tst_application"));
#else
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("RV93"));
#endif
        Application->DestroyForms();
    }
}

void tst_Application::everyApplicationFollowsChangesOfTheSettings()
{
    SetLocaleEnvironment({"de_DE.UTF-8", {}, {}, {}});
    for (int round = 1; round <= 3; ++round) {
        Application->Initialize();
        const TFormatSettings read = FormatSettings();
        QVERIFY(read != kUnread);
        FormatSettings() = kUnread;
        // Every application object has a watcher of its own that reads the settings again on
        // a locale change (nothing sends one on Linux, nor Qt 6.4 on Windows, where the
        // watcher also follows WM_SETTINGCHANGE): one left from an earlier application would
        // not see this one's event.
        QEvent change(QEvent::LocaleChange);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &change);
        QCOMPARE(FormatSettings(), read);
        Application->DestroyForms();
    }
}

void tst_Application::theProgramTellsItsIdentity()
{
    // What RV93.cpp tells the layer; the layer itself names no desktop entry and no icon.
    Application->SetDesktopFileName(QStringLiteral("rv93"));
    Application->SetIconResource(QStringLiteral(":/icons/rv93-%1.png"));
    auto forget = qScopeGuard([] {
        Application->SetDesktopFileName(QString());
        Application->SetIconResource(QString());
    });
    Application->Initialize();
    QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("rv93"));
    QCOMPARE(QGuiApplication::windowIcon().availableSizes(),
             QList<QSize>({{16, 16}, {32, 32}, {48, 48}, {64, 64}}));
    Application->DestroyForms();

    forget.dismiss();
    Application->SetIconResource(QString());
    Application->Initialize();
    QVERIFY(QGuiApplication::windowIcon().isNull());
    Application->SetDesktopFileName(QString());
}

namespace {
QStringList passedOn;
void KeepMessage(QtMsgType, const QMessageLogContext &, const QString &text)
{
    passedOn.append(text);
}
} // namespace

void tst_Application::qtsHarmlessNoiseIsDropped_data()
{
    QTest::addColumn<QByteArray>("category");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("shown");
    // As Qt 6.8's text input writes it.
    const QString prefix = QStringLiteral(
        "virtual void QtWaylandClient::QWaylandTextInputv3::zwp_text_input_v3_leave(wl_surface*) ");
    const QByteArray textInput = "qt.qpa.wayland.textinput";
    QTest::newRow("a leave for a surface Qt let go of")
        << textInput
        << prefix + QStringLiteral("Got leave event for surface 0x0 with focusing surface 0x5581f0")
        << false;
    QTest::newRow("a leave for another surface than the focused one")
        << textInput
        << prefix + QStringLiteral("Got leave event for surface 0x5581a0 with focusing surface "
                                   "0x5581f0")
        << true;
    QTest::newRow("another warning of the text input")
        << textInput << QStringLiteral("Got preedit_string event without entering a surface")
        << true;
    QTest::newRow("the same words in another category")
        << QByteArray("qt.qpa.wayland")
        << prefix + QStringLiteral("Got leave event for surface 0x0 with focusing surface 0x5581f0")
        << true;
    // As Qt 6.11's GNOME theme writes it.
    const QByteArray gnomeTheme = "qt.qpa.theme.gnome";
    const QString noPortal = QStringLiteral(
        "dbus reply error: [ \"org.freedesktop.DBus.Error.ServiceUnknown\" ] \"The name "
        "org.freedesktop.portal.Desktop was not provided by any .service files\"");
    QTest::newRow("the GNOME theme finds no desktop portal on the session bus")
        << gnomeTheme << noPortal << false;
    QTest::newRow("a desktop portal that is there and fails")
        << gnomeTheme
        << QStringLiteral("dbus reply error: [ \"org.freedesktop.DBus.Error.NoReply\" ] \"Did "
                          "not receive a reply.\"")
        << true;
    QTest::newRow("no portal, said in another category")
        << QByteArray("qt.qpa.theme") << noPortal << true;
}

void tst_Application::qtsHarmlessNoiseIsDropped()
{
    QFETCH(QByteArray, category);
    QFETCH(QString, text);
    QFETCH(bool, shown);
    passedOn.clear();
    const QtMessageHandler testsHandler = qInstallMessageHandler(KeepMessage);
    Application->Initialize();
    const QLoggingCategory from(category.constData());
    qCWarning(from, "%s", qPrintable(text));
    Application->DestroyForms();
    qInstallMessageHandler(testsHandler);
    // The platform may have its own say as it comes up: only this message counts.
    QCOMPARE(passedOn.count(text), shown ? 1 : 0);
}

QTEST_APPLESS_MAIN(tst_Application)
#include "tst_application.moc"
