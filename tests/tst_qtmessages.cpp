/*
 * Checks two functions of the toolkit namespace: one holds and later releases Qt's messages, the
 * other tells which of them belong to a screen reader's conversation. The first test lets eight
 * threads warn while messages are held, releases them to a handler that collects the texts in a
 * shared list, and then reads that list once the threads have ended. The second is table driven
 * and passes hand-made message contexts straight to the classifier, so it needs no screen reader.
 */
#include "qtmessages.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {

QMutex receivedMutex;
QStringList received;

// Takes the lock because a message handler runs on whichever thread is warning, and a QStringList
// must not be appended to from two threads at once.
void Receive(QtMsgType, const QMessageLogContext &, const QString &text)
{
    const QMutexLocker lock(&receivedMutex);
    received.append(text);
}

} // namespace

// What becomes of Qt's messages while the platform comes up and after, and which of them about
// the screen reader are the program's business.
class tst_QtMessages : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void messagesFromOtherThreadsAreKeptWhole_data();
    void messagesFromOtherThreadsAreKeptWhole();
    void screenReaderConversation_data();
    void screenReaderConversation();
};

void tst_QtMessages::messagesFromOtherThreadsAreKeptWhole_data()
{
    QTest::addColumn<bool>("releasedWhileTheyCome");
    QTest::newRow("all held, then released") << false;
    QTest::newRow("released while the threads still warn") << true;
}

// Qt warns from its own threads while the application object is made (the xcb event reader, a
// platform theme's or the accessibility bridge's D-Bus thread): every message goes out once, and
// each thread's in the order it said them.
void tst_QtMessages::messagesFromOtherThreadsAreKeptWhole()
{
    QFETCH(bool, releasedWhileTheyCome);
    constexpr int kThreads = 8, kEach = 2000;
    // The list is global, so the texts of the previous data row have to go first.
    received.clear();
    const QtMessageHandler before = toolkit::HoldStartupMessages();
    std::atomic<int> said = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &said] {
            for (int i = 0; i < kEach; ++i) {
                qWarning("%d %d", t, i);
                // Counted only after qWarning returns, so the count never runs ahead of the
                // messages already handed over.
                ++said;
            }
        });
    if (releasedWhileTheyCome) {
        // Waits for a quarter of the messages, 4000 of 16000, so that some are already held when
        // the release starts.
        while (said < kThreads * kEach / 4)
            std::this_thread::yield();
    } else {
        for (std::thread &thread : threads)
            thread.join();
    }
    toolkit::ReleaseStartupMessages({}, Receive);
    // In the first row the threads are joined already, and joining one twice would throw.
    for (std::thread &thread : threads)
        if (thread.joinable())
            thread.join();
    // Put back only after the joins, or late warnings would miss the list. From here on nothing
    // else writes to it, so it is read without the lock.
    qInstallMessageHandler(before);

    QCOMPARE(received.size(), kThreads * kEach);
    std::vector<int> next(kThreads, 0);
    for (const QString &text : std::as_const(received)) {
        const QStringList numbers = text.split(u' ');
        QCOMPARE(numbers.size(), 2);
        const int t = numbers[0].toInt();
        QVERIFY(t >= 0 && t < kThreads);
        // Each thread's numbers must run 0, 1, 2 and so on: after "3 0" the next text from thread
        // 3 has to be "3 1". A lost, doubled or swapped message breaks the run.
        QCOMPARE(numbers[1].toInt(), next[t]);
        ++next[t];
    }
}

void tst_QtMessages::screenReaderConversation_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("conversation");

    const QString atspi = QStringLiteral("qt.accessibility.atspi");
    QTest::newRow("a method Qt's bridge lacks (Qt 6.8)")
        << int(QtWarningMsg) << atspi
        << "AtSpiAdaptor::valueInterface does not implement \"GetText\" "
           "\"/org/a11y/atspi/accessible/1\""
        << true;
    QTest::newRow("a method Qt's bridge lacks (Qt 6.4)")
        << int(QtWarningMsg) << atspi
        << "WARNING: AtSpiAdaptor::textInterface does not implement \"GetStringAtOffset\" \"/x\""
        << true;
    QTest::newRow("an event the screen reader asked for that Qt does not send")
        << int(QtWarningMsg) << atspi << "Subscription string not handled: \"Window:Destroy:\""
        << true;
    // This one comes in the default category, so the accessibility category cannot be a condition
    // for every match.
    QTest::newRow("a key the screen reader answered late")
        << int(QtWarningMsg) << "default"
        << "QSpiApplication::keyEventError  \"org.freedesktop.DBus.Error.NoReply\" \"Did not "
           "receive a reply.\""
        << true;
    // Category and type are those of the first rows, so only the text tells this one apart.
    QTest::newRow("an event of the program's on an object that cannot have it")
        << int(QtWarningMsg) << atspi
        << "Sending TextCaretMoved from object that does not implement text interface: 0x1"
        << false;
    QTest::newRow("another warning of the bridge")
        << int(QtWarningMsg) << atspi << "ValueChanged event from invalid accessible." << false;
    QTest::newRow("the same text as debug output someone switched on")
        << int(QtDebugMsg) << atspi
        << "AtSpiAdaptor::valueInterface does not implement \"GetText\" \"/x\"" << false;
    QTest::newRow("another category")
        << int(QtWarningMsg) << "qt.qpa.xcb"
        << "AtSpiAdaptor::valueInterface does not implement \"GetText\"" << false;
}

void tst_QtMessages::screenReaderConversation()
{
    QFETCH(int, type);
    QFETCH(QString, category);
    QFETCH(QString, text);
    QFETCH(bool, conversation);
    // The context keeps just the pointer to the category name, so the bytes need a variable that
    // outlives the call.
    const QByteArray name = category.toLatin1();
    const QMessageLogContext context(nullptr, 0, nullptr, name.constData());
    QCOMPARE(toolkit::FromScreenReaderConversation(QtMsgType(type), context, text),
             conversation);
}

QTEST_GUILESS_MAIN(tst_QtMessages)
#include "tst_qtmessages.moc"
