#include "rv93fixture.h"

#include <QApplication>
#include <QFont>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextLine>

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#ifdef Q_OS_WIN
#include <windows.h>
#include <psapi.h>
#else
#include <unistd.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

// Weeks of operation in compressed time: every tick goes through the timer's own event path,
// the clock advances one second per tick, and the program's observable results are compared
// with a model of the rules kept here.
class tst_LongRun : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void millionTicks();

private:
    std::unique_ptr<TRV93Fixture> m_fixture;
};

namespace {

constexpr qint64 kSecondsPerDay = 86400;
// 14:05:09, so that the run crosses midnight at an odd tick.
constexpr qint64 kStartSecondOfDay = 14 * 3600 + 5 * 60 + 9;

qint64 elapsedSeconds = 0;

QDate StartDate()
{
    return QDate(2012, 12, 21);
}

QDateTime ClockAt(qint64 elapsed)
{
    const qint64 seconds = kStartSecondOfDay + elapsed;
    return QDateTime(StartDate().addDays(seconds / kSecondsPerDay),
                     QTime(0, 0).addSecs(int(seconds % kSecondsPerDay)));
}

QDateTime RunClock()
{
    return ClockAt(elapsedSeconds);
}

bool IsMidnight(qint64 elapsed)
{
    return (kStartSecondOfDay + elapsed) % kSecondsPerDay == 0;
}

// Written out by hand for the dd/mm/yyyy, "/", ":", leading-zero settings of the fixture.
QString TimeText(qint64 elapsed)
{
    const qint64 seconds = kStartSecondOfDay + elapsed;
    const QDate date = StartDate().addDays(seconds / kSecondsPerDay);
    const int second = int(seconds % kSecondsPerDay);
    QString text = QString::asprintf("%02d/%02d/%04d", date.day(), date.month(), date.year());
    if (second != 0)
        text += QString::asprintf(" %02d:%02d:%02d", second / 3600, second / 60 % 60, second % 60);
    return text;
}

qint64 ResidentBytes()
{
#ifdef Q_OS_WIN
    // The working set is what Windows calls resident; kernel32 answers for it itself.
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return 0;
    return qint64(counters.WorkingSetSize);
#else
    long size = 0;
    long resident = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &size, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return qint64(resident) * sysconf(_SC_PAGESIZE);
#endif
}

// One log as the rules say it must look: its events in order and its two colours.
struct TLogModel {
    TColor cl1;
    TColor cl2;
    QLatin1StringView seenAt;
    bool acknowledged = true;
    TColor color = clDefault;
    TColor fontColor = clDefault;
    struct TEvent {
        qint32 tick;
        qint32 position;
    };
    std::vector<TEvent> events;

    void Raise(qint32 tick, int position)
    {
        acknowledged = false;
        events.push_back({tick, position});
    }
    void FlashIfPending()
    {
        if (acknowledged)
            return;
        if (color == cl1) {
            color = cl2;
            fontColor = cl1;
        } else {
            color = cl1;
            fontColor = cl2;
        }
    }
    void Acknowledge()
    {
        acknowledged = true;
        fontColor = clWindowText;
        color = clWindow;
    }
    QString Line(std::size_t index) const
    {
        return QString::number(index + 1) + seenAt + TimeText(events[index].tick)
            + QLatin1StringView(" Scrollbar Position: ") + QString::number(events[index].position);
    }
};

// Where the operator leaves the value for a while: nowhere (0), about either limit, anywhere,
// or not touched at all, so that the value is what the previous tick left.
enum class TRunKind { Zero, NearWarningLimit, NearAlarmLimit, FullRange, Untouched, Count };

class TOperator {
public:
    explicit TOperator(quint32 seed) : m_random(seed) {}

    std::optional<int> NextPosition(qint64 tick)
    {
        if (m_runLeft == 0) {
            m_kind = TRunKind(m_random.bounded(int(TRunKind::Count)));
            m_runLeft = 1 + m_random.bounded(12);
        }
        --m_runLeft;
        // An event exactly at midnight carries the date alone; make sure some are raised.
        if (IsMidnight(tick))
            return 31 + m_random.bounded(70);
        switch (m_kind) {
        case TRunKind::Zero: return 0;
        case TRunKind::NearWarningLimit: return 29 + m_random.bounded(4);
        case TRunKind::NearAlarmLimit: return 59 + m_random.bounded(4);
        case TRunKind::FullRange: return m_random.bounded(101);
        default: return std::nullopt;
        }
    }
    bool Acknowledges() { return m_random.bounded(37) == 0; }

private:
    QRandomGenerator m_random;
    TRunKind m_kind = TRunKind::Zero;
    int m_runLeft = 0;
};

qint64 TickCount()
{
    bool ok = false;
    const qint64 fromEnvironment = qEnvironmentVariableIntValue("RV93_LONGRUN_TICKS", &ok);
    return ok && fromEnvironment > 0 ? fromEnvironment : 1000000;
}

// The memory the program has taken for its own objects: the heap in use where the C library
// says it (a figure the reuse of freed memory does not blur), else the resident size.
qint64 MemoryInUse()
{
#ifdef __GLIBC__
    const struct mallinfo2 heap = mallinfo2();
    return qint64(heap.uordblks + heap.hblkhd);
#else
    return ResidentBytes();
#endif
}

// What Qt itself keeps per laid-out line for shaping its text (HarfBuzz), apart from the line:
// the growth per layout of lines shaped as a text area shapes them, less that of the same lines
// with shaping left out (QFont::PreferNoShaping), every layout kept alive as a text area keeps
// one per block. Qt 6.11 keeps each layout's HarfBuzz buffer until the layout itself goes, and a
// text area's blocks keep theirs as long as the text holds them: no public call of Qt's gives
// it back (clearLayout, setCacheEnabled and laying out anew leave it; bench/textarea_memory).
double ShapingBytesKeptPerLayout()
{
    constexpr int kLayouts = 4000;
    std::vector<std::unique_ptr<QTextLayout>> kept;
    kept.reserve(2 * kLayouts);
    const auto growthPerLayout = [&kept](const QFont &font) {
        const qint64 before = MemoryInUse();
        for (int i = 0; i < kLayouts; ++i) {
            auto layout = std::make_unique<QTextLayout>(
                QString::number(100000 + i) + QLatin1StringView(": Warning seen at ")
                    + QLatin1StringView("21/12/2012 14:05:09 Scrollbar Position: 45"),
                font);
            layout->beginLayout();
            for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine())
                line.setLineWidth(300);
            layout->endLayout();
            kept.push_back(std::move(layout));
        }
        return double(MemoryInUse() - before) / kLayouts;
    };
    QFont unshaped = QApplication::font();
    unshaped.setStyleStrategy(QFont::PreferNoShaping);
    const double withoutShaping = growthPerLayout(unshaped);
    return growthPerLayout(QApplication::font()) - withoutShaping;
}

QString ColourText(TColor color)
{
    return QStringLiteral("$%1").arg(color, 8, 16, QLatin1Char('0'));
}

} // namespace

void tst_LongRun::init()
{
    m_fixture = std::make_unique<TRV93Fixture>();
    elapsedSeconds = 0;
    SetNowFunction(&RunClock);
}

void tst_LongRun::cleanup()
{
    m_fixture.reset();
}

void tst_LongRun::millionTicks()
{
    const qint64 ticks = TickCount();
    constexpr int kSamples = 10;
    const qint64 sampleEvery = qMax<qint64>(1, ticks / kSamples);
    // What the event loop does between two ticks besides ticking: paint the log windows and
    // run what was posted. Once per 1000 ticks keeps the run short. Not processEvents: the
    // monitor's own timer runs in real time and would slip in ticks of its own.
    constexpr int kLoopEvery = 1000;
    const auto runPostedEvents = [] {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };

    TLogModel warnings{clBlue, clYellow, QLatin1StringView(": Warning seen at ")};
    TLogModel alarms{clRed, clWindow, QLatin1StringView(": Alarm seen at ")};
    // Reserved up front, so that the model's own memory does not grow during the samples.
    warnings.events.reserve(std::size_t(ticks));
    alarms.events.reserve(std::size_t(ticks));

    TOperator operatorAtDesk(20121221);
    TMemo &warningsMemo = TRV93Fixture::Warnings();
    TMemo &alarmsMemo = TRV93Fixture::Alarms();
    TScrollBar *scrollBar = RV93f1->ScrollBar1;
    int position = scrollBar->Position();
    qint64 acknowledgements = 0;

    runPostedEvents();
    std::vector<qint64> residentAt{ResidentBytes()};
    std::vector<qint64> linesAt{0};

    for (qint64 tick = 0; tick < ticks; ++tick) {
        elapsedSeconds = tick;
        if (operatorAtDesk.Acknowledges()) {
            RV93f1->buAckWarn->click();
            warnings.Acknowledge();
            ++acknowledgements;
        }
        if (operatorAtDesk.Acknowledges()) {
            RV93f1->buAckAlarm->click();
            alarms.Acknowledge();
            ++acknowledgements;
        }
        if (const std::optional<int> moved = operatorAtDesk.NextPosition(tick)) {
            position = *moved;
            scrollBar->SetPosition(position);
        }

        TRV93Fixture::Tick();

        if (position > 60) {
            alarms.Raise(qint32(tick), position);
            position = 0;
        } else if (position > 30) {
            warnings.Raise(qint32(tick), position);
            position = 0;
        }
        warnings.FlashIfPending();
        alarms.FlashIfPending();

        if (scrollBar->Position() != position || warningsMemo.Color() != warnings.color
            || warningsMemo.FontColor() != warnings.fontColor || alarmsMemo.Color() != alarms.color
            || alarmsMemo.FontColor() != alarms.fontColor)
            QFAIL(qPrintable(
                QStringLiteral("tick %1: position %2 (model %3), warnings %4 on %5 (model %6 on %7), "
                               "alarms %8 on %9 (model %10 on %11)")
                    .arg(tick)
                    .arg(scrollBar->Position())
                    .arg(position)
                    .arg(ColourText(warningsMemo.FontColor()), ColourText(warningsMemo.Color()),
                         ColourText(warnings.fontColor), ColourText(warnings.color),
                         ColourText(alarmsMemo.FontColor()), ColourText(alarmsMemo.Color()),
                         ColourText(alarms.fontColor), ColourText(alarms.color))));

        if ((tick + 1) % kLoopEvery == 0)
            runPostedEvents();
        if ((tick + 1) % sampleEvery == 0 && residentAt.size() <= kSamples) {
            residentAt.push_back(ResidentBytes());
            linesAt.push_back(qint64(warnings.events.size() + alarms.events.size()));
        }
    }

    // The colours left at the end, and the two logs' line counts.
    QCOMPARE(warningsMemo.Color(), warnings.color);
    QCOMPARE(warningsMemo.FontColor(), warnings.fontColor);
    QCOMPARE(alarmsMemo.Color(), alarms.color);
    QCOMPARE(alarmsMemo.FontColor(), alarms.fontColor);
    QCOMPARE(qint64(warningsMemo.Lines()->Count()), qint64(warnings.events.size()));
    QCOMPARE(qint64(alarmsMemo.Lines()->Count()), qint64(alarms.events.size()));

    // Every event has exactly its line, in order, numbered without gap or repeat, with its
    // position and the time of its own tick; each log ends with a line break.
    qint64 midnightLines = 0;
    QSet<QString> alarmTimes;
    for (TLogModel *model : {&alarms, &warnings}) {
        TMemo &memo = model == &alarms ? alarmsMemo : warningsMemo;
        QTextBlock block = memo.document()->begin();
        for (std::size_t i = 0; i < model->events.size(); ++i, block = block.next()) {
            const QString expected = model->Line(i);
            if (!block.isValid() || block.text() != expected)
                QFAIL(qPrintable(QStringLiteral("line %1 of %2: \"%3\", expected \"%4\"")
                                     .arg(i + 1)
                                     .arg(memo.window()->objectName(), block.text(), expected)));
            midnightLines += IsMidnight(model->events[i].tick) ? 1 : 0;
            // Independently of the model: no tick wrote both an alarm and a warning line, the
            // time of each line telling which tick wrote it.
            const QString line = block.text();
            const qsizetype from = line.indexOf(QLatin1StringView(" seen at ")) + 9;
            const QString time =
                line.mid(from, line.indexOf(QLatin1StringView(" Scrollbar")) - from);
            if (model == &alarms)
                alarmTimes.insert(time);
            else if (alarmTimes.contains(time))
                QFAIL(qPrintable(QStringLiteral("a warning line in the tick of an alarm: ") + line));
        }
        QVERIFY2(block.isValid() && block.text().isEmpty() && !block.next().isValid(),
                 qPrintable(memo.window()->objectName()
                            + QLatin1StringView(" does not end with one line break")));
    }

    const qint64 lines = qint64(warnings.events.size() + alarms.events.size());
    qInfo("%lld ticks, %lld warnings, %lld alarms, %lld acknowledgements, %lld lines at midnight",
          ticks, qint64(warnings.events.size()), qint64(alarms.events.size()), acknowledgements,
          midnightLines);
    // What the run is meant to cover did happen.
    QVERIFY(warnings.events.size() > std::size_t(ticks / 10));
    QVERIFY(alarms.events.size() > std::size_t(ticks / 10));
    QVERIFY(acknowledgements > ticks / 100);
    if (ticks > kSecondsPerDay)
        QVERIFY(midnightLines > 0);

    // Memory: each line costs about the same at the end of the run as at its start.
    QCOMPARE(int(residentAt.size()), kSamples + 1);
    for (int i = 0; i <= kSamples; ++i)
        qInfo("after %lld ticks: %lld lines, %lld KiB resident", i * sampleEvery, linesAt[i],
              residentAt[i] / 1024);
    constexpr int kThird = kSamples / 3;
    const double firstThird = double(residentAt[kThird] - residentAt[0])
        / double(qMax<qint64>(1, linesAt[kThird] - linesAt[0]));
    const double lastThird = double(residentAt[kSamples] - residentAt[kSamples - kThird])
        / double(qMax<qint64>(1, linesAt[kSamples] - linesAt[kSamples - kThird]));
    const double overall = double(residentAt[kSamples] - residentAt[0]) / double(qMax<qint64>(1, lines));
    qInfo("resident growth per line: %.0f B in the first third, %.0f B in the last, %.0f B overall",
          firstThird, lastThird, overall);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's quarantine and shadow memory swamp what the logs themselves take.
    qInfo("resident growth not judged in a build with AddressSanitizer");
#else
    QVERIFY2(lastThird <= 2 * qMax(firstThird, 1.0),
             qPrintable(QStringLiteral("%1 B per line at the end against %2 B at the start")
                            .arg(lastThird).arg(firstThird)));
    // Where Qt keeps a shaping buffer per line (Qt 6.11), that buffer alone is above the limit:
    // the limit is then expected to fail, by the figure measured here, and holds again as soon
    // as a Qt release no longer keeps it, with nothing to change here.
    const double keptByShaping = ShapingBytesKeptPerLayout();
    qInfo("Qt %s keeps %.0f B per laid-out line for shaping its text", qVersion(), keptByShaping);
    const bool shapingKept = keptByShaping > 1024;
    const QByteArray why =
        QStringLiteral("Qt %1 keeps the HarfBuzz buffer of each laid-out line (QTextEngine) as "
                       "long as the line: %2 B per line measured here, %3 B per line in all")
            .arg(QLatin1StringView(qVersion()))
            .arg(keptByShaping, 0, 'f', 0)
            .arg(overall, 0, 'f', 0)
            .toUtf8();
    if (shapingKept)
        QEXPECT_FAIL("", why.constData(), Continue);
    QVERIFY2(lastThird < 2048, qPrintable(QStringLiteral("%1 B per line").arg(lastThird)));
    if (shapingKept)
        QEXPECT_FAIL("", why.constData(), Continue);
    QVERIFY2(overall < 2048, qPrintable(QStringLiteral("%1 B per line").arg(overall)));
#endif
}

QTEST_MAIN(tst_LongRun)
#include "tst_longrun.moc"
