#pragma once

#include <QByteArray>
#include <QFont>
#include <QIcon>
#include <QPoint>
#include <QString>

#include <functional>

class QObject;
class QWidget;

// What the application needs of the desktop it runs on, kept in one place because each
// windowing system wants it done its own way.

/// The platform plugin to ask for when the user has not chosen one, or a list of them separated
/// by ';' that Qt tries in turn; empty for Qt's own choice.
QByteArray PreferredPlatform();
/// The running program's file name without folder and extension, its name on the desktop. On
/// Windows the module's own: what a caller puts first on the command line need not name it.
/// Elsewhere from `path`, the path the program was started by.
QString ProgramName(const QByteArray &path);
/// Whether an X server accepts connections on the display DISPLAY names, whatever it then says
/// to a client (it may refuse one without authorisation). False without DISPLAY or off Linux.
bool XServerAnswers();
/// Whether there is a screen an operator looks at (not the offscreen platform of tests).
bool HasVisibleScreen();
/// Where designed places count from: the primary monitor's top-left, as on Windows.
QPoint DesignedOrigin();
/// The toolkit's default font: the desktop's own family at the size the layouts were made for.
QFont LayoutFont();
/// The application icon in the sizes a window icon is drawn at.
QIcon ApplicationIcon();
/// Keeps `window` out of the task bar, whose one entry belongs to the main window. Must be
/// called before the window is first shown.
void ExcludeFromTaskBar(QWidget *window, QWidget *mainWindow);
/// Reads the regional settings now, and again whenever the system announces that they changed.
void WatchRegionalSettings();
/// Keeps each shown window where it was when its window manager ends and another one (or none
/// for a while, then one) takes the windows over.
void KeepPlacesAcrossWindowManagers();
/// Keeps each shown window at its place and size in the layouts' pixels when the desktop's
/// scale changes while the program runs.
void FollowScaleChanges();
/// Whether the connection to the display has broken, where the platform can tell.
bool DisplayConnectionLost();
/// Runs `then` once the compositor has drawn every window shown so far, where the order in which
/// windows first appear decides which one it activates (Wayland); at once elsewhere. Nothing
/// runs if `context` goes first.
void WhenShownWindowsAreDrawn(QObject *context, std::function<void()> then);
