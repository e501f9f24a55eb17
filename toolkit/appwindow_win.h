#pragma once

// The application's own window on Windows. There a task-bar entry is the button of one
// unowned window and shows that window's title, and owned windows always stay above their
// owner. So the application has a window of its own that nobody sees: it carries the one entry
// (the program's file name and icon) and owns every window the program creates, which then have
// no entries of their own and stack freely among themselves.

#include <QtGlobal>

#ifdef Q_OS_WIN

#include <QString>

class QIcon;
class QWidget;

namespace ApplicationWindow {

/// Creates the window, hidden; the entry appears only with the main window (Show).
void Create(const QString &title, const QIcon &icon);
/// Makes `form` belong to the application window. Before the form is first shown.
void Own(QWidget *form);
/// Shows the entry; from then on minimising `mainForm` minimises the application.
void Show(QWidget *mainForm);
/// The program is ending: from now on the application window brings no form back to the front,
/// whatever activates it (hiding the active main window hands the activation to it).
void Ending();
/// Destroys the window. After every form that it owns is gone.
void Destroy();
/// The window's handle (an HWND), null when there is none.
void *Handle();

} // namespace ApplicationWindow

#endif
