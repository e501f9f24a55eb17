#pragma once

// Watching a program come up on an X server from outside it, for the start-up and idle figures.
// The program under test prints nothing for us: everything here is read off the X server and
// /proc, so the real program and the minimal one are measured by exactly the same means.

#include <xcb/xcb.h>

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

/// Monotonic seconds.
double MonotonicSeconds();

struct TClientWindow {
    xcb_window_t Id = 0;
    std::string Title;
    std::uint16_t Width = 0;
    std::uint16_t Height = 0;
    bool Mapped = false;
    bool Exposed = false;
    bool Painted = false;
    /// Seconds from the launch to its MapNotify, its first Expose, and the first time its
    /// content was seen drawn.
    double MappedAfter = 0;
    double ExposedAfter = 0;
    double PaintedAfter = 0;
};

struct TLaunch {
    pid_t Pid = -1;
    /// Seconds from just before the process was spawned until the last of its windows was seen
    /// drawn.
    double Seconds = 0;
    std::vector<TClientWindow> Windows;
    std::string Error;
};

/// One connection to one X server, on which programs are started and watched.
class TXServer {
public:
    explicit TXServer(const std::string &display);
    ~TXServer();
    TXServer(const TXServer &) = delete;
    TXServer &operator=(const TXServer &) = delete;

    const std::string &Display() const { return m_display; }

    /// Spawns `argv` on this display and returns once `windows` top-level windows of that process
    /// have been mapped, have had their first Expose and show drawn content (see xwatch.cpp for
    /// what counts as drawn). The process is left running.
    TLaunch LaunchAndWaitDrawn(const std::vector<std::string> &argv, int windows, double timeout);

    /// The pixel at (x, y) of `window` as 0xRRGGBB, or -1 when it cannot be read.
    long Pixel(xcb_window_t window, int x, int y);
    /// Waits until the pixel at (x, y) of `window` is one of `colors`; false on timeout.
    bool WaitForPixel(xcb_window_t window, int x, int y, const std::vector<long> &colors,
                      double timeout);
    /// Waits until `window` has the input focus; false on timeout.
    bool WaitForFocus(xcb_window_t window, double timeout);
    /// Waits until none of `windows` exists any more, so that the next run starts on a bare
    /// screen.
    void WaitGone(const std::vector<TClientWindow> &windows, double timeout);

private:
    xcb_atom_t Atom(const char *name);
    std::string Title(xcb_window_t window);
    bool OwnedBy(xcb_window_t window, pid_t pid);
    bool LooksDrawn(const TClientWindow &window);

    std::string m_display;
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
};

/// The environment a program under test gets: ours, on `display`, in a fixed locale.
std::vector<std::string> ProgramEnvironment(const std::string &display);
/// Spawns argv with the given environment; returns the pid or -1.
pid_t Spawn(const std::vector<std::string> &argv, const std::vector<std::string> &environment);
/// Ends a process this benchmark started and reaps it.
void Stop(pid_t pid);

/// VmHWM of a running process in KiB, -1 when unreadable.
long PeakResidentKiB(pid_t pid);
/// utime + stime of a process in clock ticks, -1 when unreadable.
long long CpuTicks(pid_t pid);
/// Time on CPU of all threads of a process in nanoseconds, from the scheduler's own accounting
/// (finer than the clock ticks of utime + stime); -1 when unreadable.
long long CpuNanoseconds(pid_t pid);
