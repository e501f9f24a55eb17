// CPU time of the running program over a window of wall time, with nothing to flash and with
// both logs flashing, against the minimal three-window program (which runs a 1 s timer too),
// and against the minimal program flashing its two text areas once a second (--flash), which
// tells the cost of flashing at all from the cost of the way RV93 flashes.
//
// All of them run at the same time, each on an X server of its own, so that the same moments of
// a shared machine fall on all of them. Given four displays per instance, several instances of
// each kind run and the median of each kind is reported: an idle process costs a few
// milliseconds a minute, and which core it wakes up on, next to what, moves that by half.
//
// CPU time is utime + stime from /proc/<pid>/stat (clock ticks, 10 ms each) and, finer, the
// scheduler's time on CPU of all the process's threads (/proc/<pid>/task/*/schedstat).
//
// Both logs are brought to flash the way an operator does it, with real keys: the scroll bar
// has the focus at start, End raises an alarm at the next tick, then Home and Right x 40 a
// warning. Each is awaited on screen (the log's colour) before the window starts.
//
//   idle_cpu --displays=:QUIET,:FLASHING,:MINIMAL,:MINIMAL_FLASHING[,...] [--seconds=60]
//            [--program=PATH] [--minimal=PATH] [benchmark flags]

#include "xwatch.h"

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string programPath = RV93_PROGRAM_PATH;
std::string minimalPath = RV93_MINIMAL_PATH;
std::vector<std::string> displays;
double windowSeconds = 60.0;

constexpr long kRed = 0xFF0000;
constexpr long kWhite = 0xFFFFFF;
constexpr long kBlue = 0x0000FF;
constexpr long kYellow = 0xFFFF00;

const TClientWindow *Find(const TLaunch &launch, const std::string &title)
{
    for (const TClientWindow &window : launch.Windows)
        if (window.Title == title)
            return &window;
    return nullptr;
}

bool Keys(const std::string &display, const std::vector<std::string> &keys)
{
    std::vector<std::string> argv = {"/usr/bin/xdotool", "key"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    const pid_t pid = Spawn(argv, ProgramEnvironment(display));
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)
           && WEXITSTATUS(status) == 0;
}

// Raises an alarm and then a warning with the keyboard, and sees both logs take their colours.
std::string StartFlashing(TXServer &server, const TLaunch &launch)
{
    const TClientWindow *monitor = Find(launch, "RV93f1");
    const TClientWindow *warnings = Find(launch, "RV93fWarnings");
    const TClientWindow *alarms = Find(launch, "RV93fAlarms");
    if (!monitor || !warnings || !alarms)
        return "the program's windows were not found by their titles";
    if (!server.WaitForFocus(monitor->Id, 5.0))
        return "the monitor window did not get the focus";
    // Middle of each text area, below the line that will be written.
    if (!Keys(server.Display(), {"End"}))
        return "xdotool failed";
    if (!server.WaitForPixel(alarms->Id, 8 + 392 / 2, 8 + 136 / 2, {kRed}, 5.0))
        return "the alarms log did not start flashing";
    std::vector<std::string> keys = {"Home"};
    for (int i = 0; i < 40; ++i)
        keys.push_back("Right");
    if (!Keys(server.Display(), keys))
        return "xdotool failed";
    if (!server.WaitForPixel(warnings->Id, 8 + 314 / 2, 8 + 94 / 2, {kBlue, kYellow}, 5.0))
        return "the warnings log did not start flashing";
    return {};
}

void SleepSeconds(double seconds)
{
    timespec pause{time_t(seconds), long((seconds - double(time_t(seconds))) * 1e9)};
    while (nanosleep(&pause, &pause) != 0) {
    }
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

void BM_IdleCpu(benchmark::State &state)
{
    struct TKind {
        const char *name;
        std::vector<std::string> argv;
        bool keysToFlash;
        bool flashes;
    };
    const TKind kinds[] = {{"program_quiet", {programPath}, false, false},
                           {"program_flashing", {programPath}, true, true},
                           {"minimal", {minimalPath}, false, false},
                           {"minimal_flashing", {minimalPath, "--flash"}, false, true}};
    constexpr int kKinds = 4;
    const int count = int(displays.size());
    for (auto _ : state) {
        // Instance i is of kind i % 4, so that each kind is spread over the whole run.
        std::vector<std::unique_ptr<TXServer>> servers;
        std::vector<TLaunch> launches;
        std::string error;
        for (int i = 0; i < count && error.empty(); ++i) {
            const TKind &kind = kinds[i % kKinds];
            servers.push_back(std::make_unique<TXServer>(displays[i]));
            launches.push_back(servers[i]->LaunchAndWaitDrawn(kind.argv, 3, 30.0));
            error = launches[i].Error;
            if (error.empty() && kind.keysToFlash)
                error = StartFlashing(*servers[i], launches[i]);
        }
        if (error.empty()) {
            // Let the start-up's tail (deferred work, the first ticks) pass for all of them.
            SleepSeconds(3.0);
            std::vector<long long> ticks(count);
            std::vector<long long> nanoseconds(count);
            for (int i = 0; i < count; ++i) {
                ticks[i] = CpuTicks(launches[i].Pid);
                nanoseconds[i] = CpuNanoseconds(launches[i].Pid);
            }
            const double start = MonotonicSeconds();
            SleepSeconds(windowSeconds);
            const double elapsed = MonotonicSeconds() - start;
            const double msPerTick = 1000.0 / double(sysconf(_SC_CLK_TCK));
            std::vector<double> tickMs[kKinds];
            std::vector<double> schedMs[kKinds];
            for (int i = 0; i < count; ++i) {
                const long long ticksAfter = CpuTicks(launches[i].Pid);
                const long long nanosecondsAfter = CpuNanoseconds(launches[i].Pid);
                if (ticksAfter < 0 || nanosecondsAfter < 0) {
                    error = std::string(kinds[i % kKinds].name) + " ended during the window";
                    break;
                }
                tickMs[i % kKinds].push_back(double(ticksAfter - ticks[i]) * msPerTick);
                schedMs[i % kKinds].push_back(double(nanosecondsAfter - nanoseconds[i]) * 1e-6);
            }
            state.SetIterationTime(elapsed);
            for (int k = 0; k < kKinds && error.empty(); ++k) {
                const std::string name = kinds[k].name;
                state.counters[name + "_cpu_ms"] = Median(tickMs[k]);
                state.counters[name + "_sched_cpu_ms"] = Median(schedMs[k]);
                state.counters[name + "_sched_cpu_ms_min"] =
                    *std::min_element(schedMs[k].begin(), schedMs[k].end());
                state.counters[name + "_sched_cpu_ms_max"] =
                    *std::max_element(schedMs[k].begin(), schedMs[k].end());
            }
            // The flashing ones still flash at the end, and the quiet ones never started to.
            for (int i = 0; i < count && error.empty(); ++i) {
                const TKind &kind = kinds[i % kKinds];
                const TClientWindow *alarms = Find(launches[i], "RV93fAlarms");
                if (!alarms)
                    error = std::string(kind.name) + " has no window RV93fAlarms";
                else if (kind.flashes
                         && !servers[i]->WaitForPixel(alarms->Id, 204, 76, {kRed}, 3.0))
                    error = std::string(kind.name) + ": the alarms text area does not flash";
                else if (!kind.flashes && servers[i]->Pixel(alarms->Id, 204, 76) == kRed)
                    error = std::string(kind.name) + " is flashing";
            }
        }
        for (const TLaunch &launch : launches)
            Stop(launch.Pid);
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    state.counters["window_s"] = windowSeconds;
    state.counters["instances_per_kind"] = double(count / kKinds);
}

std::vector<std::string> Split(const std::string &text)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return parts;
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--displays=", 0) == 0)
            displays = Split(arg.substr(11));
        else if (arg.rfind("--seconds=", 0) == 0)
            windowSeconds = std::atof(arg.c_str() + 10);
        else if (arg.rfind("--program=", 0) == 0)
            programPath = arg.substr(10);
        else if (arg.rfind("--minimal=", 0) == 0)
            minimalPath = arg.substr(10);
        else {
            std::fprintf(stderr, "unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    if (displays.empty() || displays.size() % 4 != 0) {
        std::fprintf(stderr, "give four X displays, or four for each instance of each kind: "
                             "--displays=:QUIET,:FLASHING,:MINIMAL,:MINIMAL_FLASHING[,...]\n");
        return 2;
    }
    benchmark::RegisterBenchmark("IdleCpu", BM_IdleCpu)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
