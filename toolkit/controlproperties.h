#pragma once

// What every control a layout description creates has, shared by the controls below the
// umbrella controls.h.

#include <optional>

class QJsonValue;
class QString;
class QWidget;

namespace toolkit {
/// What every control has: place and size, plain pixels in the owner's client area, and what
/// assistive technology tells of it. False when the control has no such property or the value
/// does not fit it.
bool SetWidgetProperty(QWidget *widget, const QString &name, const QJsonValue &value);
/// A layout's number that is a whole int; nothing for any other value.
std::optional<int> LayoutInt(const QJsonValue &value);
} // namespace toolkit
