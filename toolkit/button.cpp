#include "button.h"

#include "accessibility.h"
#include "controlproperties.h"

#include <QJsonValue>
#include <QKeyEvent>

TButton::TButton(QWidget *parent) : QPushButton(parent)
{
    connect(this, &QPushButton::clicked, this, [this] {
        Q_EMIT OnClick(this);
        // What a click did may happen in another window, out of a screen reader's sight.
        toolkit::Announce(this, m_clickAnnouncement, TAnnouncement::Polite);
    });
}

bool TButton::SetLayoutProperty(const QString &name, const QJsonValue &value)
{
    if (name == QLatin1StringView("Caption")) {
        if (!value.isString())
            return false;
        setText(value.toString());
        return true;
    }
    if (name == QLatin1StringView("ClickAnnouncement")) {
        if (!value.isString())
            return false;
        m_clickAnnouncement = value.toString();
        return true;
    }
    return toolkit::SetWidgetProperty(this, name, value);
}

void TButton::keyPressEvent(QKeyEvent *event)
{
    // A focused button answers Enter as well as Space, as desktop users expect.
    if (!event->isAutoRepeat() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        animateClick();
        return;
    }
    QPushButton::keyPressEvent(event);
}
