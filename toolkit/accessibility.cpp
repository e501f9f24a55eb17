#include "accessibility.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QWidget>
#include <QtGlobal>

namespace {

// Given by the application object, which stands above both the windows and this unit.
const QMetaObject *windowClass = nullptr;

QAccessibleInterface *FormAccessible(QObject *object)
{
    // Qt takes a plain top-level widget for a part of a window (to AT-SPI a filler): a screen
    // reader then treats it as layout, and Qt tells no one when it is activated.
    if (!windowClass || !object || !object->metaObject()->inherits(windowClass))
        return nullptr;
    auto *form = qobject_cast<QWidget *>(object);
    if (!form || !form->isWindow())
        return nullptr;
    return new QAccessibleWidget(form, QAccessible::Window);
}

#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
// Qt before 6.8 has no announcement event. What an AT-SPI screen reader (Orca) does speak
// wherever the focus is, is a notification that comes into view: its role and its name. So each
// source of announcements has a notification of its own, never on the screen, that is said to
// show with the newest text as its name. It cannot be polite or assertive: Orca speaks it at
// once.
class TNotice : public QObject {
public:
    explicit TNotice(QObject *source) : QObject(source) {}
    QString Text;
};

class TNoticeAccessible : public QAccessibleObject {
public:
    explicit TNoticeAccessible(TNotice *notice) : QAccessibleObject(notice) {}

    QAccessibleInterface *parent() const override
    {
        return QAccessible::queryAccessibleInterface(object()->parent());
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Name ? static_cast<TNotice *>(object())->Text : QString();
    }
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.readOnly = true;
        return state;
    }
};
#endif

QAccessibleInterface *AccessibleFactory(const QString &className, QObject *object)
{
    Q_UNUSED(className);
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    if (auto *notice = dynamic_cast<TNotice *>(object))
        return new TNoticeAccessible(notice);
#endif
    return FormAccessible(object);
}

TAnnouncementListener announcementListener = nullptr;

} // namespace

void toolkit::SetAnnouncementListener(TAnnouncementListener listener)
{
    announcementListener = listener;
}

bool toolkit::AnnouncementFromName(const QString &name, TAnnouncement *announcement)
{
    if (name == QLatin1StringView("apNone"))
        *announcement = TAnnouncement::None;
    else if (name == QLatin1StringView("apPolite"))
        *announcement = TAnnouncement::Polite;
    else if (name == QLatin1StringView("apAssertive"))
        *announcement = TAnnouncement::Assertive;
    else
        return false;
    return true;
}

void toolkit::Announce(QObject *source, const QString &text, TAnnouncement announcement)
{
    if (!source || text.isEmpty() || announcement == TAnnouncement::None)
        return;
    if (announcementListener)
        announcementListener(source, text, announcement);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QAccessibleAnnouncementEvent event(source, text);
    event.setPoliteness(announcement == TAnnouncement::Assertive
                            ? QAccessible::AnnouncementPoliteness::Assertive
                            : QAccessible::AnnouncementPoliteness::Polite);
    QAccessible::updateAccessibility(&event);
#else
    TNotice *notice = nullptr;
    for (QObject *child : source->children()) {
        if ((notice = dynamic_cast<TNotice *>(child)))
            break;
    }
    if (!notice)
        notice = new TNotice(source);
    notice->Text = text;
    QAccessibleEvent event(notice, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&event);
#endif
}

void toolkit::PrepareAccessibility()
{
    // Qt's gtk3 platform theme brings up GTK, whose own bridge would put the process on the
    // accessibility bus a second time, as an empty GTK application next to Qt's. The theme is
    // there for the looks alone. A user's explicit choice stands.
    if (qEnvironmentVariableIsEmpty("NO_AT_BRIDGE"))
        qputenv("NO_AT_BRIDGE", "1");
}

void toolkit::InstallAccessibility(const QMetaObject *windows)
{
    windowClass = windows;
    // Installed once: Qt keeps a list, and a second QApplication (as in tests) finds it there.
    static const bool installed = [] {
        QAccessible::installFactory(AccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}
