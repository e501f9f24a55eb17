#include "rv93ualarms.h"

TRV93fAlarms *RV93fAlarms = nullptr;

void TRV93fAlarms::FormCreate(TObject *Sender)
{
    Q_UNUSED(Sender);
    // The layout's placeholder text must never show in a running program.
    Memo1->Lines()->Clear();
}
