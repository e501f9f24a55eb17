#pragma once

#include <QFont>
#include <QString>

namespace toolkit {

/// The layer's default font: the desktop's own family at the size the layouts' captions are
/// made for.
QFont LayoutFont();
/// The same for the family given.
QFont LayoutFont(const QString &family);

} // namespace toolkit
