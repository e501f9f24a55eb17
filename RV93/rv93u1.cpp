#include "rv93u1.h"

#include "rv93ualarms.h"
#include "rv93uwarnings.h"
#include "sysutils.h"

TRV93f1 *RV93f1 = nullptr;

namespace {

constexpr int kAlarmLimit = 60;
constexpr int kWarningLimit = 30;

// The clock is read here, once per event, so that the line carries the moment it was raised.
QString EventLine(qint32 number, QLatin1StringView seenAt, const QString &sMsg)
{
    return IntToStr(number) + seenAt + DateTimeToStr(Now()) + QLatin1Char(' ') + sMsg;
}

QString PositionText(int position)
{
    return QLatin1StringView("Scrollbar Position: ") + IntToStr(position);
}

} // namespace

void TRV93f1::buAckAlarmClick(TObject *Sender)
{
    Q_UNUSED(Sender);
    boAlarmAckd = true;
    MakeNormal(*RV93fAlarms->Memo1);
}

void TRV93f1::buAckWarnClick(TObject *Sender)
{
    Q_UNUSED(Sender);
    boWarningAckd = true;
    MakeNormal(*RV93fWarnings->Memo1);
}

void TRV93f1::FormCreate(TObject *Sender)
{
    Q_UNUSED(Sender);
    iNumWarnings = 0;
    iNumAlarms = 0;
    boWarningAckd = true;
    boAlarmAckd = true;
}

void TRV93f1::Timer1Timer(TObject *Sender)
{
    Q_UNUSED(Sender);
    CheckAndHandleAlarmsOrWarnings();
}

void TRV93f1::CheckAndHandleAlarmsOrWarnings()
{
    // Raising an event resets the position, so the second read after an alarm finds 0: one
    // tick raises at most one event, and a value above the alarm limit never also warns.
    if (ScrollBar1->Position() > kAlarmLimit)
        ReactToAlarm(PositionText(ScrollBar1->Position()));
    if (ScrollBar1->Position() > kWarningLimit)
        ReactToWarning(PositionText(ScrollBar1->Position()));

    // After both tests, so that the tick that raises an event also shows its first phase.
    if (!boWarningAckd)
        Flash(*RV93fWarnings->Memo1, clBlue, clYellow);
    if (!boAlarmAckd)
        Flash(*RV93fAlarms->Memo1, clRed, clWindow);
}

void TRV93f1::ReactToWarning(const QString &sMsg)
{
    boWarningAckd = false;
    ScrollBar1->SetPosition(0);
    iNumWarnings = iNumWarnings + 1;
    WriteToMemo(*RV93fWarnings->Memo1,
                EventLine(iNumWarnings, QLatin1StringView(": Warning seen at "), sMsg));
}

void TRV93f1::ReactToAlarm(const QString &sMsg)
{
    boAlarmAckd = false;
    ScrollBar1->SetPosition(0);
    iNumAlarms = iNumAlarms + 1;
    WriteToMemo(*RV93fAlarms->Memo1,
                EventLine(iNumAlarms, QLatin1StringView(": Alarm seen at "), sMsg));
}

void TRV93f1::WriteToMemo(TMemo &meWhichMemo, const QString &sMsg)
{
    meWhichMemo.Lines()->Add(sMsg);
}

void TRV93f1::Flash(TMemo &meWhich, TColor cl1, TColor cl2)
{
    // The phase lives in the text area's own colour: whatever else it was coloured, the next
    // step starts the cycle at cl1.
    if (meWhich.Color() == cl1) {
        meWhich.SetColor(cl2);
        meWhich.SetFontColor(cl1);
    } else {
        meWhich.SetColor(cl1);
        meWhich.SetFontColor(cl2);
    }
}

void TRV93f1::MakeNormal(TMemo &meWhich)
{
    // The system's own text colour, black in every light scheme: plain black would vanish on the
    // window colour of a dark or high-contrast one.
    meWhich.SetFontColor(clWindowText);
    meWhich.SetColor(clWindow);
}
