#pragma once

// Which window the start leaves active, and how the others are shown so that it is that one:
// the main window, shown last and activated, on every platform and under every window manager
// or compositor.

class QWidget;

namespace toolkit {

/// Shows a window the layout shows at creation; one other than the main window (`main` false)
/// without taking the activation, where a window manager would give it the focus as it maps it.
void ShowAtStart(QWidget *window, bool main);
/// Shows the main window in front and active, after the other windows shown so far, where the
/// order in which windows appear decides which one is activated.
void ActivateMainWindowLast(QWidget *main);

} // namespace toolkit
