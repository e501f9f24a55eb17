#pragma once

#include <QtGlobal>

// What becomes of Qt's messages: held back while the windowing platform comes up, then passed
// on without the noise that speaks of no fault.

class QMessageLogContext;
class QByteArray;
class QString;

namespace toolkit {

/// Holds Qt's messages back while the platform comes up; if none can, the program ends with one
/// line that says why. Returns the message handler that was installed before.
QtMessageHandler HoldStartupMessages();
/// The platform is up: `running` takes Qt's messages over, and the held ones go out through it,
/// except what the platforms tried before it in `platforms` said of their failure, which is one
/// line, and only where an X server answered.
void ReleaseStartupMessages(const QByteArray &platforms, QtMessageHandler running);

/// The message handler for the running program: Qt's messages go on to `next`, except the noise
/// that speaks of no fault; a warning that comes as the connection to the display breaks ends
/// the program with one line.
QtMessageHandler RunningMessages(QtMessageHandler next);
/// Whether a message of Qt's is its accessibility bridge telling of the screen reader's side of
/// their conversation (something asked for that Qt does not offer, an answer that came late),
/// which says nothing about the program.
bool FromScreenReaderConversation(QtMsgType type, const QMessageLogContext &context,
                                  const QString &text);

} // namespace toolkit
