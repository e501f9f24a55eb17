#pragma once

#include <QChar>
#include <QDateTime>
#include <QString>

class QLocale;

/// The regional settings that the date-time text is built from.
struct TFormatSettings {
    /// Order and width of the date fields: one of d/dd, one of m/mm, one of yy/yyyy, joined by
    /// '/', which prints as DateSeparator. Anything else is not a usable pattern.
    QString ShortDateFormat;
    QChar DateSeparator;
    QChar TimeSeparator;
    /// Whether hours are written with a leading zero (minutes and seconds always are).
    bool LongTimeLeadingZero = false;

    /// What stands in for settings that cannot be read: m/d/yy, '/', ':', hours without zero.
    static TFormatSettings Fallback();
    /// The settings of a Qt locale, each one that cannot be read taken from Fallback(); the C
    /// locale has nothing to read.
    static TFormatSettings FromLocale(const QLocale &locale);
    /// The settings of the locale the system writes dates and times with (SystemTimeLocale); on
    /// Windows the time's from the user's long time format, the one with seconds.
    static TFormatSettings FromSystem();
    /// The settings that Qt date and time patterns (QLocale::dateFormat/timeFormat) describe.
    static TFormatSettings FromQtPatterns(const QString &datePattern, const QString &timePattern);

    friend bool operator==(const TFormatSettings &, const TFormatSettings &) = default;
};


/// The settings in force: the fallback until the application reads them from the system locale
/// at start-up, and again whenever the system announces a change of its settings.
TFormatSettings &FormatSettings();

namespace toolkit {
/// The locale the system writes dates and times with. On Linux and the other Unix systems
/// that is LC_ALL, else LC_TIME, else LANG (C if none is set), which need not be the locale of
/// the messages that QLocale::system() names; elsewhere the user's regional settings.
QLocale SystemTimeLocale();
/// Reads the regional settings now, and again whenever the system announces that they changed.
/// Once per application object.
void WatchRegionalSettings();
} // namespace toolkit

/// Date, then (unless the time is 00:00:00 in whole seconds) a blank and the 24-hour time.
QString DateTimeToStr(const QDateTime &dateTime, const TFormatSettings &settings);
QString DateTimeToStr(const QDateTime &dateTime);

/// The current local date and time; tests replace the clock through SetNowFunction.
QDateTime Now();
using TNowFunction = QDateTime (*)();
/// Replaces the clock behind Now(); nullptr restores the system clock.
void SetNowFunction(TNowFunction now);

QString IntToStr(int value);
