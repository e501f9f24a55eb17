#pragma once

#include "controls.h"
#include "form.h"

/// The warnings log: one text area that the monitor appends warning lines to.
class TRV93fWarnings : public TForm {
    Q_OBJECT
    Q_PROPERTY(TMemo *Memo1 MEMBER Memo1)
public:
    TMemo *Memo1 = nullptr;

public Q_SLOTS:
    void FormCreate(TObject *Sender);
};

extern TRV93fWarnings *RV93fWarnings;
