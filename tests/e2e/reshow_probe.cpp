// Linked with the program's own main (RV93/RV93.cpp) into rv93_reshow_probe, for a test of what
// the layer promises of a window shown again after it was closed. RV93 itself never shows a
// closed log again; this build does: once the window manager has closed the warnings log (the
// operator's click on its close button), it is shown again, and the X window it is shown in is
// written to standard output, "shown again: 0x...", for the test to read its state.
//
// Nothing of this is in the shipped program.
#include "rv93uwarnings.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>

#include <cstdio>

namespace {

class TShowAgainWhenClosed : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close) {
            auto *window = static_cast<QWidget *>(watched);
            // After the close has been handled: the window is hidden by then.
            QMetaObject::invokeMethod(
                this,
                [window] {
                    window->show();
                    std::printf("shown again: 0x%llx\n",
                                static_cast<unsigned long long>(window->internalWinId()));
                    std::fflush(stdout);
                },
                Qt::QueuedConnection);
        }
        return false;
    }
};

// Runs inside the construction of the Qt application, before any window exists.
void Arm()
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] { RV93fWarnings->installEventFilter(new TShowAgainWhenClosed(RV93fWarnings)); },
        Qt::QueuedConnection);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(Arm)
