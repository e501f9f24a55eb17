/*
 * Builds a window from the layout description stored for its class, using Qt's meta-object system
 * to connect names in the data to C++ members. LoadLayout finds and parses the description,
 * applies the window's own properties, then creates the components in the order described, filling
 * their fields and binding their events as it goes. Tab order, initial focus and the components'
 * Loaded step follow once all of them exist. Failures come back as a text, empty meaning success,
 * and the first one stops the build with whatever was built so far left in place.
 */
#include "form.h"

#include "controls.h"
#include "layout.h"

#include <QCloseEvent>
#include <QFile>
#include <QJsonValue>
#include <QGuiApplication>
#include <QMetaMethod>
#include <QScreen>

#include <algorithm>
#include <map>

namespace {

// Where designed places count from: the primary monitor's top-left, as Windows' screen
// coordinates do (an X11 root window's start at the top-left of all monitors together).
QPoint DesignedOrigin()
{
    // Qt may have no screen at all; places then count from (0, 0).
    const QScreen *primary = QGuiApplication::primaryScreen();
    return primary ? primary->geometry().topLeft() : QPoint();
}

using TComponentFactory = TLayoutComponent *(*)(TForm *owner);

// The one table of what a layout description may create, keyed by the type name it uses.
const std::map<QString, TComponentFactory> &ComponentClasses()
{
    // A type missing here makes LoadLayout fail with "unknown type". The lambdas capture nothing,
    // which lets them convert to the plain function pointers the map holds.
    static const std::map<QString, TComponentFactory> classes = {
        {QStringLiteral("TButton"), [](TForm *owner) -> TLayoutComponent * { return new TButton(owner); }},
        {QStringLiteral("TMemo"), [](TForm *owner) -> TLayoutComponent * { return new TMemo(owner); }},
        {QStringLiteral("TScrollBar"), [](TForm *owner) -> TLayoutComponent * { return new TScrollBar(owner); }},
        {QStringLiteral("TTimer"), [](TForm *owner) -> TLayoutComponent * { return new TTimer(owner); }},
    };
    return classes;
}

// Matches the name, the kind of method and the exact signature: one parameter of type TObject *. A
// slot of the right name that takes no parameter is not found.
QMetaMethod FindMethod(const QMetaObject *meta, const QString &name, QMetaMethod::MethodType type)
{
    const QByteArray wanted = name.toLatin1();
    // Indexes run from the base classes to the most derived one, so counting down finds a derived
    // class's method before an inherited one of the same name.
    for (int i = meta->methodCount() - 1; i >= 0; --i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == type && method.name() == wanted && method.parameterCount() == 1
            && method.parameterMetaType(0) == QMetaType::fromType<TObject *>())
            return method;
    }
    return {};
}

// Handlers are found by name among the window class's slots, the way a layout names them.
QString BindEvents(TForm *form, QObject *source,
                   const std::vector<std::pair<QString, QString>> &events)
{
    for (const auto &[event, handler] : events) {
        const QMetaMethod signal = FindMethod(source->metaObject(), event, QMetaMethod::Signal);
        if (!signal.isValid())
            return QStringLiteral("%1 has no event %2").arg(source->objectName(), event);
        const QMetaMethod slot = FindMethod(form->metaObject(), handler, QMetaMethod::Slot);
        if (!slot.isValid())
            return QStringLiteral("the layout binds %1 of %2 to %3, which the class does not have")
                .arg(event, source->objectName(), handler);
        if (!QObject::connect(source, signal, form, slot))
            return QStringLiteral("%1 cannot be bound to %2").arg(event, handler);
    }
    return {};
}

// QJsonObject iterates in key order, not in the order the layout was written, so no property may
// rely on another having been applied first.
QString ApplyProperties(TLayoutComponent *component, const QString &name,
                        const QJsonObject &properties)
{
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        if (!component->SetLayoutProperty(it.key(), it.value()))
            return QStringLiteral("%1 has no property %2 that takes %3")
                .arg(name, it.key(), it.value().toVariant().toString());
    }
    return {};
}

// The class name is set when a resource opens, even an empty one, and stays empty when none does.
// If B derives from A and only A has a layout, the result is A's text and the name A.
QByteArray ReadLayoutOf(const QMetaObject *meta, QString *className)
{
    // A class may inherit its layout from an ancestor between it and TForm.
    for (; meta && meta != &TForm::staticMetaObject; meta = meta->superClass()) {
        QFile file(LayoutResourcePath(QString::fromLatin1(meta->className())));
        if (file.open(QIODevice::ReadOnly)) {
            *className = QString::fromLatin1(meta->className());
            return file.readAll();
        }
    }
    return {};
}

} // namespace

// The layout cannot be loaded here: during this constructor metaObject() still answers for TForm,
// not for the derived class. LoadLayout has to be called on the finished object.
TForm::TForm(QWidget *parent) : QWidget(parent, Qt::Window) {}

QString TForm::LoadLayout()
{
    QString className;
    const QByteArray text = ReadLayoutOf(metaObject(), &className);
    if (className.isEmpty()) {
        if (RequireDerivedFormResource)
            return QStringLiteral("class %1 has no layout description")
                .arg(QString::fromLatin1(metaObject()->className()));
        // With the requirement off, a class without a layout counts as a success and simply stays
        // without components.
        return {};
    }

    QString error;
    const std::optional<TFormDescription> description = ParseLayout(text, &error);
    if (!description)
        return QStringLiteral("layout of %1: %2").arg(className, error);
    // Compares with the class the layout was found under, which may be an ancestor of this
    // window's class.
    if (description->ClassName != className)
        return QStringLiteral("the layout stored for %1 describes %2")
            .arg(className, description->ClassName);

    setObjectName(description->Name);
    if (QString failure = ApplyProperties(this, description->Name, description->Properties);
        !failure.isEmpty())
        return failure;

    std::vector<std::pair<int, QWidget *>> tabOrder;
    std::vector<TLayoutComponent *> components;
    for (const TComponentDescription &item : description->Components) {
        const auto type = ComponentClasses().find(item.Type);
        if (type == ComponentClasses().end())
            return QStringLiteral("%1 is of unknown type %2").arg(item.Name, item.Type);
        TLayoutComponent *component = type->second(this);
        QObject *object = component->AsObject();
        // Named before anything is bound, because BindEvents takes the name for its error texts
        // from the object.
        object->setObjectName(item.Name);
        components.push_back(component);

        QJsonObject properties = item.Properties;
        // Tab order is settled between components, so it is taken out of this copy before the
        // component sees its properties, and kept for later.
        if (const QJsonValue order = properties.take(QStringLiteral("TabOrder"));
            !order.isUndefined()) {
            auto *widget = qobject_cast<QWidget *>(object);
            if (!widget || !order.isDouble())
                return QStringLiteral("%1 has no tab order").arg(item.Name);
            tabOrder.emplace_back(order.toInt(), widget);
        }
        if (QString failure = ApplyProperties(component, item.Name, properties);
            !failure.isEmpty())
            return failure;

        // The component's field of the same name, declared as a property of the class.
        if (metaObject()->indexOfProperty(item.Name.toLatin1().constData()) >= 0
            && !setProperty(item.Name.toLatin1().constData(), QVariant::fromValue(object)))
            return QStringLiteral("field %1 of %2 cannot hold a %3")
                .arg(item.Name, className, item.Type);

        // Bound after the properties are applied, so signals a component emits while being set up
        // do not reach its handlers.
        if (QString failure = BindEvents(this, object, item.Events); !failure.isEmpty())
            return failure;
    }
    if (QString failure = BindEvents(this, this, description->Events); !failure.isEmpty())
        return failure;

    // Equal numbers keep the order of the description. Orders 2, 0, 1 for A, B, C give B, C, A:
    // the loop links B to C and C to A, and the focus starts on B.
    std::stable_sort(tabOrder.begin(), tabOrder.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (std::size_t i = 1; i < tabOrder.size(); ++i)
        QWidget::setTabOrder(tabOrder[i - 1].second, tabOrder[i].second);
    // The window's focus starts on its first control in tab order when it is first activated.
    if (!tabOrder.empty())
        tabOrder.front().second->setFocus(Qt::OtherFocusReason);

    // Loaded comes last, so that a component that starts working there finds the fields filled and
    // the handlers bound.
    for (TLayoutComponent *component : components) {
        if (QString failure = component->Loaded(); !failure.isEmpty())
            return failure;
    }
    return {};
}

// False means an unknown name or a value of the wrong type; ApplyProperties turns it into the
// error text.
bool TForm::SetLayoutProperty(const QString &name, const QJsonValue &value)
{
    if (name == QLatin1StringView("Caption") && value.isString()) {
        setWindowTitle(value.toString());
        return true;
    }
    if (name == QLatin1StringView("Visible") && value.isBool()) {
        // Merely remembered: showing the window is left to the caller, through VisibleAtCreation.
        m_visibleAtCreation = value.toBool();
        return true;
    }
    if (!value.isDouble())
        return false;
    // Each branch changes one axis and keeps the other as it stands, so the four can arrive in any
    // order. With the primary monitor at (1920, 0), a Left of 100 moves the window to x = 2020.
    const int number = value.toInt();
    // Sizes are those of the client area; the place is that of the frame.
    if (name == QLatin1StringView("Left"))
        move(DesignedOrigin().x() + number, y());
    else if (name == QLatin1StringView("Top"))
        move(x(), DesignedOrigin().y() + number);
    else if (name == QLatin1StringView("ClientWidth"))
        resize(number, height());
    else if (name == QLatin1StringView("ClientHeight"))
        resize(width(), number);
    else
        return false;
    return true;
}

void TForm::closeEvent(QCloseEvent *event)
{
    // A window closed is hidden; the main window's close ends the program.
    event->accept();
    // Runs inside the event, before Qt hides the window, so the callback still finds it visible.
    if (m_onClosed)
        m_onClosed();
}
