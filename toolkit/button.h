#pragma once

#include "component.h"

#include <QPushButton>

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
