/*
 * Starts a program on an X server and times, from outside, how long its top-level windows take to
 * be mapped, exposed and drawn; it also stops the process and reads its memory and CPU figures
 * from /proc. One xcb connection, opened by the constructor, serves every query and event of a
 * TXServer. A launch empties the event queue, spawns the child with a fixed environment, then
 * turns events into window states and samples pixels until enough windows show content. The
 * returned pid is the caller's to end with Stop, which also reaps it; memory must be read before
 * that, and WaitGone belongs after it.
 */
#include "xwatch.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

// POSIX leaves it to the program to declare this variable; no header is bound to.
extern char **environ;

// The monotonic clock is not moved when the wall clock is set, so the difference of two calls is a
// true duration. A single value has no meaning as a time of day.
double MonotonicSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

namespace {

// Returns when the X socket has data or the time is up, whichever is first; the caller cannot tell
// which. 0.05 s becomes 50 ms. The lower bound of 1 ms keeps a zero or tiny wait from turning the
// caller's loop into a busy one.
void WaitReadable(xcb_connection_t *connection, double seconds)
{
    pollfd fd{xcb_get_file_descriptor(connection), POLLIN, 0};
    const int milliseconds = seconds <= 0 ? 0 : int(seconds * 1000.0 + 0.5);
    poll(&fd, 1, milliseconds < 1 ? 1 : milliseconds);
}

// Splits the time into whole seconds and nanoseconds, as nanosleep demands a nanosecond part below
// one thousand million: 0.0005 gives 0 s and about 500000 ns. A signal can end the pause early,
// which the polling loops here tolerate because they check their condition again.
void SleepSeconds(double seconds)
{
    timespec pause{time_t(seconds), long((seconds - double(time_t(seconds))) * 1e9)};
    nanosleep(&pause, nullptr);
}

} // namespace

TXServer::TXServer(const std::string &display) : m_display(display)
{
    int screenNumber = 0;
    // xcb_connect returns a connection object even on failure, so the error has to be asked for
    // separately. screenNumber receives the screen named in the display string, 0 if none is
    // given.
    m_connection = xcb_connect(display.c_str(), &screenNumber);
    if (xcb_connection_has_error(m_connection)) {
        std::fprintf(stderr, "cannot connect to X display %s\n", display.c_str());
        std::exit(2);
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    m_root = screens.data->root;
    // New top-level windows are announced on the root; their own map and expose events are
    // selected on each one as it appears. Top-level windows are created as children of the root
    // and only later reparented into the window manager's frame, so a CreateNotify on the root
    // sees every one of them, with or without a window manager.
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
    // The answer is thrown away; what counts is the round trip. It sends the buffered mask request
    // and returns after the server has handled it, so a window created once the constructor is
    // done is announced.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

TXServer::~TXServer()
{
    xcb_disconnect(m_connection);
}

// Costs a round trip, as the reply is awaited. The 0 lets the server create an atom that does not
// exist yet, so XCB_ATOM_NONE comes back only when the request itself fails.
xcb_atom_t TXServer::Atom(const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, std::uint16_t(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

std::string TXServer::Title(xcb_window_t window)
{
    static const xcb_atom_t netWmName = Atom("_NET_WM_NAME");
    std::string title;
    // The UTF-8 name is preferred and the older property is the fallback; the loop ends at the
    // first that has text. The length 256 counts units of four bytes, so at most 1024 bytes are
    // read. A window with neither gives an empty title.
    for (xcb_atom_t property : {netWmName, xcb_atom_t(XCB_ATOM_WM_NAME)}) {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
            nullptr);
        if (reply && xcb_get_property_value_length(reply) > 0)
            title.assign(static_cast<const char *>(xcb_get_property_value(reply)),
                         std::size_t(xcb_get_property_value_length(reply)));
        std::free(reply);
        if (!title.empty())
            break;
    }
    return title;
}

bool TXServer::OwnedBy(xcb_window_t window, pid_t pid)
{
    // Qt puts _NET_WM_PID on every top-level window before it maps it; the window manager's
    // frames do not carry it, nor do other programs' windows.
    static const xcb_atom_t netWmPid = Atom("_NET_WM_PID");
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        m_connection,
        xcb_get_property(m_connection, 0, window, netWmPid, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    bool owned = false;
    // A window without the property still yields a reply, but one of length 0, and a property of
    // another type yields no value either. Testing format and length first keeps the read within
    // the one 32-bit value asked for.
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 4)
        owned = *static_cast<const std::uint32_t *>(xcb_get_property_value(reply))
                == std::uint32_t(pid);
    std::free(reply);
    return owned;
}

bool TXServer::LooksDrawn(const TClientWindow &window)
{
    // Qt creates its windows without a background, so until the client draws, the server leaves
    // the window showing what was there: the black root of `Xvfb -br`, or the frame's plain
    // background. Both are one colour. The row across the middle of each window of both programs
    // crosses the window's margin and a control (a button, a text area's frame and inside), so
    // it holds several colours once the window is drawn. The middle row is also clear of the
    // other windows at the designed places.
    if (window.Width == 0 || window.Height == 0)
        return false;
    // Fetches a single row of pixels, which keeps the repeated looks cheap: for a height of 109 it
    // is row 54, over the full width. This is why Width and Height must follow the window's real
    // size; a row reaching outside the window makes the request fail.
    xcb_get_image_reply_t *image = xcb_get_image_reply(
        m_connection,
        xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window.Id, 0,
                      std::int16_t(window.Height / 2), window.Width, 1, ~0u),
        nullptr);
    if (!image)
        return false; // not viewable yet
    bool drawn = false;
    const int length = xcb_get_image_data_length(image);
    // The loop below reads one 32-bit word per pixel, so a row delivered in a smaller pixel format
    // counts as not drawn instead of being read past its end.
    if (length >= int(window.Width) * 4) {
        const auto *pixels = reinterpret_cast<const std::uint32_t *>(xcb_get_image_data(image));
        // The top byte is masked off because it holds padding or alpha and no colour; a difference
        // there alone must not pass for drawing.
        const std::uint32_t first = pixels[0] & 0xFFFFFFu;
        for (int x = 1; x < window.Width && !drawn; ++x)
            drawn = (pixels[x] & 0xFFFFFFu) != first;
    }
    std::free(image);
    return drawn;
}

// Each window advances from candidate (created) to client (mapped and owned by the child), then
// exposed, then painted; the wait ends when the wanted number are painted. On a timeout or a lost
// connection Pid stays set, so the caller still has to stop the child, and Windows holds whatever
// clients were found.
TLaunch TXServer::LaunchAndWaitDrawn(const std::vector<std::string> &argv, int windows,
                                     double timeout)
{
    TLaunch launch;
    std::map<xcb_window_t, TClientWindow> candidates; // every new top-level, frames included
    std::set<xcb_window_t> clients;                   // those of the launched process

    // Nothing of an earlier run may be mistaken for this one.
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection))
        std::free(event);

    // Built before the clock is read, so that copying the environment is not counted as start-up
    // time.
    const std::vector<std::string> environment = ProgramEnvironment(m_display);
    const double start = MonotonicSeconds();
    launch.Pid = Spawn(argv, environment);
    if (launch.Pid < 0) {
        launch.Error = "cannot start " + argv[0];
        return launch;
    }

    // Promotes a candidate to a client, once. Ownership is checked here and not at creation, since
    // the pid property need not be there yet when the window is created. A window of someone else
    // is dropped from the candidates, so its later events find no entry and are ignored.
    auto markMapped = [&](xcb_window_t id) {
        auto found = candidates.find(id);
        if (found == candidates.end() || found->second.Mapped)
            return;
        if (!OwnedBy(id, launch.Pid)) {
            candidates.erase(found);
            return;
        }
        TClientWindow &window = found->second;
        window.Mapped = true;
        window.MappedAfter = MonotonicSeconds() - start;
        window.Title = Title(id);
        // The size may have changed between creation and mapping, so it is asked for again; if the
        // request fails, the size known from the events stays.
        if (xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(
                m_connection, xcb_get_geometry(m_connection, id), nullptr)) {
            window.Width = geometry->width;
            window.Height = geometry->height;
            std::free(geometry);
        }
        clients.insert(id);
    };

    int drawnCount = 0;
    while (drawnCount < windows) {
        const double now = MonotonicSeconds();
        if (now - start > timeout) {
            launch.Error = "timed out waiting for the windows of " + argv[0] + " to be drawn";
            break;
        }
        int status = 0;
        // WNOHANG only looks, but a child that has ended is reaped by it. Its pid may then be
        // given to another process, so Pid becomes -1, which makes Stop do nothing.
        if (waitpid(launch.Pid, &status, WNOHANG) == launch.Pid) {
            launch.Error = argv[0] + " ended before its windows were drawn";
            launch.Pid = -1;
            break;
        }
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            // The top bit of the type marks events sent by another client with SendEvent; masking
            // it lets them match the same cases. The cases leave with break and not return, so
            // that the event is freed below the switch.
            switch (event->response_type & 0x7F) {
            case XCB_CREATE_NOTIFY: {
                auto *created = reinterpret_cast<xcb_create_notify_event_t *>(event);
                // Override-redirect windows, such as menus and tooltips, bypass the window manager
                // and are not counted among the program's windows.
                if (created->parent != m_root || created->override_redirect)
                    break;
                TClientWindow window;
                window.Id = created->window;
                window.Width = created->width;
                window.Height = created->height;
                candidates[created->window] = window;
                const std::uint32_t mask =
                    XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_EXPOSURE;
                // The server handles requests in order, so the attributes asked for next describe
                // the window after the selection. A window not viewable in that reply will
                // therefore still report its mapping by an event.
                xcb_change_window_attributes(m_connection, created->window, XCB_CW_EVENT_MASK,
                                             &mask);
                // Mapped before the selection took hold: then its Expose may be gone too, and
                // being viewable already stands for it.
                if (xcb_get_window_attributes_reply_t *attributes =
                        xcb_get_window_attributes_reply(
                            m_connection,
                            xcb_get_window_attributes(m_connection, created->window), nullptr)) {
                    if (attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
                        markMapped(created->window);
                        // Looked up again because markMapped erases the entry of a window that is
                        // not the child's.
                        if (auto found = candidates.find(created->window);
                            found != candidates.end()) {
                            found->second.Exposed = true;
                            found->second.ExposedAfter = MonotonicSeconds() - start;
                        }
                    }
                    std::free(attributes);
                }
                break;
            }
            case XCB_MAP_NOTIFY: {
                auto *mapped = reinterpret_cast<xcb_map_notify_event_t *>(event);
                // The same mapping can be reported twice, through the root's selection and through
                // the window's own. Only the latter is taken, as it also arrives when the window
                // has been reparented into a frame.
                if (mapped->event == mapped->window)
                    markMapped(mapped->window);
                break;
            }
            case XCB_CONFIGURE_NOTIFY: {
                auto *configured = reinterpret_cast<xcb_configure_notify_event_t *>(event);
                if (auto found = candidates.find(configured->window); found != candidates.end()) {
                    found->second.Width = configured->width;
                    found->second.Height = configured->height;
                }
                break;
            }
            case XCB_EXPOSE: {
                auto *exposed = reinterpret_cast<xcb_expose_event_t *>(event);
                // The clients test comes first so that indexing candidates cannot create an entry
                // for an unknown window. Later exposures leave the first time as it is.
                if (clients.count(exposed->window) && !candidates[exposed->window].Exposed) {
                    candidates[exposed->window].Exposed = true;
                    candidates[exposed->window].ExposedAfter = MonotonicSeconds() - start;
                }
                break;
            }
            case XCB_DESTROY_NOTIFY: {
                auto *destroyed = reinterpret_cast<xcb_destroy_notify_event_t *>(event);
                // A client keeps its entry even when destroyed, because the loops over clients
                // below look it up and the result reports it.
                if (!clients.count(destroyed->window))
                    candidates.erase(destroyed->window);
                break;
            }
            default: break; // errors for windows gone meanwhile, reparenting, ...
            }
            std::free(event);
        }
        // xcb_poll_for_event returns null both for an empty queue and for a broken connection, so
        // the two are told apart here.
        if (xcb_connection_has_error(m_connection)) {
            launch.Error = "lost the connection to the X server";
            break;
        }

        bool waitingForContent = false;
        for (xcb_window_t id : clients) {
            TClientWindow &window = candidates[id];
            // Painted windows are skipped, which keeps drawnCount from counting one twice and
            // saves a round trip for each.
            if (!window.Exposed || window.Painted)
                continue;
            if (LooksDrawn(window)) {
                window.Painted = true;
                window.PaintedAfter = MonotonicSeconds() - start;
                ++drawnCount;
            } else {
                waitingForContent = true;
            }
        }
        if (drawnCount >= windows)
            break;
        // Content is looked at every half millisecond once a window is exposed; otherwise the
        // next X event is what moves things on.
        if (waitingForContent)
            SleepSeconds(0.0005);
        else
            WaitReadable(m_connection, 0.05);
    }
    // Start-up lasts until the slowest window is drawn: times of 0.110, 0.140 and 0.125 s give
    // 0.140. The set is ordered by window id, so Windows is in that order and not in the order of
    // mapping.
    for (xcb_window_t id : clients) {
        launch.Windows.push_back(candidates[id]);
        launch.Seconds = std::max(launch.Seconds, candidates[id].PaintedAfter);
    }
    return launch;
}

// Gives the colour as its low 24 bits, or -1 when the pixel cannot be read, for instance because
// the window is not viewable. A real colour is never negative, so the two cannot be confused.
long TXServer::Pixel(xcb_window_t window, int x, int y)
{
    xcb_get_image_reply_t *image = xcb_get_image_reply(
        m_connection,
        xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, std::int16_t(x),
                      std::int16_t(y), 1, 1, ~0u),
        nullptr);
    long pixel = -1;
    if (image && xcb_get_image_data_length(image) >= 4)
        pixel = long(*reinterpret_cast<const std::uint32_t *>(xcb_get_image_data(image))
                     & 0xFFFFFFu);
    std::free(image);
    return pixel;
}

// Samples about every 20 ms and succeeds on an exact match with any one of the colours. A timeout
// of zero or less returns false without a look, and an empty list waits out the whole time.
bool TXServer::WaitForPixel(xcb_window_t window, int x, int y, const std::vector<long> &colors,
                            double timeout)
{
    const double start = MonotonicSeconds();
    while (MonotonicSeconds() - start < timeout) {
        const long pixel = Pixel(window, x, y);
        for (long color : colors)
            if (pixel == color)
                return true;
        SleepSeconds(0.02);
    }
    return false;
}

bool TXServer::WaitForFocus(xcb_window_t window, double timeout)
{
    const double start = MonotonicSeconds();
    while (MonotonicSeconds() - start < timeout) {
        xcb_get_input_focus_reply_t *focus = xcb_get_input_focus_reply(
            m_connection, xcb_get_input_focus(m_connection), nullptr);
        // Only the window itself counts; focus on one of its child windows does not match.
        const bool focused = focus && focus->focus == window;
        std::free(focus);
        if (focused)
            return true;
        SleepSeconds(0.02);
    }
    return false;
}

// The timeout is one deadline shared by all windows, not a time for each; once it has passed, the
// remaining windows are not asked about. Running out of time is not reported.
void TXServer::WaitGone(const std::vector<TClientWindow> &windows, double timeout)
{
    const double start = MonotonicSeconds();
    for (const TClientWindow &window : windows) {
        while (MonotonicSeconds() - start < timeout) {
            xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
                m_connection, xcb_get_window_attributes(m_connection, window.Id), nullptr);
            // Asking for the attributes of a destroyed window is an error, which xcb delivers as a
            // null reply.
            const bool exists = attributes != nullptr;
            std::free(attributes);
            if (!exists)
                break;
            SleepSeconds(0.005);
        }
    }
    // Clears what the ended program left in the queue, such as its destroy notices, before the
    // connection is used again.
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection))
        std::free(event);
}

// Copies this process's environment but replaces the display, platform and locale settings, so the
// child runs under the same ones whatever the caller's shell has set. The old entries are left out
// before the new are added, as a name listed twice would leave it open which value wins.
std::vector<std::string> ProgramEnvironment(const std::string &display)
{
    std::vector<std::string> environment;
    for (char **variable = environ; *variable; ++variable) {
        const std::string entry = *variable;
        const std::string name = entry.substr(0, entry.find('='));
        if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "QT_QPA_PLATFORM"
            || name == "LC_ALL")
            continue;
        environment.push_back(entry);
    }
    environment.push_back("DISPLAY=" + display);
    environment.push_back("QT_QPA_PLATFORM=xcb");
    environment.push_back("LC_ALL=C.UTF-8");
    return environment;
}

// argv must hold at least the program, given as a path: posix_spawn does not search PATH. The
// pointer arrays borrow the strings of both vectors, which outlive the call, and end with the null
// pointer that exec requires.
pid_t Spawn(const std::vector<std::string> &argv, const std::vector<std::string> &environment)
{
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char *> env;
    for (const std::string &entry : environment)
        env.push_back(const_cast<char *>(entry.c_str()));
    env.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), env.data()) != 0)
        return -1;
    return pid;
}

// Asks politely first, then waits up to 400 times 5 ms, about 2 s, before killing. Either way the
// child is reaped, so no zombie stays behind.
void Stop(pid_t pid)
{
    // To kill, 0 means the caller's whole process group and -1 every process it may signal, so the
    // -1 of a failed launch must not get through.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 400; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return;
        SleepSeconds(0.005);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
}

// Reads the kernel's high-water mark of resident memory. The process must still be running: a
// zombie has no such line, and the result is then -1, as for a pid that does not exist.
long PeakResidentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The number starts after the six characters of the label; strtol skips the blanks before
        // it and stops at the unit.
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

// User plus system time of the whole process in clock ticks, whose length sysconf(_SC_CLK_TCK)
// tells; -1 if the figures cannot be read. Use the difference of two readings for the cost of an
// interval.
long long CpuTicks(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name in parentheses may hold blanks; the fields after it are plain.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    // The last parenthesis is used because the name may contain some itself. Skipping it and the
    // blank after it, "7 (a) b) S 1" leaves "S 1", which starts at field 3.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long long utime = -1;
    long long stime = -1;
    // Field 3 (state) is the first after the name; utime and stime are fields 14 and 15.
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number == 14)
            utime = std::atoll(field.c_str());
        if (number == 15)
            stime = std::atoll(field.c_str());
    }
    return utime < 0 || stime < 0 ? -1 : utime + stime;
}

// Sums the first number of each thread's schedstat, its time on the CPU in nanoseconds, which is
// much finer than the ticks of CpuTicks. Only threads listed at that moment are counted; -1 means
// that the process has no task directory to open.
long long CpuNanoseconds(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR *directory = opendir(tasks.c_str());
    if (!directory)
        return -1;
    long long total = 0;
    while (dirent *entry = readdir(directory)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream schedstat(tasks + "/" + entry->d_name + "/schedstat");
        long long onCpu = 0;
        // A thread may end between being listed and being read; the read then fails and it adds
        // nothing.
        if (schedstat >> onCpu)
            total += onCpu;
    }
    closedir(directory);
    return total;
}
