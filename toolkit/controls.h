#pragma once

#include "colors.h"
#include "component.h"
#include "memo.h"

#include <QPushButton>
#include <QScrollBar>

class QJsonValue;

namespace toolkit {
/// What every control has: place and size, plain pixels in the owner's client area, and what
/// assistive technology tells of it. False when the control has no such property or the value
/// does not fit it.
bool SetWidgetProperty(QWidget *widget, const QString &name, const QJsonValue &value);
} // namespace toolkit

/// A scroll bar whose position is an integer between Min and Max.
class TScrollBar : public QScrollBar, public TLayoutComponent {
    Q_OBJECT
public:
    explicit TScrollBar(QWidget *parent);

    int Position() const { return value(); }
    void SetPosition(int position) { setValue(position); }

    QObject *AsObject() override { return this; }
    bool SetLayoutProperty(const QString &name, const QJsonValue &value) override;
    QString Loaded() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    int m_designPosition = 0;
};

/// A push button that reports clicks as OnClick.
class TButton : public QPushButton, public TLayoutComponent {
    Q_OBJECT
public:
    explicit TButton(QWidget *parent);

    QObject *AsObject() override { return this; }
    bool SetLayoutProperty(const QString &name, const QJsonValue &value) override;

Q_SIGNALS:
    void OnClick(TObject *Sender);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    /// Announced politely to a screen reader once OnClick has been handled.
    QString m_clickAnnouncement;
};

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
