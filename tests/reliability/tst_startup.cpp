#include <QProcess>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

// A start-up that cannot go on ends the process with a message and a plain exit, never with a
// crash; each case runs in a process of its own.
class tst_Startup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void windowCreationFailure_data();
    void windowCreationFailure();
    void normalEnd_data();
    void normalEnd();
    void noWindowingSystem_data();
    void noWindowingSystem();
    void messagesKeepTheirCategory_data();
    void messagesKeepTheirCategory();
};

namespace {

struct TRunResult {
    QProcess::ExitStatus status = QProcess::CrashExit;
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// Bounded only so that a hung child fails the test instead of the whole run; nothing is
// measured against the clock. In a cross build under an emulator the programs are the target's
// as well and run through the same emulator, which RV93_EMULATOR names.
TRunResult Run(const QString &program, const QStringList &arguments,
               const QProcessEnvironment &environment)
{
    QStringList command = QProcess::splitCommand(qEnvironmentVariable("RV93_EMULATOR"));
    command << program << arguments;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(command.takeFirst(), command);
    TRunResult result;
    if (!process.waitForStarted(60000)) {
        result.err = "could not start " + program.toLocal8Bit();
        return result;
    }
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        result.err = "did not end";
        return result;
    }
    result.status = process.exitStatus();
    result.code = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
#ifdef Q_OS_WIN
    // The C runtime writes text-mode line ends there.
    result.err.replace("\r\n", "\n");
#endif
    return result;
}

QProcessEnvironment OffscreenEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // A session has a runtime directory; without one Qt says so on stderr, which is not ours.
    static const QTemporaryDir runtimeDir;
    QFile::setPermissions(runtimeDir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                 | QFileDevice::ExeOwner);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir.path());
    return environment;
}

} // namespace

void tst_Startup::windowCreationFailure_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QByteArray>("message");

    QTest::newRow("window class without a layout description")
        << "missing-layout"
        << QByteArray("Cannot create window TNoLayoutForm: "
                      "class TNoLayoutForm has no layout description.\n");
    QTest::newRow("no system timer left for the monitor window")
        << "no-timer"
        << QByteArray("Cannot create window TRV93f1: "
                      "the system could not provide the timer Timer1.\n");
}

void tst_Startup::windowCreationFailure()
{
    QFETCH(QString, mode);
    QFETCH(QByteArray, message);

    const TRunResult result =
        Run(QStringLiteral(RV93_STARTUP_FIXTURE), {mode}, OffscreenEnvironment());
    QCOMPARE(result.err, message);
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(result.status, QProcess::NormalExit);
    QCOMPARE(result.code, 217);
}

void tst_Startup::normalEnd_data()
{
    QTest::addColumn<QString>("mode");

    QTest::newRow("three windows created and destroyed before any loop") << "ok";
    QTest::newRow("main window closed while the loop runs") << "ok-run";
}

void tst_Startup::normalEnd()
{
    QFETCH(QString, mode);

    const TRunResult result = Run(QStringLiteral(RV93_STARTUP_FIXTURE), {mode}, OffscreenEnvironment());
    // The offscreen platform of the tests cannot bring a window to the front and says so when
    // the loop starts; on a real desktop nothing is written.
    QByteArray err = result.err;
    err.replace("This plugin does not support raise()\n", "");
    QCOMPARE(err, QByteArray());
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(result.status, QProcess::NormalExit);
    QCOMPARE(result.code, 0);
}

// A path in a directory of our own where no X server listens: a display number, however
// unlikely, may belong to another X server on the machine or in a container that shares the
// socket namespace.
QString DisplayWithoutServer()
{
    static const QTemporaryDir noServerDir;
    return noServerDir.filePath(QStringLiteral("X0"));
}

void tst_Startup::noWindowingSystem_data()
{
    QTest::addColumn<QString>("display");
    QTest::addColumn<QStringList>("settings");
    QTest::addColumn<QByteArray>("mentioned");
    QTest::addColumn<QByteArray>("followedBy");

    QTest::newRow("no display named anywhere")
        << QString() << QStringList() << QByteArray("display") << QByteArray();
    const QString noServer = DisplayWithoutServer();
    QTest::newRow("a display with no server behind it")
        << noServer << QStringList() << noServer.toLocal8Bit() << QByteArray();
    // Qt warns of the setting before the platform fails: the failure is the reason, the
    // warning may be why, and comes after it.
    QTest::newRow("no display, and a setting Qt rejects")
        << QString() << QStringList{QStringLiteral("QT_SCALE_FACTOR_ROUNDING_POLICY=Bogus")}
        << QByteArray("display") << QByteArray("rounding policy: Bogus");
}

void tst_Startup::noWindowingSystem()
{
#if defined(Q_OS_WIN)
    QSKIP("Windows always has its windowing system");
#elif !defined(RV93_PROGRAM)
    QSKIP("the program itself is not part of this build");
#else
    QFETCH(QString, display);
    QFETCH(QStringList, settings);
    QFETCH(QByteArray, mentioned);
    QFETCH(QByteArray, followedBy);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_MESSAGE_PATTERN"})
        environment.remove(QString::fromLatin1(name));
    if (!display.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), display);
    for (const QString &setting : settings)
        environment.insert(setting.section(QLatin1Char('='), 0, 0),
                           setting.section(QLatin1Char('='), 1));

    const TRunResult result = Run(QStringLiteral(RV93_PROGRAM), {}, environment);
    QCOMPARE(result.status, QProcess::NormalExit);
    QVERIFY2(result.code != 0, "the program claimed success without a windowing system");
    QCOMPARE(result.out, QByteArray());

    // One line, saying who speaks and what went wrong; then what else Qt warned of, if anything.
    QVERIFY2(result.err.endsWith('\n'), result.err.constData());
    const QList<QByteArray> lines = result.err.chopped(1).split('\n');
    QVERIFY2(lines.size() == (followedBy.isEmpty() ? 1 : 2), result.err.constData());
    const QByteArray prefix = "RV93: cannot start the windowing system: ";
    QVERIFY2(lines.front().startsWith(prefix), result.err.constData());
    const QByteArray reason = lines.front().mid(prefix.size());
    QVERIFY2(!reason.trimmed().isEmpty() && reason == reason.trimmed(), result.err.constData());
    QVERIFY2(reason.contains(mentioned), result.err.constData());
    if (!followedBy.isEmpty())
        QVERIFY2(lines.back().contains(followedBy), result.err.constData());
#endif
}

void tst_Startup::messagesKeepTheirCategory_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QByteArray>("expected");

    // The user chose X11 with the offscreen platform behind it: X11 fails, the start goes on,
    // and Qt's words on the failed X11 go out once the start is over, as Qt would write them.
    const QByteArray display = DisplayWithoutServer().toLocal8Bit();
    QTest::newRow("Qt's default pattern names the category")
        << QString() << "qt.qpa.xcb: could not connect to display " + display + "\n";
    QTest::newRow("a pattern of the user's with the category and the type")
        << QStringLiteral("<%{category}|%{type}> %{message}")
        << "<qt.qpa.xcb|warning> could not connect to display " + display + "\n";
}

void tst_Startup::messagesKeepTheirCategory()
{
#if defined(Q_OS_WIN)
    QSKIP("no X11 on Windows");
#else
    QFETCH(QString, pattern);
    QFETCH(QByteArray, expected);

    QProcessEnvironment environment = OffscreenEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb;offscreen"));
    environment.insert(QStringLiteral("DISPLAY"), DisplayWithoutServer());
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_MESSAGE_PATTERN"));
    if (!pattern.isEmpty())
        environment.insert(QStringLiteral("QT_MESSAGE_PATTERN"), pattern);

    const TRunResult result = Run(QStringLiteral(RV93_STARTUP_FIXTURE), {QStringLiteral("ok")},
                                  environment);
    QCOMPARE(result.status, QProcess::NormalExit);
    QCOMPARE(result.code, 0);
    QVERIFY2(result.err.startsWith(expected), result.err.constData());
#endif
}

QTEST_GUILESS_MAIN(tst_Startup)
#include "tst_startup.moc"
