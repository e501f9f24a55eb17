// The cost of one tick of the monitor against the length of the logs, through the program's own
// windows and code: the tick is delivered to Timer1 as the event loop delivers it, and the
// repaint it causes is run before the clock stops. The logs are filled the way WriteToMemo
// fills them (Lines()->Add, one event-like line at a time).
//
// Kinds of tick:
//   event_warnings  raises a warning: check, reset, line formatting, append to the warnings
//                   log, flash step, repaint
//   event_alarms    the same for an alarm and the alarms log
//   flash           nothing raised: one flash step of both (unacknowledged) logs and repaint
//
// The measure is the main thread's CPU time (CLOCK_THREAD_CPUTIME_ID), painting included.
//
// FlashStep/against_before: the flash-only tick on two log windows holding 10 lines, against the
// same flash step done the way the text area applied its colours before (a copy of that code,
// below: a full palette change of the text area for the background and another for the text)
// on a third pair of log windows of the same classes, tick for tick in turn. Besides the time it
// counts the paint events per tick of each part of the warnings log: text (viewport), frame,
// scroll bar.
//
// The floor is the same tick at 10 lines, measured in the same benchmark, tick for tick in
// turn with the long logs: besides the program's own two log windows, holding N lines, two more
// log windows of the same classes are created the way the program creates its windows, holding
// 10 lines, and the monitor's references to its log windows are pointed at one pair or the
// other before each tick. A busy moment of the shared machine so falls on both alike. The
// benchmark's time is the tick at N lines (manual time); "floor_us" is the tick at 10 lines and
// "ratio" the one over the other. At N = 10 both pairs hold 10 lines: the ratio tells how
// close to 1.00 the method itself comes.
//
//   bench_tick [--lines=10,10000,100000,1000000] [benchmark flags]

#include "rv93fixture.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kFloorLines = 10;

double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Tells that a tick's repaint has really happened, rather than assuming one round of events
// is enough.
class TPaintCounter : public QObject {
public:
    int Count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++Count;
        return false;
    }
};

std::map<const QWidget *, TPaintCounter *> paintCounters;

int PaintsOf(const QWidget *widget)
{
    return paintCounters.at(widget)->Count;
}

int Paints(const TMemo &memo)
{
    return PaintsOf(memo.viewport());
}

void CountPaintsOf(QWidget *widget)
{
    auto *counter = new TPaintCounter;
    counter->setParent(widget);
    widget->installEventFilter(counter);
    paintCounters[widget] = counter;
}

// The text is painted in the viewport, the frame by the text area itself.
void CountPaints(TMemo &memo)
{
    CountPaintsOf(memo.viewport());
    CountPaintsOf(&memo);
    CountPaintsOf(memo.verticalScrollBar());
}

// A pair of log windows the monitor writes to and flashes.
struct TLogs {
    TRV93fWarnings *Warnings = nullptr;
    TRV93fAlarms *Alarms = nullptr;
};

// Created by the application like the program's own windows; the application keeps the
// references until it destroys the windows, so they live as long as the program.
TRV93fWarnings *floorWarnings = nullptr;
TRV93fAlarms *floorAlarms = nullptr;

TRV93fWarnings *beforeWarnings = nullptr;
TRV93fAlarms *beforeAlarms = nullptr;

TLogs programLogs;
TLogs floorLogs;
TLogs beforeLogs;

// The reference for FlashStep/against_before: how TMemo applied a colour until it changed,
// kept here (and only here) to measure against. Each colour set resolved a whole palette and
// set it on the text area, which propagated to its viewport and scroll bars and repainted all
// of the text area.
struct TBeforeColors {
    TColor Color = clDefault;
    TColor FontColor = clDefault;
};
std::map<const TMemo *, TBeforeColors> beforeColors;

void ApplyColorsBefore(TMemo &memo)
{
    const TBeforeColors &colors = beforeColors[&memo];
    const QPalette standard = QApplication::palette(&memo);
    QPalette palette = standard;
    palette.setColor(QPalette::Base, ColorToQColor(colors.Color, standard, QPalette::Base));
    palette.setColor(QPalette::Text, ColorToQColor(colors.FontColor, standard, QPalette::Text));
    memo.setPalette(palette);
}

void FlashBefore(TMemo &memo, TColor cl1, TColor cl2)
{
    TBeforeColors &colors = beforeColors[&memo];
    const bool second = colors.Color == cl1;
    colors.Color = second ? cl2 : cl1;
    ApplyColorsBefore(memo);
    colors.FontColor = second ? cl1 : cl2;
    ApplyColorsBefore(memo);
}

void Use(const TLogs &logs)
{
    RV93fWarnings = logs.Warnings;
    RV93fAlarms = logs.Alarms;
}

void Settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// Runs events until the given text areas have been painted again; waiting (not spending CPU)
// for whatever the repaint may be scheduled behind.
bool PaintsArrive(const TMemo &warnings, int warningsAtLeast, const TMemo &alarms,
                  int alarmsAtLeast)
{
    for (int round = 0; round < 200; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (Paints(warnings) >= warningsAtLeast && Paints(alarms) >= alarmsAtLeast)
            return true;
        QEventLoop wait;
        QTimer::singleShot(5, &wait, &QEventLoop::quit);
        wait.exec();
    }
    return false;
}

// The shape of the program's own event lines, built with the same functions.
QString EventLikeLine(int number, bool alarm)
{
    return IntToStr(number)
           + (alarm ? QLatin1StringView(": Alarm seen at ")
                    : QLatin1StringView(": Warning seen at "))
           + DateTimeToStr(Now()) + QLatin1StringView(" Scrollbar Position: ")
           + IntToStr(alarm ? 75 : 45);
}

void FillTo(TMemo &memo, int lines, bool alarm)
{
    if (memo.Lines()->Count() > lines)
        memo.Lines()->Clear();
    for (int count = memo.Lines()->Count(); count < lines; ++count) {
        memo.Lines()->Add(EventLikeLine(count + 1, alarm));
        // The running program has the event loop between any two lines.
        if (count % 1000 == 0)
            Settle();
    }
    Settle();
}

// Takes back the line a measured tick appended, so that every tick meets the same length.
void RemoveLastLine(TMemo &memo)
{
    QTextDocument *document = memo.document();
    document->setUndoRedoEnabled(false);
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::PreviousBlock, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    document->setUndoRedoEnabled(true);
}

enum class TTickKind { WarningEvent, AlarmEvent, Flash };

// Brings a pair of logs to the state the kind of tick starts from, at the length it has.
void Prepare(const TLogs &logs, TTickKind kind)
{
    Use(logs);
    if (kind == TTickKind::Flash) {
        // Both logs unacknowledged, at the same length as before.
        TRV93Fixture::TickAt(75);
        RemoveLastLine(*logs.Alarms->Memo1);
        TRV93Fixture::TickAt(45);
        RemoveLastLine(*logs.Warnings->Memo1);
    } else {
        RV93f1->buAckWarn->click();
        RV93f1->buAckAlarm->click();
    }
    Settle();
}

// One tick on the given logs; returns its CPU time, or a negative value with `error` set.
double TimedTick(const TLogs &logs, TTickKind kind, std::string *error)
{
    Use(logs);
    TMemo &warnings = *logs.Warnings->Memo1;
    TMemo &alarms = *logs.Alarms->Memo1;
    const bool alarm = kind == TTickKind::AlarmEvent;
    const bool flash = kind == TTickKind::Flash;
    TMemo &target = alarm ? alarms : warnings;
    const int lines = target.Lines()->Count();
    if (!flash) {
        // The operator's move is not part of the tick.
        RV93f1->ScrollBar1->SetPosition(alarm ? 75 : 45);
        Settle();
    }
    const int warningsPaints = Paints(warnings) + (flash || !alarm ? 1 : 0);
    const int alarmsPaints = Paints(alarms) + (flash || alarm ? 1 : 0);

    const double start = ThreadCpuSeconds();
    TRV93Fixture::Tick();
    const bool painted = PaintsArrive(warnings, warningsPaints, alarms, alarmsPaints);
    const double stop = ThreadCpuSeconds();

    if (!painted) {
        *error = "the tick's repaint did not happen";
        return -1;
    }
    if (!flash) {
        if (target.Lines()->Count() != lines + 1) {
            *error = "the tick did not append exactly one line";
            return -1;
        }
        RemoveLastLine(target);
        Settle();
    }
    return stop - start;
}

// Times `measured` and `reference` once each, which one first alternating from call to call,
// so that neither always meets the caches the other left. Each returns its seconds and reports a
// failure in `error`; the second is not run after a failure of the first.
template <class Measured, class Reference>
bool TimeInTurn(bool *measuredFirst, Measured measured, Reference reference,
                double *measuredSeconds, double *referenceSeconds, const std::string &error)
{
    *measuredFirst = !*measuredFirst;
    if (*measuredFirst) {
        *measuredSeconds = measured();
        *referenceSeconds = error.empty() ? reference() : -1;
    } else {
        *referenceSeconds = reference();
        *measuredSeconds = error.empty() ? measured() : -1;
    }
    return error.empty();
}

void BM_Tick(benchmark::State &state, TTickKind kind, int lines)
{
    FillTo(*programLogs.Warnings->Memo1, lines, false);
    FillTo(*programLogs.Alarms->Memo1, lines, true);
    FillTo(*floorLogs.Warnings->Memo1, kFloorLines, false);
    FillTo(*floorLogs.Alarms->Memo1, kFloorLines, true);
    Prepare(programLogs, kind);
    Prepare(floorLogs, kind);

    double programSeconds = 0;
    double floorSeconds = 0;
    std::string error;
    bool programFirst = false;
    for (auto _ : state) {
        double program = 0;
        double floor = 0;
        if (!TimeInTurn(
                &programFirst, [&] { return TimedTick(programLogs, kind, &error); },
                [&] { return TimedTick(floorLogs, kind, &error); }, &program, &floor, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.SetIterationTime(program);
        programSeconds += program;
        floorSeconds += floor;
    }
    Use(programLogs);
    state.counters["lines"] = double(programLogs.Warnings->Memo1->Lines()->Count());
    state.counters["floor_us"] = benchmark::Counter(floorSeconds * 1e6,
                                                    benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = floorSeconds > 0 ? programSeconds / floorSeconds : 0;
}

// Paint events of the warnings log's parts, added up over the measured steps.
struct TPartPaints {
    int Text = 0;
    int Frame = 0;
    int ScrollBar = 0;
};

int PartPaintsNow(const TMemo &memo, int TPartPaints::*part)
{
    if (part == &TPartPaints::Text)
        return PaintsOf(memo.viewport());
    if (part == &TPartPaints::Frame)
        return PaintsOf(&memo);
    return PaintsOf(memo.verticalScrollBar());
}

// One flash step of both logs of `logs`, the program's way (a tick with both logs
// unacknowledged) or the way before; its CPU time, or a negative value with `error` set.
double TimedFlashStep(const TLogs &logs, bool before, TPartPaints *paints, std::string *error)
{
    Use(logs);
    TMemo &warnings = *logs.Warnings->Memo1;
    TMemo &alarms = *logs.Alarms->Memo1;
    const TPartPaints start{PartPaintsNow(warnings, &TPartPaints::Text),
                            PartPaintsNow(warnings, &TPartPaints::Frame),
                            PartPaintsNow(warnings, &TPartPaints::ScrollBar)};
    const int warningsPaints = Paints(warnings) + 1;
    const int alarmsPaints = Paints(alarms) + 1;

    const double begin = ThreadCpuSeconds();
    if (before) {
        FlashBefore(warnings, clBlue, clYellow);
        FlashBefore(alarms, clRed, clWindow);
    } else {
        TRV93Fixture::Tick();
    }
    const bool painted = PaintsArrive(warnings, warningsPaints, alarms, alarmsPaints);
    const double end = ThreadCpuSeconds();
    if (!painted) {
        *error = "the flash step's repaint did not happen";
        return -1;
    }
    // Anything still to come for this step is counted with it, outside the timed part.
    Settle();
    paints->Text += PartPaintsNow(warnings, &TPartPaints::Text) - start.Text;
    paints->Frame += PartPaintsNow(warnings, &TPartPaints::Frame) - start.Frame;
    paints->ScrollBar += PartPaintsNow(warnings, &TPartPaints::ScrollBar) - start.ScrollBar;
    return end - begin;
}

void BM_FlashAgainstBefore(benchmark::State &state)
{
    for (const TLogs &logs : {floorLogs, beforeLogs}) {
        FillTo(*logs.Warnings->Memo1, kFloorLines, false);
        FillTo(*logs.Alarms->Memo1, kFloorLines, true);
    }
    Prepare(floorLogs, TTickKind::Flash);
    Use(beforeLogs);
    Settle();

    double nowSeconds = 0;
    double beforeSeconds = 0;
    TPartPaints nowPaints;
    TPartPaints beforePaints;
    std::string error;
    bool nowFirst = false;
    for (auto _ : state) {
        double now = 0;
        double before = 0;
        if (!TimeInTurn(
                &nowFirst, [&] { return TimedFlashStep(floorLogs, false, &nowPaints, &error); },
                [&] { return TimedFlashStep(beforeLogs, true, &beforePaints, &error); }, &now,
                &before, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.SetIterationTime(now);
        nowSeconds += now;
        beforeSeconds += before;
    }
    Use(programLogs);
    using C = benchmark::Counter;
    state.counters["before_us"] = C(beforeSeconds * 1e6, C::kAvgIterations);
    state.counters["ratio"] = beforeSeconds > 0 ? nowSeconds / beforeSeconds : 0;
    // Paint events per step of the warnings log's text, frame and scroll bar.
    state.counters["text_paints"] = C(nowPaints.Text, C::kAvgIterations);
    state.counters["frame_paints"] = C(nowPaints.Frame, C::kAvgIterations);
    state.counters["bar_paints"] = C(nowPaints.ScrollBar, C::kAvgIterations);
    state.counters["before_text_paints"] = C(beforePaints.Text, C::kAvgIterations);
    state.counters["before_frame_paints"] = C(beforePaints.Frame, C::kAvgIterations);
    state.counters["before_bar_paints"] = C(beforePaints.ScrollBar, C::kAvgIterations);
}

std::vector<int> ParseLines(const std::string &text)
{
    std::vector<int> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t comma = text.find(',', start);
        lines.push_back(std::stoi(text.substr(start, comma - start)));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return lines;
}

void Register(int lines)
{
    const struct {
        const char *name;
        TTickKind kind;
    } kinds[] = {{"event_warnings", TTickKind::WarningEvent},
                 {"event_alarms", TTickKind::AlarmEvent},
                 {"flash", TTickKind::Flash}};
    for (const auto &kind : kinds) {
        const std::string name = std::string("Tick/") + kind.name + "/lines:" + std::to_string(lines);
        benchmark::RegisterBenchmark(name.c_str(), BM_Tick, kind.kind, lines)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    std::vector<int> lineCounts = {10, 10000, 100000, 1000000};
    int qtArgc = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--lines=", 0) == 0) {
            lineCounts = ParseLines(arg.substr(8));
        } else {
            std::fprintf(stderr, "unknown argument %s\n", argv[i]);
            return 2;
        }
    }

    QApplication application(qtArgc, argv);
    TRV93Fixture fixture;
    programLogs = {RV93fWarnings, RV93fAlarms};
    Application->CreateForm(floorWarnings);
    Application->CreateForm(floorAlarms);
    floorLogs = {floorWarnings, floorAlarms};
    Application->CreateForm(beforeWarnings);
    Application->CreateForm(beforeAlarms);
    beforeLogs = {beforeWarnings, beforeAlarms};
    // Before, the scroll bars inherited every colour of the text area.
    for (TMemo *memo : {beforeWarnings->Memo1, beforeAlarms->Memo1}) {
        for (QObject *child : memo->children()) {
            auto *widget = qobject_cast<QWidget *>(child);
            if (widget && widget != memo->viewport())
                widget->setPalette(QPalette());
        }
    }
    // Shown as the program shows them: the logs at creation, the monitor last and active.
    RV93f1->show();
    RV93f1->raise();
    RV93f1->activateWindow();
    // Ticks come only from the benchmark, never from the running system timer.
    RV93f1->Timer1->killTimer(RV93f1->Timer1->TimerId());
    for (const TLogs &logs : {programLogs, floorLogs, beforeLogs}) {
        CountPaints(*logs.Warnings->Memo1);
        CountPaints(*logs.Alarms->Memo1);
    }
    Settle();

    benchmark::RegisterBenchmark("FlashStep/against_before/lines:10", BM_FlashAgainstBefore)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    for (int lines : lineCounts)
        Register(lines);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The application destroys its windows through the references it was given.
    Use(programLogs);
    return 0;
}
