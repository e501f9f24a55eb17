// The program's start-up, with one failure forced at a time, for tst_startup to watch from
// outside: a failed start-up ends the process, so it cannot be observed from within a test.
#include "application.h"
#include "controls.h"
#include "rv93u1.h"
#include "rv93ualarms.h"
#include "rv93uwarnings.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <cstdio>

// A window class nobody wrote a layout description for.
class TNoLayoutForm : public TForm {
    Q_OBJECT
};

namespace {

TNoLayoutForm *NoLayoutForm = nullptr;

int NoSystemTimer(QObject *, int)
{
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    Application->SetProgramPath(argv[0]);
    RequireDerivedFormResource = true;
    Application->Initialize();

    const QByteArray mode = argc == 2 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "missing-layout") {
        Application->CreateForm(NoLayoutForm);
    } else if (mode == "missing-layout-after-monitor") {
        // The monitor exists with its timer armed when the next window fails. Every tick of it
        // is told on standard output, and so is a timer of the fixture's own that runs out two
        // and a half ticks later: Qt serves timers that are due in the order they fall due, so
        // once that line is out, any tick of Timer1 the message box's loop let through is out
        // too.
        Application->CreateForm(RV93f1);
        QObject::connect(RV93f1->Timer1, &TTimer::OnTimer, RV93f1, [] {
            std::puts("Timer1 ticked");
            std::fflush(stdout);
        });
        auto *reference = new QTimer(QCoreApplication::instance());
        reference->setSingleShot(true);
        reference->setTimerType(Qt::PreciseTimer);
        QObject::connect(reference, &QTimer::timeout, reference, [] {
            std::puts("2.5 s passed");
            std::fflush(stdout);
        });
        reference->start(2500);
        Application->CreateForm(NoLayoutForm);
    } else if (mode == "no-timer") {
        TTimer::SetStartTimerFunction(&NoSystemTimer);
        Application->CreateForm(RV93f1);
    } else if (mode == "ok") {
        Application->CreateForm(RV93f1);
        Application->CreateForm(RV93fWarnings);
        Application->CreateForm(RV93fAlarms);
        if (!RV93f1 || !RV93fWarnings || !RV93fAlarms || Application->MainForm() != RV93f1
            || RV93f1->Timer1->TimerId() == 0) {
            std::fputs("the three windows were not created as the program creates them\n", stderr);
            return 3;
        }
        Application->DestroyForms();
        if (RV93f1 || RV93fWarnings || RV93fAlarms) {
            std::fputs("a window reference outlived its window\n", stderr);
            return 4;
        }
        return 0;
    } else if (mode == "ok-run") {
        Application->CreateForm(RV93f1);
        Application->CreateForm(RV93fWarnings);
        Application->CreateForm(RV93fAlarms);
        // Closed once the loop runs, as a click on its close button would close it.
        QMetaObject::invokeMethod(
            RV93f1, [] { RV93f1->close(); }, Qt::QueuedConnection);
        Application->Run();
        if (RV93f1 || RV93fWarnings || RV93fAlarms) {
            std::fputs("a window reference outlived its window\n", stderr);
            return 4;
        }
        return 0;
    } else {
        std::fputs("usage: rv93_startup_fixture missing-layout|missing-layout-after-monitor|"
                    "no-timer|ok|ok-run\n", stderr);
        return 2;
    }
    // A failed window creation must have ended the process before this.
    std::fputs("start-up went on after a window could not be created\n", stderr);
    return 5;
}

#include "startup_fixture.moc"
