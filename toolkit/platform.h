#pragma once

#include <QByteArray>

// Which windowing platform the program comes up on, and whether an X server is there.

namespace toolkit {

/// The platform plugin to ask for when the user has not chosen one, or a list of them separated
/// by ';' that Qt tries in turn; empty for Qt's own choice.
QByteArray PreferredPlatform();
/// Whether an X server accepts connections on the display DISPLAY names, whatever it then says
/// to a client (it may refuse one without authorisation). False without DISPLAY or off Linux.
bool XServerAnswers();
/// The widget style to ask for when the user has not chosen one; empty for Qt's own choice.
QByteArray PreferredStyle();
/// Whether there is a screen an operator looks at (not the offscreen platform of tests).
bool HasVisibleScreen();

} // namespace toolkit
