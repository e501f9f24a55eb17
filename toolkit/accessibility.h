#pragma once

#include <QString>
#include <QtGlobal>

class QObject;
struct QMetaObject;

// What assistive technology (a screen reader) is told of the windows and controls, beyond what
// Qt tells of them by itself.

/// How a screen reader is to fit an announcement in with what it is saying.
enum class TAnnouncement {
    None,      ///< nothing is announced
    Polite,    ///< after what it is saying
    Assertive, ///< at once, cutting short what it is saying
};

/// Who hears each announcement besides assistive technology, which Qt tells only while a screen
/// reader listens; tests set it. nullptr for no one.
using TAnnouncementListener = void (*)(QObject *source, const QString &text,
                                       TAnnouncement announcement);

namespace toolkit {

void SetAnnouncementListener(TAnnouncementListener listener);

/// Reads a layout's announcement setting ("apNone", "apPolite", "apAssertive").
bool AnnouncementFromName(const QString &name, TAnnouncement *announcement);
/// Has a screen reader speak `text`, wherever the focus is, as told by `source`.
void Announce(QObject *source, const QString &text, TAnnouncement announcement);
/// Before the windowing system comes up: keeps a second accessibility bridge (GTK's, loaded
/// with a GTK-based platform theme) out of the process.
void PrepareAccessibility();
/// Once the windowing system is up: every top-level window of class `windows` (those built from
/// a layout) is a frame, named by its caption.
void InstallAccessibility(const QMetaObject *windows);

} // namespace toolkit
