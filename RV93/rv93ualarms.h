#pragma once

#include "controls.h"
#include "form.h"

/// The alarms log: one text area that the monitor appends alarm lines to.
class TRV93fAlarms : public TForm {
    Q_OBJECT
    Q_PROPERTY(TMemo *Memo1 MEMBER Memo1)
public:
    TMemo *Memo1 = nullptr;

public Q_SLOTS:
    void FormCreate(TObject *Sender);
};

extern TRV93fAlarms *RV93fAlarms;
