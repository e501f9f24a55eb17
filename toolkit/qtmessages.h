#pragma once

#include <QtGlobal>

namespace toolkit {

/// The message handler for the running program: Qt's messages go on to `next`, except the noise
/// that speaks of no fault; a warning that comes as the connection to the display breaks ends
/// the program with one line.
QtMessageHandler RunningMessages(QtMessageHandler next);

} // namespace toolkit
