// Start-up time and peak memory of RV93 against the minimal three-window Qt program, measured
// from outside on an X server: from just before the process is spawned until all three of its
// top-level windows are mapped, exposed and drawn (xwatch.cpp says what "drawn" means). The two
// programs alternate run by run in a shuffled order (--benchmark_enable_random_interleaving),
// so that a busy moment of a shared machine hits both alike; compare the medians.
//
//   startup_launcher --display=:N [--program=PATH] [--minimal=PATH] [--also=NAME=PATH ...]
//                    [--callgrind=N [--callgrind-dir=DIR] [--valgrind=PATH]] [benchmark flags]
//
// --also adds a further program to the same interleaved runs, e.g. a build with a proposed fix.
//
// --callgrind=N adds N runs of each program under valgrind's callgrind, interleaved the same way,
// which count the instructions the program executes from exec until its three windows are drawn
// (Instructions/NAME, counter "instructions"). The clock of a shared machine moves with its load;
// these counts do not, so they are what a small difference is read from. The stopping point is
// the same as the clock's, seen from outside by the same watch: once the third window is drawn
// the program is ended by a signal it leaves at its default action (SIGUSR2), upon which callgrind
// writes its counts; what runs between the two is the event loop going idle, in both programs
// alike. The counts files stay in --callgrind-dir (default: the current folder), for
// callgrind_annotate.

#include "xwatch.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string programPath = RV93_PROGRAM_PATH;
std::string minimalPath = RV93_MINIMAL_PATH;
std::vector<std::pair<std::string, std::string>> others; // --also
std::unique_ptr<TXServer> server;
constexpr double kTimeout = 30.0;
int callgrindRuns = 0;
std::string callgrindDir = ".";
std::string valgrindPath = "/usr/bin/valgrind";
// Under callgrind a start takes some fifty times as long.
constexpr double kCallgrindTimeout = 600.0;

TLaunch LaunchOnce(const std::string &path, long *peakKiB)
{
    TLaunch launch = server->LaunchAndWaitDrawn({path}, 3, kTimeout);
    // Read while the process still runs: once it has drawn its windows it is as big as its
    // start-up made it.
    *peakKiB = launch.Pid > 0 ? PeakResidentKiB(launch.Pid) : -1;
    Stop(launch.Pid);
    server->WaitGone(launch.Windows, 5.0);
    return launch;
}

void BM_Startup(benchmark::State &state, const std::string *path)
{
    double peakKiB = 0;
    for (auto _ : state) {
        long peak = -1;
        const TLaunch launch = LaunchOnce(*path, &peak);
        if (!launch.Error.empty()) {
            state.SkipWithError(launch.Error.c_str());
            return;
        }
        state.SetIterationTime(launch.Seconds);
        peakKiB = double(peak);
    }
    state.counters["peak_rss_KiB"] = peakKiB;
}

// The total instructions of a callgrind counts file, -1 when it has none.
long long CallgrindTotal(const std::string &file)
{
    std::ifstream counts(file);
    std::string line;
    while (std::getline(counts, line)) {
        if (line.rfind("summary:", 0) == 0)
            return std::atoll(line.c_str() + 8);
    }
    return -1;
}

void BM_Instructions(benchmark::State &state, const std::string *name, const std::string *path)
{
    static int serial = 0;
    double instructions = 0;
    for (auto _ : state) {
        const std::string file =
            callgrindDir + "/callgrind." + *name + "." + std::to_string(++serial) + ".out";
        std::remove(file.c_str());
        TLaunch launch = server->LaunchAndWaitDrawn(
            {valgrindPath, "--tool=callgrind", "--callgrind-out-file=" + file, *path}, 3,
            kCallgrindTimeout);
        if (launch.Pid > 0) {
            kill(launch.Pid, SIGUSR2);
            int status = 0;
            waitpid(launch.Pid, &status, 0);
        }
        server->WaitGone(launch.Windows, 5.0);
        if (!launch.Error.empty()) {
            state.SkipWithError(launch.Error.c_str());
            return;
        }
        const long long total = CallgrindTotal(file);
        if (total < 0) {
            state.SkipWithError(("no instruction count in " + file).c_str());
            return;
        }
        instructions = double(total);
    }
    state.counters["instructions"] = instructions;
}

void Describe(const char *name, const TLaunch &launch, long peak)
{
    std::fprintf(stderr, "warm-up %s: %.1f ms, VmHWM %ld KiB, windows:", name,
                 launch.Seconds * 1000.0, peak);
    for (const TClientWindow &window : launch.Windows)
        std::fprintf(stderr, " %s %ux%u mapped %.1f, exposed %.1f, drawn %.1f ms;",
                     window.Title.c_str(), window.Width, window.Height,
                     window.MappedAfter * 1000.0, window.ExposedAfter * 1000.0,
                     window.PaintedAfter * 1000.0);
    std::fprintf(stderr, "%s%s\n", launch.Error.empty() ? "" : " error: ", launch.Error.c_str());
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--display=", 0) == 0)
            display = arg.substr(10);
        else if (arg.rfind("--program=", 0) == 0)
            programPath = arg.substr(10);
        else if (arg.rfind("--minimal=", 0) == 0)
            minimalPath = arg.substr(10);
        else if (arg.rfind("--callgrind=", 0) == 0)
            callgrindRuns = std::atoi(arg.c_str() + 12);
        else if (arg.rfind("--callgrind-dir=", 0) == 0)
            callgrindDir = arg.substr(16);
        else if (arg.rfind("--valgrind=", 0) == 0)
            valgrindPath = arg.substr(11);
        else if (arg.rfind("--also=", 0) == 0 && arg.find('=', 7) != std::string::npos)
            others.emplace_back(arg.substr(7, arg.find('=', 7) - 7),
                                arg.substr(arg.find('=', 7) + 1));
        else {
            std::fprintf(stderr, "unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    if (display.empty()) {
        std::fprintf(stderr, "no X display: give --display=:N\n");
        return 2;
    }
    server = std::make_unique<TXServer>(display);

    // The first start of each reads fonts and shared libraries from disk; what is measured is a
    // start with warm caches, as an operator's second start is.
    std::vector<std::pair<std::string, std::string *>> all = {{"program", &programPath},
                                                              {"minimal", &minimalPath}};
    for (auto &[name, path] : others)
        all.emplace_back(name, &path);
    for (const auto &[name, path] : all) {
        long peak = -1;
        const TLaunch launch = LaunchOnce(*path, &peak);
        Describe(name.c_str(), launch, peak);
        if (!launch.Error.empty())
            return 1;
    }

    for (const auto &[name, path] : all)
        benchmark::RegisterBenchmark(("Startup/" + name).c_str(), BM_Startup,
                                     static_cast<const std::string *>(path))
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    if (callgrindRuns > 0) {
        for (auto &[name, path] : all)
            benchmark::RegisterBenchmark(("Instructions/" + name).c_str(), BM_Instructions,
                                         &name, static_cast<const std::string *>(path))
                ->Iterations(1)
                ->Repetitions(callgrindRuns)
                ->Unit(benchmark::kSecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    server.reset();
    return 0;
}
