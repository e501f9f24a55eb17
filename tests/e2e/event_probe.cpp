// Linked with the program's own main (RV93/RV93.cpp) into rv93_event_probe, for tests that
// watch the real start-up from outside: with the clock standing at 2013-01-05 09:03:08, the
// operator's part is played once the event loop runs (the scroll bar to its right end), and
// after the tick of Timer1 that raises the alarm, the alarms log's text goes to standard
// output and the monitor window is closed, which ends the program as a click would.
//
// Nothing of this is in the shipped program: it reads nothing, and only this test build runs it.
#include "rv93u1.h"
#include "rv93ualarms.h"
#include "sysutils.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cstdio>

namespace {

QDateTime StandingClock()
{
    return QDateTime(QDate(2013, 1, 5), QTime(9, 3, 8));
}

void AfterTick()
{
    TMemoLines &lines = *RV93fAlarms->Memo1->Lines();
    if (lines.Count() == 0)
        return; // a tick that came before the scroll bar was moved
    for (int i = 0; i < lines.Count(); ++i)
        std::printf("%s\n", lines.Strings(i).toUtf8().constData());
    std::fflush(stdout);
    RV93f1->close();
}

// Runs inside the construction of the Qt application, in Initialize, before the settings are
// read and before any window exists.
void Arm()
{
    SetNowFunction(&StandingClock);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            RV93f1->ScrollBar1->SetPosition(RV93f1->ScrollBar1->maximum());
            // Connected after the window's own handler, so it runs after the limit check.
            QObject::connect(RV93f1->Timer1, &TTimer::OnTimer, RV93f1, &AfterTick);
        },
        Qt::QueuedConnection);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(Arm)
