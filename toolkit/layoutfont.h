#pragma once

#include <QFont>

namespace toolkit {

/// The layer's default font: the desktop's own family at the size the layouts' captions are
/// made for.
QFont LayoutFont();

} // namespace toolkit
