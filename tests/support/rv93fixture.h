#pragma once

#include "application.h"
#include "rv93u1.h"
#include "rv93ualarms.h"
#include "rv93uwarnings.h"
#include "sysutils.h"

#include <QCoreApplication>
#include <QTimerEvent>

// The program's three windows, created as the program creates them, with a fixed clock and
// regional settings; ticks are delivered to the timer the way the event loop delivers them.
class TRV93Fixture {
public:
    static constexpr const char *kTime = "21/12/2012 14:05:09";

    TRV93Fixture()
    {
        SetNowFunction([] { return QDateTime(QDate(2012, 12, 21), QTime(14, 5, 9)); });
        RequireDerivedFormResource = true;
        Application->Initialize();
        // After Initialize, which reads the system's settings.
        FormatSettings() = {QStringLiteral("dd/mm/yyyy"), QLatin1Char('/'), QLatin1Char(':'), true};
        Application->CreateForm(RV93f1);
        Application->CreateForm(RV93fWarnings);
        Application->CreateForm(RV93fAlarms);
    }
    ~TRV93Fixture()
    {
        Application->DestroyForms();
        SetNowFunction(nullptr);
    }
    TRV93Fixture(const TRV93Fixture &) = delete;
    TRV93Fixture &operator=(const TRV93Fixture &) = delete;

    static void Tick()
    {
        QTimerEvent event(RV93f1->Timer1->TimerId());
        QCoreApplication::sendEvent(RV93f1->Timer1, &event);
    }
    static void TickAt(int position)
    {
        RV93f1->ScrollBar1->SetPosition(position);
        Tick();
    }
    static TMemo &Warnings() { return *RV93fWarnings->Memo1; }
    static TMemo &Alarms() { return *RV93fAlarms->Memo1; }
    static QStringList LinesOf(TMemo &memo)
    {
        QStringList lines;
        for (int i = 0; i < memo.Lines()->Count(); ++i)
            lines << memo.Lines()->Strings(i);
        return lines;
    }
};
