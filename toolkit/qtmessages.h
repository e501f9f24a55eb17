#pragma once

#include <QtGlobal>

namespace toolkit {

/// From now on Qt's messages go on to `next`, except the noise that speaks of no fault; a
/// warning that comes as the connection to the display breaks ends the program with one line.
void PassOnRunningMessages(QtMessageHandler next);

} // namespace toolkit
