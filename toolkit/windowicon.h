#pragma once

#include <QByteArray>
#include <QString>

class QWidget;

namespace toolkit {

/// The window icon in the layout an X11 window icon (_NET_WM_ICON) holds, read from the resource
/// `path` where the program runs on X11 and that resource is well formed; empty otherwise, and
/// then the window icon goes the way of any Qt window icon. No image is decoded: the bytes are
/// the resource's own. The resource: for each size its width and height, then its pixels row by
/// row, each a 32-bit ARGB value without premultiplied alpha; all of them little-endian.
QByteArray WindowIconPixels(const QString &path);

/// Gives `window` the icon `pixels` (from WindowIconPixels) once its X11 window is first shown
/// and drawn (at once where it is shown minimised), and again when it is shown in a window made
/// anew.
void GiveWindowIcon(QWidget *window, const QByteArray &pixels);

} // namespace toolkit
