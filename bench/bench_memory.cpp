// Memory per stored log line at 1,000,000 lines: the program's warnings log filled through its
// own append (Lines()->Add), against a bare QPlainTextEdit of the same kind (same wrap mode,
// size and scroll bars) filled with the same lines the plain way (cursor at the end, insertText
// then insertBlock, one call each per line), and against the raw text (UTF-16 units x 2).
// Resident memory comes from /proc/self/statm, heap from mallinfo2(); each is the growth from
// just before the first line to just after the last one, divided by the number of lines.
//
// Run each variant in a process of its own for clean numbers:
//   bench_memory --benchmark_filter=^MemoryPerLine/program/
//   bench_memory --benchmark_filter=^MemoryPerLine/bare/
//   bench_memory --benchmark_filter=^MemoryPerLine/bare_with_undo/
// (Google Benchmark names each run with its iterations after one more slash.)
// The bare text area has its undo record switched off as the program's log has; the variant
// with Qt's default undo record on shows what that record alone would cost. What Qt alone
// keeps per line, without the program's code at all: textarea_memory.
//
//   bench_memory [--lines=1000000] [benchmark flags]

#include "rv93fixture.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextCursor>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace {

int lineCount = 1000000;

struct TMemoryUse {
    double Resident = 0;
    double Heap = 0;
};

TMemoryUse MemoryNow()
{
    TMemoryUse use;
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    use.Resident = double(resident) * double(sysconf(_SC_PAGESIZE));
    const struct mallinfo2 heap = mallinfo2();
    use.Heap = double(heap.uordblks) + double(heap.hblkhd);
    return use;
}

void Settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// The shape of the program's own event lines, built with the same functions.
QString EventLikeLine(int number)
{
    return IntToStr(number) + QLatin1StringView(": Warning seen at ") + DateTimeToStr(Now())
           + QLatin1StringView(" Scrollbar Position: ") + IntToStr(45);
}

template <class AppendLine>
void Measure(benchmark::State &state, AppendLine append)
{
    for (auto _ : state) {
        Settle();
        malloc_trim(0);
        const TMemoryUse before = MemoryNow();
        double rawBytes = 0;
        for (int number = 1; number <= lineCount; ++number) {
            const QString line = EventLikeLine(number);
            rawBytes += double(line.size()) * 2.0;
            append(line);
            // The running program has the event loop between any two lines.
            if (number % 1000 == 0)
                Settle();
        }
        Settle();
        const TMemoryUse after = MemoryNow();
        state.counters["rss_bytes_per_line"] = (after.Resident - before.Resident) / lineCount;
        state.counters["heap_bytes_per_line"] = (after.Heap - before.Heap) / lineCount;
        state.counters["raw_bytes_per_line"] = rawBytes / lineCount;
        state.counters["lines"] = lineCount;
    }
}

void BM_Program(benchmark::State &state)
{
    TRV93Fixture fixture;
    RV93f1->show();
    RV93f1->raise();
    RV93f1->activateWindow();
    RV93f1->Timer1->killTimer(RV93f1->Timer1->TimerId());
    TMemo &memo = TRV93Fixture::Warnings();
    Measure(state, [&memo](const QString &line) { memo.Lines()->Add(line); });
    if (memo.Lines()->Count() != lineCount)
        state.SkipWithError("the log does not hold the lines written");
}

void BM_Bare(benchmark::State &state, bool undo)
{
    // The warnings log's window and text area, without the program around them.
    QWidget window;
    window.move(540, 40);
    window.resize(349, 110);
    auto *text = new QPlainTextEdit(&window);
    text->setGeometry(8, 8, 314, 94);
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->document()->setUndoRedoEnabled(undo);
    window.show();
    Settle();
    QTextCursor cursor(text->document());
    Measure(state, [&cursor](const QString &line) {
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(line);
        cursor.insertBlock();
    });
    if (text->document()->blockCount() != lineCount + 1)
        state.SkipWithError("the text area does not hold the lines written");
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--lines=", 0) == 0) {
            lineCount = std::stoi(arg.substr(8));
        } else {
            std::fprintf(stderr, "unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    // The same lines in every variant: the fixture's clock and settings for the bare one too.
    SetNowFunction([] { return QDateTime(QDate(2012, 12, 21), QTime(14, 5, 9)); });
    FormatSettings() = {QStringLiteral("dd/mm/yyyy"), QLatin1Char('/'), QLatin1Char(':'), true};

    benchmark::RegisterBenchmark("MemoryPerLine/program", BM_Program)
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("MemoryPerLine/bare", BM_Bare, false)
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("MemoryPerLine/bare_with_undo", BM_Bare, true)
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
