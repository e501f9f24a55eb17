#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

/// One component of a layout description: its type, its name, its properties and the handlers
/// its events are bound to, all still as data.
struct TComponentDescription {
    QString Type;
    QString Name;
    QJsonObject Properties;
    std::vector<std::pair<QString, QString>> Events; // event name, handler name
};

/// A window's layout description, parsed but not yet built into widgets.
struct TFormDescription {
    QString ClassName;
    QString Name;
    QJsonObject Properties;
    std::vector<std::pair<QString, QString>> Events;
    std::vector<TComponentDescription> Components;
};

/// Parses a layout description; on failure returns nothing and says why in `error`.
std::optional<TFormDescription> ParseLayout(const QByteArray &text, QString *error);

/// The resource path the layout description of `className` is stored under.
QString LayoutResourcePath(const QString &className);
