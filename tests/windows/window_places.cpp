// Prints Windows' own rectangles of every visible top-level window of the session whose title
// is given, one line each: "TITLE window LEFT TOP RIGHT BOTTOM client LEFT TOP WIDTH HEIGHT",
// in screen coordinates. The desktop test under Wine runs it beside the program from the zip,
// which knows nothing of it, to compare what Windows says with what the X server shows.
//   usage: rv93_window_places TITLE...

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<std::wstring> wanted;

BOOL CALLBACK Each(HWND hwnd, LPARAM)
{
    wchar_t title[256] = {};
    GetWindowTextW(hwnd, title, int(std::size(title)));
    bool found = false;
    for (const std::wstring &name : wanted)
        found = found || name == title;
    if (!found || !IsWindowVisible(hwnd))
        return TRUE;
    RECT window{}, client{};
    POINT origin{0, 0};
    GetWindowRect(hwnd, &window);
    GetClientRect(hwnd, &client);
    ClientToScreen(hwnd, &origin);
    std::printf("%ls window %ld %ld %ld %ld client %ld %ld %ld %ld\n", title, window.left,
                window.top, window.right, window.bottom, origin.x, origin.y, client.right,
                client.bottom);
    return TRUE;
}

} // namespace

int main()
{
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    for (int i = 1; i < argc; ++i)
        wanted.emplace_back(argv[i]);
    LocalFree(argv);
    EnumWindows(Each, 0);
    std::fflush(stdout);
    return 0;
}
