#pragma once

#include "component.h"

#include <QWidget>

#include <functional>
#include <utility>

/// When true, creating a window whose class has no layout description is a start-up error.
inline bool RequireDerivedFormResource = false;

/// A top-level window built from the layout description of its class.
class TForm : public QWidget, public TLayoutComponent {
    Q_OBJECT
public:
    explicit TForm(QWidget *parent = nullptr);

    /// Builds the window's properties and components from the layout description of its class
    /// (or of the nearest ancestor that has one) and arms its components; returns an error text.
    QString LoadLayout();
    /// Whether the layout asks for the window to be shown as soon as it is created.
    bool VisibleAtCreation() const { return m_visibleAtCreation; }
    /// What closing the window does besides hiding it (the main window's ends the program).
    void SetOnClosed(std::function<void()> onClosed) { m_onClosed = std::move(onClosed); }

    QObject *AsObject() override { return this; }
    bool SetLayoutProperty(const QString &name, const QJsonValue &value) override;

Q_SIGNALS:
    void OnCreate(TObject *Sender);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    bool m_visibleAtCreation = false;
    std::function<void()> m_onClosed;
};
