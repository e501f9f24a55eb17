#include "scrollbar.h"

#include "controlproperties.h"

#include <QJsonValue>
#include <QKeyEvent>

TScrollBar::TScrollBar(QWidget *parent) : QScrollBar(Qt::Horizontal, parent)
{
    // The operator works the value from the keyboard as well as with the mouse.
    setFocusPolicy(Qt::StrongFocus);
}

bool TScrollBar::SetLayoutProperty(const QString &name, const QJsonValue &value)
{
    if (name == QLatin1StringView("Kind")) {
        if (value == QLatin1StringView("sbHorizontal"))
            setOrientation(Qt::Horizontal);
        else if (value == QLatin1StringView("sbVertical"))
            setOrientation(Qt::Vertical);
        else
            return false;
        return true;
    }
    const std::optional<int> number = toolkit::LayoutInt(value);
    if (!number)
        return toolkit::SetWidgetProperty(this, name, value);
    if (name == QLatin1StringView("Min"))
        setMinimum(*number);
    else if (name == QLatin1StringView("Max"))
        setMaximum(*number);
    else if (name == QLatin1StringView("Position"))
        // Properties arrive in no particular order: a position set before its range would be
        // clamped to the default range.
        m_designPosition = *number;
    else if (name == QLatin1StringView("SmallChange"))
        setSingleStep(*number);
    else if (name == QLatin1StringView("LargeChange"))
        setPageStep(*number);
    else if (name == QLatin1StringView("PageSize"))
        return *number >= 0; // the thumb keeps the style's minimum size
    else
        return toolkit::SetWidgetProperty(this, name, value);
    return true;
}

QString TScrollBar::Loaded()
{
    setValue(m_designPosition);
    return {};
}

void TScrollBar::keyPressEvent(QKeyEvent *event)
{
    // Qt's scroll bar runs its arrow and page keys the other way round for a horizontal bar;
    // here Right and Down always step up, Left and Up down, as on a desktop scroll bar.
    SliderAction action = SliderNoAction;
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Down: action = SliderSingleStepAdd; break;
    case Qt::Key_Left:
    case Qt::Key_Up: action = SliderSingleStepSub; break;
    case Qt::Key_PageDown: action = SliderPageStepAdd; break;
    case Qt::Key_PageUp: action = SliderPageStepSub; break;
    case Qt::Key_Home: action = SliderToMinimum; break;
    case Qt::Key_End: action = SliderToMaximum; break;
    default: QScrollBar::keyPressEvent(event); return;
    }
    triggerAction(action);
    event->accept();
}
