#include "application.h"
#include "rv93u1.h"
#include "rv93ualarms.h"
#include "rv93uwarnings.h"

// The program takes nothing from its command line: the windowing system is handed the program's
// path and, where the desktop needs one, the platform the toolkit picks, never an argument of
// the caller's, so that no argument can change what it does.
int main(int, char *argv[])
{
    Application->SetProgramPath(argv[0]);
    // The names resources/ gives the desktop entry and the icon it draws at build time.
    Application->SetDesktopFileName(QStringLiteral("rv93"));
    Application->SetIconResource(QStringLiteral(":/icons/rv93-%1.png"));
    Application->SetIconPixelsResource(QStringLiteral(":/icons/rv93.wmicon"));
    RequireDerivedFormResource = true;
    Application->Initialize();
    // The monitor first, so that it is the main window; the logs exist before the event loop
    // delivers the monitor's first tick.
    Application->CreateForm(RV93f1);
    Application->CreateForm(RV93fWarnings);
    Application->CreateForm(RV93fAlarms);
    Application->Run();
    return 0;
}
