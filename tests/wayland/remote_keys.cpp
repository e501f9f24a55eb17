// Types keys on a headless mutter through its remote-desktop interface on the session bus, as
// an operator at a keyboard would: the compositor sends them to the window it has focused.
// mutter ends a remote-desktop session when the client that made it leaves the bus, so this
// stays for as long as its standard input is open.
//
// Prints "ready" once the session has its keyboard. Then each line read is one chord of X
// keysyms in hexadecimal ("ff57" is End, "ffe9 ffc1" Alt+F4): pressed in order, released in the
// reverse order, answered with "sent". Exit code 1 when the session cannot be had.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {
const QString kService = QStringLiteral("org.gnome.Mutter.RemoteDesktop");

bool Failed(const QDBusMessage &reply, const char *what)
{
    if (reply.type() != QDBusMessage::ErrorMessage)
        return false;
    std::fprintf(stderr, "remote_keys: %s: %s\n", what, qPrintable(reply.errorMessage()));
    return true;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusInterface desktop(kService, QStringLiteral("/org/gnome/Mutter/RemoteDesktop"), kService,
                           bus);
    const QDBusReply<QDBusObjectPath> created = desktop.call(QStringLiteral("CreateSession"));
    if (!created.isValid()) {
        std::fprintf(stderr, "remote_keys: CreateSession: %s\n",
                     qPrintable(created.error().message()));
        return 1;
    }
    QDBusInterface session(kService, created.value().path(), kService + QStringLiteral(".Session"),
                           bus);
    if (Failed(session.call(QStringLiteral("Start")), "Start"))
        return 1;
    // mutter gives the seat its keyboard with the first key: one that types nothing, so that
    // a client started from now on has a keyboard from its start, as on a desktop.
    constexpr uint kShift = 0xffe1;
    if (Failed(session.call(QStringLiteral("NotifyKeyboardKeysym"), kShift, true), "press")
        || Failed(session.call(QStringLiteral("NotifyKeyboardKeysym"), kShift, false), "release"))
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);

    for (std::string line; std::getline(std::cin, line);) {
        std::vector<uint> keysyms;
        for (const QString &word : QString::fromStdString(line).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            bool ok = false;
            keysyms.push_back(word.toUInt(&ok, 16));
            if (!ok) {
                std::fprintf(stderr, "remote_keys: not a keysym: %s\n", qPrintable(word));
                return 1;
            }
        }
        for (uint keysym : keysyms)
            if (Failed(session.call(QStringLiteral("NotifyKeyboardKeysym"), keysym, true), "press"))
                return 1;
        for (auto keysym = keysyms.rbegin(); keysym != keysyms.rend(); ++keysym)
            if (Failed(session.call(QStringLiteral("NotifyKeyboardKeysym"), *keysym, false),
                       "release"))
                return 1;
        std::printf("sent\n");
        std::fflush(stdout);
    }
    session.call(QStringLiteral("Stop"));
    return 0;
}
