#pragma once

#include "component.h"

#include <QScrollBar>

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
