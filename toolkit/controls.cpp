/*
 * Implements the scroll bar, the button and the timer of a layout. Each takes its properties one
 * at a time through SetLayoutProperty; the scroll bar and the button hand names they do not know
 * to the shared widget function, while the timer, which is no widget, refuses them. What depends
 * on several properties, the scroll position and the start of the timer, is only stored at first
 * and takes effect in Loaded, so Loaded has to follow the last property. Clicks and timer events
 * then leave as the signals OnClick and OnTimer.
 */
#include "controls.h"

#include "accessibility.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonValue>
#include <QKeyEvent>
#include <QTimerEvent>

#include <optional>

namespace {

// Yields a value only for a JSON number without a fraction: 75.0 gives 75, while 2.5 is cut to 2,
// no longer compares equal and gives nothing.
std::optional<int> ToInt(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (number != double(int(number)))
        return std::nullopt;
    return int(number);
}

// Returns the timer's id, or 0 when Qt could not start one, which Loaded turns into its error
// text. A replacement has to keep to that.
int StartSystemTimer(QObject *object, int interval)
{
    return object->startTimer(interval);
}

// Shared by all TTimer objects and read in Loaded, so a replacement does not touch timers that
// already run.
TTimer::TStartTimerFunction startTimerFunction = &StartSystemTimer;

} // namespace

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
    // An accessibility property whose value is not a string gets this far too and ends as false,
    // even when it is a number.
    const std::optional<int> number = ToInt(value);
    if (!number)
        return false;
    // One property changes one value and leaves the other three as they are, so the order of the
    // properties does not matter.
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
    // Anything but a whole number goes to the shared function, which still takes the accessibility
    // texts; a text given for Min or Max is refused there.
    const std::optional<int> number = ToInt(value);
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
    // setValue clamps to the range, which is complete only now: with a range of 0 to 100, a stored
    // position of 150 becomes 100.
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
    // Returns at once, so other keys keep Qt's own handling and its decision whether the event is
    // accepted.
    default: QScrollBar::keyPressEvent(event); return;
    }
    // Moves by the single or page step that SmallChange and LargeChange have set, and stops at the
    // ends of the range.
    triggerAction(action);
    event->accept();
}

TButton::TButton(QWidget *parent) : QPushButton(parent)
{
    connect(this, &QPushButton::clicked, this, [this] {
        // Directly connected handlers have finished when the signal returns, so a text they change
        // is announced in its new form.
        Q_EMIT OnClick(this);
        // What a click did may happen in another window, out of a screen reader's sight.
        toolkit::Announce(this, m_clickAnnouncement, TAnnouncement::Polite);
    });
}

bool TButton::SetLayoutProperty(const QString &name, const QJsonValue &value)
{
    if (name == QLatin1StringView("Caption")) {
        if (!value.isString())
            return false;
        setText(value.toString());
        return true;
    }
    if (name == QLatin1StringView("ClickAnnouncement")) {
        if (!value.isString())
            return false;
        m_clickAnnouncement = value.toString();
        return true;
    }
    return toolkit::SetWidgetProperty(this, name, value);
}

void TButton::keyPressEvent(QKeyEvent *event)
{
    // A focused button answers Enter as well as Space, as desktop users expect.
    if (!event->isAutoRepeat() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // Shows the button pressed and emits clicked a moment later from the event loop, so
        // OnClick has not run yet when this method returns.
        animateClick();
        return;
    }
    QPushButton::keyPressEvent(event);
}

TTimer::TTimer(QObject *owner) : QObject(owner) {}

// Only stores the values. Enabled may arrive before Interval, so starting the timer here could use
// an interval that is about to change.
bool TTimer::SetLayoutProperty(const QString &name, const QJsonValue &value)
{
    if (name == QLatin1StringView("Enabled") && value.isBool()) {
        m_enabled = value.toBool();
        return true;
    }
    if (name == QLatin1StringView("Interval")) {
        const std::optional<int> interval = ToInt(value);
        if (!interval || *interval < 0)
            return false;
        m_interval = *interval;
        return true;
    }
    return false;
}

QString TTimer::Loaded()
{
    // An interval of 0 is a valid property but means no timer here; Qt would fire such a timer
    // each time the event loop has nothing else to do.
    if (!m_enabled || m_interval == 0)
        return {};
    m_timerId = startTimerFunction(this, m_interval);
    if (m_timerId == 0)
        return QStringLiteral("the system could not provide the timer %1").arg(objectName());
    return {};
}

void TTimer::Stop()
{
    // Cleared as well as the id, so that a Loaded that comes after Stop does not start the timer.
    m_enabled = false;
    if (m_timerId != 0)
        killTimer(m_timerId);
    m_timerId = 0;
}

void TTimer::SetStartTimerFunction(TStartTimerFunction start)
{
    // Null brings back the system's timers, so a caller can undo its replacement without knowing
    // the default.
    startTimerFunction = start ? start : &StartSystemTimer;
}

void TTimer::timerEvent(QTimerEvent *event)
{
    // An id of 0 means that no timer runs, so after Stop no event is reported as OnTimer.
    if (event->timerId() != m_timerId || m_timerId == 0) {
        QObject::timerEvent(event);
        return;
    }
    Q_EMIT OnTimer(this);
}
