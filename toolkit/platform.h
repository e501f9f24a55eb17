#pragma once

#include <QByteArray>
#include <QtGlobal>

// Which windowing platform the program comes up on, and what the operator is told when one
// cannot be used.

namespace toolkit {

/// The platform plugin to ask for when the user has not chosen one, or a list of them separated
/// by ';' that Qt tries in turn; empty for Qt's own choice.
QByteArray PreferredPlatform();
/// The widget style to ask for when the user has not chosen one; empty for Qt's own choice.
QByteArray PreferredStyle();
/// Holds Qt's messages back while the platform comes up; if none can, the program ends with one
/// line that says why. Returns the message handler that was installed before.
QtMessageHandler HoldStartupMessages();
/// The platform is up: the held messages go out through the handler installed now, except what
/// the platforms tried before it in `platforms` said of their failure, which is one line, and
/// only where an X server answered.
void ReleaseStartupMessages(const QByteArray &platforms);
/// Whether there is a screen an operator looks at (not the offscreen platform of tests).
bool HasVisibleScreen();

} // namespace toolkit
