#include "rv93uwarnings.h"

TRV93fWarnings *RV93fWarnings = nullptr;

void TRV93fWarnings::FormCreate(TObject *Sender)
{
    Q_UNUSED(Sender);
    // The layout's placeholder text must never show in a running program.
    Memo1->Lines()->Clear();
}
