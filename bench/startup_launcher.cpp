// Start-up time and peak memory of RV93 against the minimal three-window Qt program, measured
// from outside on an X server: from just before the process is spawned until all three of its
// top-level windows are mapped, exposed and drawn (xwatch.cpp says what "drawn" means). The two
// programs alternate run by run in a shuffled order (--benchmark_enable_random_interleaving),
// so that a busy moment of a shared machine hits both alike; compare the medians.
//
//   startup_launcher --display=:N [--program=PATH] [--minimal=PATH] [--also=NAME=PATH ...]
//                    [benchmark flags]
//
// --also adds a further program to the same interleaved runs, e.g. a build with a proposed fix.

#include "xwatch.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    server.reset();
    return 0;
}
