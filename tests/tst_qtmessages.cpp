#include "platform.h"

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

void Receive(QtMsgType, const QMessageLogContext &, const QString &text)
{
    const QMutexLocker lock(&receivedMutex);
    received.append(text);
}

} // namespace

// What becomes of Qt's messages while the platform comes up and after.
class tst_QtMessages : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void messagesFromOtherThreadsAreKeptWhole_data();
    void messagesFromOtherThreadsAreKeptWhole();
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
    received.clear();
    const QtMessageHandler before = toolkit::HoldStartupMessages();
    std::atomic<int> said = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &said] {
            for (int i = 0; i < kEach; ++i) {
                qWarning("%d %d", t, i);
                ++said;
            }
        });
    if (releasedWhileTheyCome) {
        while (said < kThreads * kEach / 4)
            std::this_thread::yield();
    } else {
        for (std::thread &thread : threads)
            thread.join();
    }
    toolkit::ReleaseStartupMessages({}, Receive);
    for (std::thread &thread : threads)
        if (thread.joinable())
            thread.join();
    qInstallMessageHandler(before);

    QCOMPARE(received.size(), kThreads * kEach);
    std::vector<int> next(kThreads, 0);
    for (const QString &text : std::as_const(received)) {
        const QStringList numbers = text.split(u' ');
        QCOMPARE(numbers.size(), 2);
        const int t = numbers[0].toInt();
        QVERIFY(t >= 0 && t < kThreads);
        QCOMPARE(numbers[1].toInt(), next[t]);
        ++next[t];
    }
}

QTEST_GUILESS_MAIN(tst_QtMessages)
#include "tst_qtmessages.moc"
