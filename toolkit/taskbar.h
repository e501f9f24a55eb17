#pragma once

class QWidget;

namespace toolkit {

/// Keeps `window` out of the task bar, whose one entry belongs to the main window, each time it is
/// shown, a closed one shown again too. Before the window is first shown.
void ExcludeFromTaskBar(QWidget *window);

} // namespace toolkit
