#pragma once

#include "component.h"

#include <QObject>

/// A non-visual component that reports OnTimer every Interval milliseconds while Enabled.
class TTimer : public QObject, public TLayoutComponent {
    Q_OBJECT
public:
    explicit TTimer(QObject *owner);

    int Interval() const { return m_interval; }
    bool Enabled() const { return m_enabled; }
    /// The id of the system timer behind it, 0 while none runs.
    int TimerId() const { return m_timerId; }
    /// Disables the timer and gives its system timer back: no tick is reported after this.
    void Stop();

    QObject *AsObject() override { return this; }
    bool SetLayoutProperty(const QString &name, const QJsonValue &value) override;
    QString Loaded() override;

    /// How system timers are obtained; tests replace it to play a system that has none left.
    using TStartTimerFunction = int (*)(QObject *object, int interval);
    static void SetStartTimerFunction(TStartTimerFunction start);

Q_SIGNALS:
    void OnTimer(TObject *Sender);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    int m_interval = 1000;
    bool m_enabled = true;
    int m_timerId = 0;
};
