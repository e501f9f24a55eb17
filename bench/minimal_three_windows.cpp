// The floor that RV93's start-up, memory and idle figures are compared with: what Qt Widgets
// itself costs for three windows of RV93's client sizes and places, holding the same controls
// (a scroll bar and two buttons in one, a plain-text area in each of the other two) and a 1 s
// timer. No layout descriptions, colours, icon, task-bar hints or handlers: nothing else.
//
// With --flash its timer flashes the two text areas as RV93 flashes unacknowledged logs (one
// palette change of each per second, nothing else): the least a Qt program that flashes two
// text areas costs, for telling the cost of flashing itself from the cost of the way RV93 does it.

#include <QApplication>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

namespace {

void Place(QWidget &window, const char *title, int left, int top, int width, int height)
{
    window.setWindowTitle(QString::fromLatin1(title));
    window.move(left, top);
    window.resize(width, height);
}

void FlashStep(QPlainTextEdit *text, bool phase, const QColor &first, const QColor &second)
{
    QPalette palette = text->palette();
    palette.setColor(QPalette::Base, phase ? first : second);
    palette.setColor(QPalette::Text, phase ? second : first);
    text->setPalette(palette);
}

QPlainTextEdit *TextArea(QWidget &window, int left, int top, int width, int height,
                         Qt::ScrollBarPolicy vertical)
{
    auto *text = new QPlainTextEdit(&window);
    text->setGeometry(left, top, width, height);
    text->setVerticalScrollBarPolicy(vertical);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return text;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);

    QWidget monitor;
    Place(monitor, "RV93f1", 286, 107, 236, 109);
    auto *bar = new QScrollBar(Qt::Horizontal, &monitor);
    bar->setGeometry(16, 8, 191, 25);
    bar->setRange(0, 100);
    bar->setFocusPolicy(Qt::StrongFocus);
    (new QPushButton(QStringLiteral("buAckWarn"), &monitor))->setGeometry(64, 48, 75, 25);
    (new QPushButton(QStringLiteral("buAckAlarm"), &monitor))->setGeometry(64, 72, 75, 25);
    bar->setFocus();

    QWidget warnings;
    Place(warnings, "RV93fWarnings", 540, 40, 349, 110);
    QPlainTextEdit *warningsText = TextArea(warnings, 8, 8, 314, 94, Qt::ScrollBarAlwaysOn);

    QWidget alarms;
    Place(alarms, "RV93fAlarms", 514, 204, 412, 158);
    QPlainTextEdit *alarmsText = TextArea(alarms, 8, 8, 392, 136, Qt::ScrollBarAlwaysOff);

    QTimer timer;
    if (QApplication::arguments().contains(QStringLiteral("--flash"))) {
        QObject::connect(&timer, &QTimer::timeout, &timer, [=] {
            static bool phase = false;
            phase = !phase;
            FlashStep(warningsText, phase, Qt::blue, Qt::yellow);
            FlashStep(alarmsText, phase, Qt::red, Qt::white);
        });
    }
    timer.start(1000);

    // The same order as the program: the logs first, the monitor last and in front.
    warnings.show();
    alarms.show();
    monitor.show();
    monitor.raise();
    monitor.activateWindow();
    return application.exec();
}
