#pragma once

class QWidget;

namespace toolkit {

/// Keeps `window` out of the task bar, whose one entry belongs to the main window. Before the
/// window is first shown.
void ExcludeFromTaskBar(QWidget *window);

} // namespace toolkit
