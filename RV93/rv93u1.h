/*
 * A timer tick tests the scroll bar against two limits and logs an event when one is passed, and
 * the two acknowledged flags carry that event from the tick to the button click that ends the
 * flashing.
 */
#pragma once

#include "colors.h"
#include "controls.h"
#include "form.h"

/// The monitor window: the monitored value, the once-a-second limit check, and the
/// acknowledgement of warnings and alarms.
class TRV93f1 : public TForm {
    Q_OBJECT
    Q_PROPERTY(TButton *buAckWarn MEMBER buAckWarn)
    Q_PROPERTY(TButton *buAckAlarm MEMBER buAckAlarm)
    Q_PROPERTY(TScrollBar *ScrollBar1 MEMBER ScrollBar1)
    Q_PROPERTY(TTimer *Timer1 MEMBER Timer1)
public:
    TButton *buAckWarn = nullptr;
    TButton *buAckAlarm = nullptr;
    TScrollBar *ScrollBar1 = nullptr;
    TTimer *Timer1 = nullptr;

public Q_SLOTS:
    void buAckAlarmClick(TObject *Sender);
    void buAckWarnClick(TObject *Sender);
    void FormCreate(TObject *Sender);
    void Timer1Timer(TObject *Sender);

private:
    void CheckAndHandleAlarmsOrWarnings();
    void ReactToWarning(const QString &sMsg);
    void ReactToAlarm(const QString &sMsg);
    void WriteToMemo(TMemo &meWhichMemo, const QString &sMsg);
    void Flash(TMemo &meWhich, TColor cl1, TColor cl2);
    // Lasts only once the log's acknowledged flag is true; otherwise the next tick colours the
    // memo again.
    void MakeNormal(TMemo &meWhich);

    // Raised before the line is written, so the first warning is number 1; acknowledging does not
    // reset it.
    qint32 iNumWarnings = 0;
    qint32 iNumAlarms = 0;
    // Starts true so that nothing flashes before the first warning.
    bool boWarningAckd = true;
    bool boAlarmAckd = true;
};

extern TRV93f1 *RV93f1;
