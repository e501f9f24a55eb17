/* Starts a program with a command line of the caller's own, whose first word need not name the
 * program, as launchers and scripts may start it, and waits for it; its exit code is the
 * program's. The desktop test under Wine starts the program from the zip with it.
 *   usage: rv93_launch PROGRAM COMMAND-LINE */
#include <windows.h>

#include <shellapi.h>

int main(void)
{
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    STARTUPINFOW startup = {sizeof startup};
    PROCESS_INFORMATION process;
    DWORD code = 1;
    if (!argv || argc != 3)
        return 2;
    /* The command line is the caller's third argument as it stands: CreateProcessW may write
     * into it, and CommandLineToArgvW's strings are writable. */
    if (!CreateProcessW(argv[1], argv[2], NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process))
        return 3;
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return (int)code;
}
