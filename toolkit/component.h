#pragma once

#include <QObject>
#include <QString>

class QJsonValue;

/// The type every event handler takes its event source as.
using TObject = QObject;

/// What the layout builder needs of every component that a layout description can create.
class TLayoutComponent {
public:
    virtual ~TLayoutComponent() = default;

    /// The component as a Qt object (the owner of its name and its signals).
    virtual QObject *AsObject() = 0;
    /// Applies one property of the component's description; false when the component has no
    /// such property or the value does not fit it.
    virtual bool SetLayoutProperty(const QString &name, const QJsonValue &value) = 0;
    /// Runs once every property is set; returns an error text when the component cannot come up.
    virtual QString Loaded() { return {}; }
};
