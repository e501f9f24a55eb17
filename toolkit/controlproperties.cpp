/*
 * Applies one named layout property to a widget: the two accessibility texts are taken as strings,
 * and everything else must pass the whole-number check before it can change one value of the
 * geometry.
 */
#include "controlproperties.h"

#include <QJsonValue>
#include <QRect>
#include <QWidget>

std::optional<int> toolkit::LayoutInt(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The cast to int drops a fraction, so 2.5 comes back as 2.0, differs and is refused, while
    // 75.0 passes as 75.
    if (number != double(int(number)))
        return std::nullopt;
    return int(number);
}

bool toolkit::SetWidgetProperty(QWidget *widget, const QString &name,
                                const QJsonValue &value)
{
    if (name == QLatin1StringView("AccessibleName") && value.isString()) {
        widget->setAccessibleName(value.toString());
        return true;
    }
    if (name == QLatin1StringView("AccessibleDescription") && value.isString()) {
        widget->setAccessibleDescription(value.toString());
        return true;
    }
    const std::optional<int> number = LayoutInt(value);
    if (!number)
        return false;
    // Starting from the present geometry lets the four properties come in any order: moveLeft
    // keeps the size, setWidth keeps the left edge.
    QRect geometry = widget->geometry();
    if (name == QLatin1StringView("Left"))
        geometry.moveLeft(*number);
    else if (name == QLatin1StringView("Top"))
        geometry.moveTop(*number);
    else if (name == QLatin1StringView("Width"))
        geometry.setWidth(*number);
    else if (name == QLatin1StringView("Height"))
        geometry.setHeight(*number);
    else
        return false;
    widget->setGeometry(geometry);
    return true;
}
