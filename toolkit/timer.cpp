#include "timer.h"

#include "controlproperties.h"

#include <QJsonValue>
#include <QTimerEvent>

namespace {

int StartSystemTimer(QObject *object, int interval)
{
    return object->startTimer(interval);
}

TTimer::TStartTimerFunction startTimerFunction = &StartSystemTimer;

} // namespace

TTimer::TTimer(QObject *owner) : QObject(owner) {}

bool TTimer::SetLayoutProperty(const QString &name, const QJsonValue &value)
{
    if (name == QLatin1StringView("Enabled") && value.isBool()) {
        m_enabled = value.toBool();
        return true;
    }
    if (name == QLatin1StringView("Interval")) {
        const std::optional<int> interval = toolkit::LayoutInt(value);
        // Zero passes, and Loaded then starts no timer; startTimer(0) would fire on every pass of
        // the event loop.
        if (!interval || *interval < 0)
            return false;
        m_interval = *interval;
        return true;
    }
    return false;
}

QString TTimer::Loaded()
{
    if (!m_enabled || m_interval == 0)
        return {};
    m_timerId = startTimerFunction(this, m_interval);
    // Enabled() stays true after this failure; only TimerId() shows that nothing runs.
    if (m_timerId == 0)
        return QStringLiteral("the system could not provide the timer %1").arg(objectName());
    return {};
}

void TTimer::Stop()
{
    m_enabled = false;
    if (m_timerId != 0)
        killTimer(m_timerId);
    m_timerId = 0;
}

void TTimer::SetStartTimerFunction(TStartTimerFunction start)
{
    startTimerFunction = start ? start : &StartSystemTimer;
}

void TTimer::timerEvent(QTimerEvent *event)
{
    // Stop sets the id to 0, so a late tick goes to the base class unreported.
    if (event->timerId() != m_timerId || m_timerId == 0) {
        QObject::timerEvent(event);
        return;
    }
    Q_EMIT OnTimer(this);
}
