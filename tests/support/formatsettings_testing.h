#pragma once

// Regional settings as QtTest data and in its failure reports.

#include "sysutils.h"

#include <QTest>

Q_DECLARE_METATYPE(TFormatSettings)

inline char *toString(const TFormatSettings &settings)
{
    // The separators' codes as numbers: a char16_t is text to arg() since Qt 6.11.
    return QTest::toString(QStringLiteral("{\"%1\", U+%2, U+%3, %4}")
                               .arg(settings.ShortDateFormat)
                               .arg(int(settings.DateSeparator.unicode()), 4, 16, QChar(u'0'))
                               .arg(int(settings.TimeSeparator.unicode()), 4, 16, QChar(u'0'))
                               .arg(settings.LongTimeLeadingZero ? "leading zero" : "no zero"));
}
