/*
 * Turns the JSON text of a layout into plain structures, without creating widgets or checking that
 * the types, properties and handlers it names exist. ParseLayout reads the root object as the
 * window and then each entry of its component list, both through ReadNames and SplitProperties, so
 * the two share one format. The first fault fills `error`, which must not be null, and discards
 * everything read so far.
 */
#include "layout.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace {

// Keys that give a description its structure; every other key is a property, and a property
// whose name starts with "On" binds an event to a handler name.
constexpr QLatin1StringView kClassKey("class");
constexpr QLatin1StringView kNameKey("name");
constexpr QLatin1StringView kComponentsKey("components");

// The capital after "On" separates events from ordinary words: "OnClick" is an event, while "Only"
// and a bare "On" are properties.
bool IsEventName(const QString &key)
{
    return key.size() > 2 && key.startsWith(QLatin1StringView("On")) && key.at(2).isUpper();
}

bool SplitProperties(const QJsonObject &object, QJsonObject *properties,
                     std::vector<std::pair<QString, QString>> *events, QString *error)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        if (key == kClassKey || key == kNameKey || key == kComponentsKey)
            continue;
        if (IsEventName(key)) {
            // An empty handler name is refused here, as is any value that is not a string.
            if (!it.value().isString() || it.value().toString().isEmpty()) {
                *error = QStringLiteral("event %1 must name a handler").arg(key);
                return false;
            }
            events->emplace_back(key, it.value().toString());
        } else {
            properties->insert(key, it.value());
        }
    }
    return true;
}

bool ReadNames(const QJsonObject &object, QString *type, QString *name, QString *error)
{
    *type = object.value(kClassKey).toString();
    *name = object.value(kNameKey).toString();
    // A missing key or a value that is not a string reads as an empty string, so this one test
    // covers those cases too.
    if (type->isEmpty() || name->isEmpty()) {
        *error = QStringLiteral("every description needs a \"class\" and a \"name\"");
        return false;
    }
    return true;
}

} // namespace

std::optional<TFormDescription> ParseLayout(const QByteArray &text, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    // Empty text is a parse error as well, not an empty form.
    if (parseError.error != QJsonParseError::NoError) {
        *error = QStringLiteral("malformed layout at offset %1: %2")
                     .arg(parseError.offset)
                     .arg(parseError.errorString());
        return std::nullopt;
    }
    if (!document.isObject()) {
        *error = QStringLiteral("a layout description must be one object");
        return std::nullopt;
    }

    const QJsonObject root = document.object();
    TFormDescription form;
    // The second call is skipped when the first fails, so `error` keeps the first reason.
    if (!ReadNames(root, &form.ClassName, &form.Name, error)
        || !SplitProperties(root, &form.Properties, &form.Events, error))
        return std::nullopt;

    const QJsonValue components = root.value(kComponentsKey);
    // Leaving the key out is allowed and gives a window without components, since toArray() is
    // then empty; an explicit null is refused.
    if (!components.isUndefined() && !components.isArray()) {
        *error = QStringLiteral("\"components\" must be a list");
        return std::nullopt;
    }
    for (const QJsonValue &value : components.toArray()) {
        if (!value.isObject()) {
            *error = QStringLiteral("each component must be an object");
            return std::nullopt;
        }
        TComponentDescription component;
        const QJsonObject object = value.toObject();
        if (!ReadNames(object, &component.Type, &component.Name, error)
            || !SplitProperties(object, &component.Properties, &component.Events, error))
            return std::nullopt;
        // The order of the list is kept, and components are created in it.
        form.Components.push_back(std::move(component));
    }
    return form;
}

QString LayoutResourcePath(const QString &className)
{
    // The ":/" prefix addresses Qt's compiled-in resources: "TSample" gives
    // ":/layouts/TSample.json".
    return QStringLiteral(":/layouts/%1.json").arg(className);
}
