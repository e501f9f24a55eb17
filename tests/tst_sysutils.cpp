/*
 * Checks how date-times and integers become the text of an event line, and how the settings behind
 * that text are read from Qt's format patterns and locales. Tables with results written out by
 * hand come first. A sweep over the locales Qt knows then checks the shape of the line, and a
 * random run compares the formatter with a second implementation of the same rules kept inside the
 * test. All of it depends on the time zone set once at the start. The settings in force and the
 * clock are shared by the whole program, so the tests that replace them put them back.
 */
#include "formatsettings_testing.h"
#include "sysutils.h"

#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTimeZone>

#include <algorithm>
#include <climits>
#include <ctime>
#include <iterator>

namespace {

// Without a time zone argument QDateTime takes local time, so these values pass through the
// formatter unshifted. A year that QDateTime cannot hold gives an invalid value.
QDateTime At(int year, int month, int day, int hour, int minute, int second, int ms = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms));
}

// What may never appear in an event line: anything that breaks it, is invisible, or is not a
// character at all.
bool BreaksLine(QChar c)
{
    // Judged per UTF-16 unit and by category, so tab, line feed and U+0085 all fall under
    // Other_Control.
    switch (c.category()) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    // A character beyond U+FFFF is stored as two surrogates, so either half counts as breaking,
    // even within a proper pair.
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    // Space separators such as the blank and U+00A0 end up here and are allowed, unlike the line
    // and paragraph separators above.
    default:
        return false;
    }
}

bool FitsOnOneLine(const QString &text)
{
    // Empty text passes, which is why the callers also compare the text itself or its shape.
    return std::none_of(text.begin(), text.end(), BreaksLine);
}

// How many random cases randomSettingsAndDates draws: RV93_RANDOM_DATES, else 200,000. A slow
// runner (an emulated one) asks for fewer; what the draw must reach scales with it.
int RandomCaseCount()
{
    bool ok = false;
    const int fromEnvironment = qEnvironmentVariableIntValue("RV93_RANDOM_DATES", &ok);
    // A variable that is unset, not a number, zero or negative gives the default, so a wrong value
    // cannot turn the random test into an empty loop.
    return ok && fromEnvironment > 0 ? fromEnvironment : 200000;
}

} // namespace

class tst_SysUtils : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QTest runs this once, before all the other slots, so the time zone is in place when the
    // first date is formatted.
    void initTestCase();
    void formatsDateTime_data();
    void formatsDateTime();
    void unusablePatternWritesFallbackPattern_data();
    void unusablePatternWritesFallbackPattern();
    void hostileSeparatorsKeepOneLine_data();
    void hostileSeparatorsKeepOneLine();
    void readsQtPatterns_data();
    void readsQtPatterns();
    void cLocaleHasNothingToRead_data();
    void cLocaleHasNothingToRead();
    void publishedFormatsGiveTheirLines_data();
    void publishedFormatsGiveTheirLines();
    void everyLocaleGivesAnEventLine();
    void randomSettingsAndDates();
    void settingsInForceAreSharedAndUsed();
    void nowFollowsTheSetClock();
    void intToStr_data();
    void intToStr();
};

void tst_SysUtils::initTestCase()
{
    // Two hours east of UTC and no summer time: local dates do not depend on the machine, no
    // local time is skipped, and a UTC time of 22:00 lands on the next local day.
    qputenv("TZ", "XST-2");
    // Makes the C library read TZ again, as it may have read the old value already. POSIX counts
    // offsets westwards, so the -2 in the string means two hours east.
    tzset();
    QCOMPARE(QDateTime(QDate(2012, 12, 21), QTime(22, 0), QTimeZone::utc()).toLocalTime(),
             At(2012, 12, 22, 0, 0, 0));
}

void tst_SysUtils::formatsDateTime_data()
{
    QTest::addColumn<TFormatSettings>("settings");
    QTest::addColumn<QDateTime>("dateTime");
    QTest::addColumn<QString>("expected");

    // In order: date pattern, date separator, time separator, leading zero for hours. The '/' in a
    // pattern just marks the joints between fields; what is written there is the date separator.
    const TFormatSettings dmy{"dd/mm/yyyy", u'/', u':', true};
    const TFormatSettings dmyNoZero{"dd/mm/yyyy", u'/', u':', false};
    QTest::newRow("afternoon") << dmy << At(2012, 12, 21, 14, 5, 9) << "21/12/2012 14:05:09";
    QTest::newRow("midnight writes the date alone")
        << dmy << At(2012, 12, 22, 0, 0, 0) << "22/12/2012";
    // Whether the time is left out depends on hours, minutes and seconds. Milliseconds have no say
    // and are not rounded up.
    QTest::newRow("half a second past midnight is midnight")
        << dmy << At(2012, 12, 22, 0, 0, 0, 500) << "22/12/2012";
    QTest::newRow("one second past midnight writes the time")
        << dmy << At(2012, 12, 22, 0, 0, 1) << "22/12/2012 00:00:01";
    // The 999 ms are cut off. Rounding would give midnight of the next day and lose the time
    // altogether.
    QTest::newRow("last second of the day")
        << dmy << At(2012, 12, 22, 23, 59, 59, 999) << "22/12/2012 23:59:59";
    // The flag governs the hours alone: 9:03:07 drops their zero but keeps those of minutes and
    // seconds, and the day and month keep the width the pattern gives them.
    QTest::newRow("hours without leading zero")
        << dmyNoZero << At(2013, 1, 5, 9, 3, 7) << "05/01/2013 9:03:07";
    QTest::newRow("hours with leading zero")
        << dmy << At(2013, 1, 5, 9, 3, 7) << "05/01/2013 09:03:07";
    // Hour zero is still written when the minutes or seconds are not zero; it takes all three at
    // zero to drop the time.
    QTest::newRow("hour zero without leading zero")
        << dmyNoZero << At(2013, 1, 5, 0, 3, 0) << "05/01/2013 0:03:00";
    QTest::newRow("two-digit hours need no zero")
        << dmyNoZero << At(2013, 1, 5, 23, 0, 0) << "05/01/2013 23:00:00";
    // The pattern keeps its '/' and the line gets '-', as the joint is replaced by the separator
    // from the settings.
    QTest::newRow("year first, '-' between") << TFormatSettings{"yyyy/mm/dd", u'-', u':', true}
                                             << At(2013, 1, 5, 9, 3, 7) << "2013-01-05 09:03:07";
    QTest::newRow("d/m/yy, '.' between") << TFormatSettings{"d/m/yy", u'.', u':', false}
                                         << At(2013, 1, 5, 9, 3, 7) << "5.1.13 9:03:07";
    QTest::newRow("month first, two digits, '.' in times")
        << TFormatSettings{"mm/dd/yy", u'/', u'.', true} << At(2013, 1, 5, 9, 3, 7)
        << "01/05/13 09.03.07";
    // 5 March comes out as 3/5, so the fallback puts the month first.
    QTest::newRow("fallback settings")
        << TFormatSettings::Fallback() << At(2013, 3, 5, 14, 5, 9) << "3/5/13 14:05:09";
    QTest::newRow("fallback settings at midnight")
        << TFormatSettings::Fallback() << At(2013, 3, 5, 0, 0, 0) << "3/5/13";
    QTest::newRow("year 5 padded") << dmy << At(5, 3, 1, 12, 0, 0) << "01/03/0005 12:00:00";
    QTest::newRow("year 5 as two digits") << TFormatSettings{"d/m/yy", u'/', u':', true}
                                          << At(5, 3, 1, 12, 0, 0) << "1/3/05 12:00:00";
    // 2000 % 100 is 0, which still has to fill two digits.
    QTest::newRow("year 2000 as two digits") << TFormatSettings{"d/m/yy", u'/', u':', true}
                                             << At(2000, 3, 1, 12, 0, 0) << "1/3/00 12:00:00";
    // Four digits are a minimum width and not a limit: the year 12345 keeps all five.
    QTest::newRow("five-digit year") << dmy << At(12345, 6, 7, 8, 9, 10) << "07/06/12345 08:09:10";
    // The sign does not count towards the four digits: -44 gives -0044, not -044.
    QTest::newRow("negative year keeps its sign and four digits")
        << dmy << At(-44, 3, 15, 12, 0, 0) << "15/03/-0044 12:00:00";
    QTest::newRow("negative year as two digits of its absolute value")
        << TFormatSettings{"d/m/yy", u'/', u':', true} << At(-44, 3, 15, 12, 0, 0)
        << "15/3/44 12:00:00";
    // A long year must be neither cut nor wrapped; the line grows to 25 characters.
    QTest::newRow("nine-digit negative year")
        << dmy << At(-292000000, 1, 1, 1, 2, 3) << "01/01/-292000000 01:02:03";
    // 22:30 UTC is 00:30 in the test's zone, so the conversion changes the day as well as the
    // hour.
    QTest::newRow("UTC is written as local time")
        << dmy << QDateTime(QDate(2012, 12, 21), QTime(22, 30, 0), QTimeZone::utc())
        << "22/12/2012 00:30:00";
    // The midnight rule applies after the conversion to local time: 22:00 UTC is not midnight, but
    // its local time is.
    QTest::newRow("UTC that is local midnight writes the date alone")
        << dmy << QDateTime(QDate(2012, 12, 21), QTime(22, 0, 0), QTimeZone::utc()) << "22/12/2012";
    QTest::newRow("no date-time writes nothing") << dmy << QDateTime() << "";
    // A year this large makes the QDateTime invalid, so it ends like the row above.
    QTest::newRow("beyond QDateTime's range writes nothing")
        << dmy << At(2000000000, 1, 1, 12, 0, 0) << "";
}

void tst_SysUtils::formatsDateTime()
{
    QFETCH(TFormatSettings, settings);
    QFETCH(QDateTime, dateTime);
    QFETCH(QString, expected);
    QCOMPARE(DateTimeToStr(dateTime, settings), expected);
}

void tst_SysUtils::unusablePatternWritesFallbackPattern_data()
{
    QTest::addColumn<QString>("pattern");
    // Only the pattern falls back: the separators of the settings stay in force.
    QTest::newRow("empty") << "";
    QTest::newRow("no year: dd/mm") << "dd/mm";
    QTest::newRow("day twice: dd/dd/yyyy") << "dd/dd/yyyy";
    // The settings of this test have '-' as their date separator, yet in a pattern it joins
    // nothing: there '/' is the one accepted joint.
    QTest::newRow("'-' is no joint: dd-mm-yyyy") << "dd-mm-yyyy";
    QTest::newRow("three-letter day: ddd/mm/yy") << "ddd/mm/yy";
    QTest::newRow("three-letter year: yyy/mm/dd") << "yyy/mm/dd";
    QTest::newRow("one-letter year: d/m/y") << "d/m/y";
    QTest::newRow("five-letter year: d/m/yyyyy") << "d/m/yyyyy";
    QTest::newRow("trailing joint: mm/dd/yyyy/") << "mm/dd/yyyy/";
    QTest::newRow("leading joint: /mm/dd/yyyy") << "/mm/dd/yyyy";
    QTest::newRow("double joint: mm//dd/yyyy") << "mm//dd/yyyy";
    // One stray character at the end is enough to reject the whole pattern; it is not trimmed.
    QTest::newRow("blank after a field: dd/mm/yy ") << "dd/mm/yy ";
    // Field letters count in lower case only, so neither Delphi-style capitals nor the capital M
    // of Qt's patterns in the next row are understood.
    QTest::newRow("upper case: DD/MM/YYYY") << "DD/MM/YYYY";
    QTest::newRow("Qt's month letter: dd/MM/yyyy") << "dd/MM/yyyy";
    QTest::newRow("four fields: d/m/yy/d") << "d/m/yy/d";
}

void tst_SysUtils::unusablePatternWritesFallbackPattern()
{
    QFETCH(QString, pattern);
    // Separators other than those of the fallback settings make the rule visible: 3-5-13 shows the
    // fallback order with the given '-', whereas 3/5/13 would mean that everything had been
    // replaced.
    const TFormatSettings settings{pattern, u'-', u'.', true};
    QCOMPARE(DateTimeToStr(At(2013, 3, 5, 14, 5, 9), settings), "3-5-13 14.05.09");
    QCOMPARE(DateTimeToStr(At(2013, 3, 5, 0, 0, 0), settings), "3-5-13");
}

void tst_SysUtils::hostileSeparatorsKeepOneLine_data()
{
    // One character is used as both separators, so each row shows both replacements: '/' within
    // the date and ':' within the time.
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QString>("expected");
    QTest::newRow("line feed") << QChar(u'\n') << "21/12/2012 14:05:09";
    QTest::newRow("carriage return") << QChar(u'\r') << "21/12/2012 14:05:09";
    QTest::newRow("null") << QChar(0) << "21/12/2012 14:05:09";
    QTest::newRow("tab") << QChar(u'\t') << "21/12/2012 14:05:09";
    QTest::newRow("next line U+0085") << QChar(0x85) << "21/12/2012 14:05:09";
    QTest::newRow("line separator") << QChar(QChar::LineSeparator) << "21/12/2012 14:05:09";
    QTest::newRow("paragraph separator")
        << QChar(QChar::ParagraphSeparator) << "21/12/2012 14:05:09";
    QTest::newRow("right-to-left override") << QChar(0x202E) << "21/12/2012 14:05:09";
    // Half of a surrogate pair is no character by itself and would make the line invalid UTF-16.
    QTest::newRow("lone surrogate") << QChar(0xD800) << "21/12/2012 14:05:09";
    QTest::newRow("non-character U+FFFF") << QChar(0xFFFF) << "21/12/2012 14:05:09";
    // Odd but visible characters are left as the user set them; replacement is for those that
    // break the line or cannot be seen.
    QTest::newRow("a visible separator is kept") << QChar(u'#') << "21#12#2012 14#05#09";
    QTest::newRow("a no-break space is kept")
        << QChar(0xA0) << QString("21\u00A012\u00A02012 14\u00A005\u00A009");
}

void tst_SysUtils::hostileSeparatorsKeepOneLine()
{
    QFETCH(QChar, separator);
    QFETCH(QString, expected);
    const QString text =
        DateTimeToStr(At(2012, 12, 21, 14, 5, 9), {"dd/mm/yyyy", separator, separator, true});
    QCOMPARE(text, expected);
    // A second check by category, independent of the expected text written in the row.
    QVERIFY(FitsOnOneLine(text));
}

void tst_SysUtils::readsQtPatterns_data()
{
    QTest::addColumn<QString>("qtDate");
    QTest::addColumn<QString>("qtTime");
    QTest::addColumn<TFormatSettings>("expected");

    // The date and the time are read separately. A date pattern that cannot be used loses its
    // separator as well as its fields, while the time separator and the leading zero are still
    // taken from the time pattern.
    const auto fallbackDate = [](QChar timeSeparator, bool leadingZero) {
        return TFormatSettings{"m/d/yy", u'/', timeSeparator, leadingZero};
    };
    // Qt writes months as M and these settings as m, so the letter changes and its width stays.
    // The separators come from what stands between the fields, and HH asks for the leading zero.
    QTest::newRow("dd.MM.yy, HH:mm") << "dd.MM.yy"
                                     << "HH:mm" << TFormatSettings{"dd/mm/yy", u'.', u':', true};
    // A single h means no leading zero. The AP mark is passed over, as the line uses the 24-hour
    // clock.
    QTest::newRow("M/d/yy, h:mm AP") << "M/d/yy"
                                     << "h:mm AP" << TFormatSettings{"m/d/yy", u'/', u':', false};
    QTest::newRow("yyyy-MM-dd, H.mm") << "yyyy-MM-dd"
                                      << "H.mm" << TFormatSettings{"yyyy/mm/dd", u'-', u'.', false};
    // The separator is a single character, so of ". " the dot is kept and the blank dropped. The
    // dot behind the last field separates nothing.
    QTest::newRow("blank after the separator: yy. M. d., AP h:mm")
        << "yy. M. d."
        << "AP h:mm" << TFormatSettings{"yy/m/d", u'.', u':', false};
    QTest::newRow("quoted text after the fields: d.MM.yy 'г'., H:mm 'ч'.")
        << "d.MM.yy 'г'."
        << "H:mm 'ч'." << TFormatSettings{"d/mm/yy", u'.', u':', false};
    // Quoted text between fields can supply the separator. There is room for one, so what follows
    // the year is taken and the different character after the month is lost.
    QTest::newRow("quoted separators: yyyy'年'M'月'd'日', H'時'mm'分'")
        << "yyyy'年'M'月'd'日'"
        << "H'時'mm'分'" << TFormatSettings{"yyyy/m/d", u'年', u'時', false};
    QTest::newRow("quoted letter between hours and minutes: HH 'h' mm")
        << "dd/MM/yyyy"
        << "HH 'h' mm" << TFormatSettings{"dd/mm/yyyy", u'/', u'h', true};
    // Two quotes in a row stand for one literal quote in Qt's patterns, and that quote is then the
    // separator.
    QTest::newRow("doubled quote is a quote: d''M''yy")
        << "d''M''yy"
        << "H''mm" << TFormatSettings{"d/m/yy", u'\'', u'\'', false};
    // The invisible mark comes before the slash. Taking the first character found would make it
    // the separator, so it has to be skipped.
    QTest::newRow("right-to-left marks passed over: d<RLM>/M<RLM>/yyyy")
        << "d\u200F/M\u200F/yyyy"
        << "h:mm AP" << TFormatSettings{"d/m/yyyy", u'/', u':', false};
    // Newer locale data marks AM/PM as "Ap" and puts a narrow no-break space before it.
    QTest::newRow("am/pm after a narrow no-break space: M/d/yy, h:mm<NNBSP>Ap")
        << "M/d/yy"
        << "h:mm\u202FAp" << TFormatSettings{"m/d/yy", u'/', u':', false};
    QTest::newRow("am/pm first: yy. M. d., Ap h:mm")
        << "yy. M. d."
        << "Ap h:mm" << TFormatSettings{"yy/m/d", u'.', u':', false};
    QTest::newRow("right-to-left marks, am/pm last: d<RLM>/M<RLM>/yyyy, h:mm Ap")
        << "d\u200F/M\u200F/yyyy"
        << "h:mm Ap" << TFormatSettings{"d/m/yyyy", u'/', u':', false};
    // Here the narrow blank and the quoted text follow the last field, so neither may disturb the
    // separator already found between the fields.
    QTest::newRow("narrow no-break space before quoted text: d.MM.yy<NNBSP>'г'., H:mm<NNBSP>'ч'.")
        << "d.MM.yy\u202F'г'."
        << "H:mm\u202F'ч'." << TFormatSettings{"d/mm/yy", u'.', u':', false};
    // A blank is dropped beside another character, but where blanks are all there is between two
    // fields, the blank becomes the separator.
    QTest::newRow("only blanks between: d M yyyy, HH mm")
        << "d M yyyy"
        << "HH mm" << TFormatSettings{"d/m/yyyy", u' ', u' ', true};
    // The fields are usable without anything between them, so they are kept and just the
    // separators are filled in with '/' and ':'.
    QTest::newRow("nothing between: ddMMyyyy, HHmm")
        << "ddMMyyyy"
        << "HHmm" << TFormatSettings{"dd/mm/yyyy", u'/', u':', true};
    // Looking for a separator begins after the first field, so the K of the quoted text is not
    // taken.
    QTest::newRow("text before the fields is not the separator: 'KW' d.M.yy")
        << "'KW' d.M.yy"
        << "HH:mm" << TFormatSettings{"d/m/yy", u'.', u':', true};
    // Case tells the fields apart here: MM is the month and mm the minutes, so the minutes do not
    // count as a second month.
    QTest::newRow("time fields in a date are passed over: dd.MM.yyyy HH:mm")
        << "dd.MM.yyyy HH:mm"
        << "hh:mm" << TFormatSettings{"dd/mm/yyyy", u'.', u':', true};
    // Three letters stand for a name, which the numeric patterns have no field for, so the date
    // falls back. The time is still read, without its seconds.
    QTest::newRow("month name: d MMM yyyy") << "d MMM yyyy"
                                            << "HH:mm:ss" << fallbackDate(u':', true);
    QTest::newRow("weekday name: ddd d/M/yy") << "ddd d/M/yy"
                                              << "H:mm" << fallbackDate(u':', false);
    // The date's dot is dropped together with its fields, although the same character is kept for
    // the time.
    QTest::newRow("no year: dd.MM, separator falls back too")
        << "dd.MM"
        << "HH.mm" << fallbackDate(u'.', true);
    QTest::newRow("day twice: d/M/yy d") << "d/M/yy d"
                                         << "HH:mm" << fallbackDate(u':', true);
    QTest::newRow("day twice, no month: d.d.yy") << "d.d.yy"
                                                 << "HH:mm" << fallbackDate(u':', true);
    QTest::newRow("three-letter year: yyy-MM-dd") << "yyy-MM-dd"
                                                  << "HH:mm" << fallbackDate(u':', true);
    QTest::newRow("one-letter year: d.M.y") << "d.M.y"
                                            << "HH:mm" << fallbackDate(u':', true);
    // With the quoted dd out of the count there is no day, which makes the date unusable.
    QTest::newRow("quoted fields are not fields: 'dd'.MM.yyyy")
        << "'dd'.MM.yyyy"
        << "HH:mm" << fallbackDate(u':', true);
    // Without hours the time half gives ':' and no leading zero, and the date beside it is read as
    // usual.
    QTest::newRow("no hours: mm:ss") << "d/M/yy"
                                     << "mm:ss" << TFormatSettings{"d/m/yy", u'/', u':', false};
    // Hours of three letters are no hours, so the dot behind them is not read as a separator
    // either.
    QTest::newRow("three-letter hours: HHH.mm")
        << "d/M/yy"
        << "HHH.mm" << TFormatSettings{"d/m/yy", u'/', u':', false};
    // HH still decides the leading zero, but the separator has to stand between hours and minutes;
    // the dot before the seconds does not count.
    QTest::newRow("seconds after the hours: HH.ss")
        << "d/M/yy"
        << "HH.ss" << TFormatSettings{"d/m/yy", u'/', u':', true};
    QTest::newRow("nothing readable") << ""
                                      << "" << TFormatSettings::Fallback();
}

void tst_SysUtils::readsQtPatterns()
{
    QFETCH(QString, qtDate);
    QFETCH(QString, qtTime);
    QFETCH(TFormatSettings, expected);
    QCOMPARE(TFormatSettings::FromQtPatterns(qtDate, qtTime), expected);
}

void tst_SysUtils::cLocaleHasNothingToRead_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("C") << "C";
    QTest::newRow("C.UTF-8") << "C.UTF-8";
    QTest::newRow("POSIX") << "POSIX";
    QTest::newRow("a name no locale has") << "xx_YY";
}

void tst_SysUtils::cLocaleHasNothingToRead()
{
    // C writes a month name and seconds, but says nothing about how the user reads dates.
    QFETCH(QString, name);
    // QLocale turns a name it does not know into the C locale, so the last row arrives here as C
    // too.
    QCOMPARE(TFormatSettings::FromLocale(QLocale(name)), TFormatSettings::Fallback());
    QCOMPARE(TFormatSettings::FromLocale(QLocale::c()), TFormatSettings::Fallback());
}

void tst_SysUtils::publishedFormatsGiveTheirLines_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("lines");

    // Each locale's short date and short time as CLDR publishes them, and the lines written out
    // by hand from them for 5 January 2013 09:03:08, 21 December 2012 14:05:09 and midnight of
    // 22 December 2012: the date's fields, widths and separator, a four-digit year where the
    // format has a bare "y", the short time's choice of a leading zero for hours and its
    // separator, on the 24-hour clock and with no AM/PM mark, and no time at midnight.
    const auto row = [](const char *name, const char *formats, QStringList lines) {
        // The published formats go into the row name, where a failure shows them; the test itself
        // compares the lines alone.
        QTest::addRow("%s (%s)", name, formats) << QString::fromLatin1(name) << lines;
    };
    // With 5 January first, M/d gives 1/5, and the single h gives 9:03:08.
    row("en_US", "M/d/yy, h:mm a", {"1/5/13 9:03:08", "12/21/12 14:05:09", "12/22/12"});
    // The bare y of the published format becomes a four-digit year, 2013, although it is one
    // letter wide.
    row("en_CA", "y-MM-dd, h:mm a", {"2013-01-05 9:03:08", "2012-12-21 14:05:09", "2012-12-22"});
    row("en_GB", "dd/MM/y, HH:mm", {"05/01/2013 09:03:08", "21/12/2012 14:05:09", "22/12/2012"});
    row("de_DE", "dd.MM.yy, HH:mm", {"05.01.13 09:03:08", "21.12.12 14:05:09", "22.12.12"});
    row("fr_FR", "dd/MM/y, HH:mm", {"05/01/2013 09:03:08", "21/12/2012 14:05:09", "22/12/2012"});
    row("it_IT", "dd/MM/yy, HH:mm", {"05/01/13 09:03:08", "21/12/12 14:05:09", "22/12/12"});
    row("es_ES", "d/M/yy, H:mm", {"5/1/13 9:03:08", "21/12/12 14:05:09", "22/12/12"});
    row("nl_NL", "dd-MM-y, HH:mm", {"05-01-2013 09:03:08", "21-12-2012 14:05:09", "22-12-2012"});
    row("sv_SE", "y-MM-dd, HH:mm", {"2013-01-05 09:03:08", "2012-12-21 14:05:09", "2012-12-22"});
    // The time has a dot of its own here, so the date and time separators are the same character.
    row("fi_FI", "d.M.y, H.mm", {"5.1.2013 9.03.08", "21.12.2012 14.05.09", "22.12.2012"});
    row("da_DK", "dd.MM.y, HH.mm", {"05.01.2013 09.03.08", "21.12.2012 14.05.09", "22.12.2012"});
    // Day and month differ in width: 5 stays one digit and 01 is padded, so the widths must be
    // kept per field.
    row("pl_PL", "d.MM.y, HH:mm", {"5.01.2013 09:03:08", "21.12.2012 14:05:09", "22.12.2012"});
    row("ru_RU", "dd.MM.y, HH:mm", {"05.01.2013 09:03:08", "21.12.2012 14:05:09", "22.12.2012"});
    row("pt_BR", "dd/MM/y, HH:mm", {"05/01/2013 09:03:08", "21/12/2012 14:05:09", "22/12/2012"});
    row("ja_JP", "y/MM/dd, H:mm", {"2013/01/05 9:03:08", "2012/12/21 14:05:09", "2012/12/22"});
    row("zh_CN", "y/M/d, HH:mm", {"2013/1/5 09:03:08", "2012/12/21 14:05:09", "2012/12/22"});
}

void tst_SysUtils::publishedFormatsGiveTheirLines()
{
    QFETCH(QString, locale);
    QFETCH(QStringList, lines);

    const TFormatSettings settings = TFormatSettings::FromLocale(QLocale(locale));
    // The first moment has a one-digit day, month and hour and so shows the widths; the second has
    // two digits throughout; the third must end after the date.
    const QDateTime moments[] = {At(2013, 1, 5, 9, 3, 8), At(2012, 12, 21, 14, 5, 9),
                                 At(2012, 12, 22, 0, 0, 0)};
    QStringList written;
    for (const QDateTime &at : moments)
        written << DateTimeToStr(at, settings);
    QCOMPARE(written, lines);
}

void tst_SysUtils::everyLocaleGivesAnEventLine()
{
    // Every locale Qt knows, whatever its version, gives a line an operator can read: the day,
    // the month and the year as ASCII numbers in some order, one separator between them, and
    // the time on the 24-hour clock with two-digit minutes and seconds, with no AM/PM mark and
    // nothing that breaks or hides in the line. What each locale's line is exactly is the table
    // above; this sweep holds every locale to the shape.
    const QDateTime first = At(2013, 1, 5, 9, 3, 8);
    // Beyond the first moment these bring two-digit fields, a year whose last two digits are 00,
    // the last second of a day and a midnight.
    const QDateTime moments[] = {first, At(2012, 12, 21, 14, 5, 9), At(2000, 10, 31, 23, 59, 59),
                                 At(2012, 12, 22, 0, 0, 0)};
    // Groups 1, 3 and 4 are the date numbers and group 2 their separator, which \2 demands a
    // second time. Groups 5, 7 and 8 are hour, minute and second, with \6 repeating the time
    // separator. The time as a whole is optional, and the anchors leave no room for an AM/PM mark.
    static const QRegularExpression shape(QStringLiteral(
        "^([0-9]+)(.)([0-9]+)\\2([0-9]+)(?: ([0-9]{1,2})(.)([0-9]{2})\\6([0-9]{2}))?$"));
    // These three sets collect what the sweep came across, for the coverage checks at its end.
    QSet<QString> orders;
    QSet<QChar> separators;
    QSet<int> hourWidths;
    int locales = 0;
    const QList<QLocale> all =
        QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    for (const QLocale &locale : all) {
        // The C locale gives the fallback settings, which have a test of their own, and would only
        // blur the coverage counted here.
        if (locale.language() == QLocale::C)
            continue;
        ++locales;
        const TFormatSettings settings = TFormatSettings::FromLocale(locale);
        // Worked out from the first moment and then held against the others, so one locale cannot
        // change its field order from line to line.
        QString order;
        for (const QDateTime &at : moments) {
            const QString text = DateTimeToStr(at, settings);
            // Carries the locale and its patterns into every failure message, as the loop has no
            // row names to show.
            const QString context = locale.name() + QStringLiteral(" (")
                                    + locale.dateFormat(QLocale::ShortFormat) + QStringLiteral(", ")
                                    + locale.timeFormat(QLocale::ShortFormat)
                                    + QStringLiteral("): ") + text;
            const QRegularExpressionMatch match = shape.match(text);
            QVERIFY2(match.hasMatch(), qPrintable(context));
            QVERIFY2(FitsOnOneLine(text), qPrintable(context));
            // The first moment's day, month and year differ, so its numbers name the fields.
            const QDate date = at.date();
            // For 05.01.13 the numbers 5, 1 and 13 match day, month and year in turn, so the order
            // becomes "dmy".
            if (order.isEmpty()) {
                for (const int group : {1, 3, 4}) {
                    const int value = match.captured(group).toInt();
                    // The year is accepted with two digits or in full. A number that is none of
                    // the three becomes '?', and the check below then misses a letter.
                    order += value == date.day()            ? u'd'
                             : value == date.month()        ? u'm'
                             : value == date.year() % 100
                                     || value == date.year() ? u'y'
                                                             : u'?';
                }
                QVERIFY2(order.contains(u'd') && order.contains(u'm') && order.contains(u'y'),
                         qPrintable(context + QStringLiteral(": no day, month and year")));
            }
            for (int i = 0; i < 3; ++i) {
                // Group 2 is the separator, so the indices 0, 1 and 2 map to the groups 1, 3 and
                // 4.
                const QString number = match.captured(i == 0 ? 1 : i + 2);
                const int value = number.toInt();
                // The number of digits decides how the year is read: "2000" must equal the full
                // year, while "00" must equal 2000 % 100.
                const bool right = order[i] == u'd'   ? value == date.day()
                                   : order[i] == u'm' ? value == date.month()
                                   : number.size() == 4 ? value == date.year()
                                                        : value == date.year() % 100;
                QVERIFY2(right, qPrintable(context + QStringLiteral(": not ") + order));
            }
            separators << match.captured(2)[0];
            // At midnight the time must be missing altogether, and the remaining checks would have
            // nothing to read.
            if (at.time() == QTime(0, 0)) {
                QVERIFY2(match.captured(5).isEmpty(), qPrintable(context));
                continue;
            }
            const QString hour = match.captured(5);
            QVERIFY2(hour.toInt() == at.time().hour(), qPrintable(context));
            // 9 may appear as "9" or "09", but 14 needs both digits.
            QVERIFY2(hour.size() <= 2 && (at.time().hour() < 10 || hour.size() == 2),
                     qPrintable(context));
            // Of the moments that write a time, the first is the only one with an hour below 10,
            // so it alone reveals whether the locale wants the leading zero.
            if (at == first)
                hourWidths << int(hour.size());
            QVERIFY2(match.captured(7).toInt() == at.time().minute()
                         && match.captured(8).toInt() == at.time().second(),
                     qPrintable(context));
            separators << match.captured(6)[0];
            // (A one-letter mark could be a separator too: fr_CA writes 09 h 03.)
            for (const QString &mark : {locale.amText(), locale.pmText()}) {
                // Requires more than one character and at least one letter, so an empty mark,
                // which every text contains, is left out.
                const bool word = mark.size() > 1
                                  && std::any_of(mark.begin(), mark.end(),
                                                 [](QChar c) { return c.isLetter(); });
                if (word)
                    QVERIFY2(!text.contains(mark, Qt::CaseInsensitive), qPrintable(context));
            }
        }
        orders << order;
    }
    // The locales must reach every kind of line for the checks above to prove anything.
    QVERIFY(locales > 100);
    // Each of the three field orders has to occur in at least one locale.
    for (const QString order : {"dmy", "mdy", "ymd"})
        QVERIFY2(orders.contains(order), qPrintable(order));
    // Date and time separators share one set, which is how ':' comes to be expected beside the
    // three date characters.
    for (const QChar separator : {u'.', u'/', u'-', u':'})
        QVERIFY2(separators.contains(separator), qPrintable(QString(separator)));
    // Exactly these two widths: one means no locale asked for less than a digit, and both present
    // means the leading zero was seen on and off.
    QCOMPARE(hourWidths, (QSet<int>{1, 2}));
}

void tst_SysUtils::randomSettingsAndDates()
{
    // Written here from the rules, apart from the code under test: the date fields of a usable
    // pattern, the way each is written, and which separators survive.
    const auto usableFields = [](const QString &pattern) {
        static const QStringList allowed = {"d", "dd", "m", "mm", "yy", "yyyy"};
        // split() keeps empty parts, so "mm//dd/yyyy" gives four fields and fails the count, and
        // "/dd/yy" gives an empty first field.
        const QStringList fields = pattern.split(u'/');
        if (fields.size() != 3)
            return QStringList{"m", "d", "yy"};
        QString letters;
        for (const QString &field : fields) {
            // The order of the two tests matters: an empty field is not in the list, so it is
            // rejected before field[0] is read.
            if (!allowed.contains(field) || letters.contains(field[0]))
                return QStringList{"m", "d", "yy"};
            letters += field[0];
        }
        // Three fields with three different letters out of d, m and y leave no field missing, so
        // no separate check for that is needed.
        return fields;
    };
    const auto fieldText = [](const QString &field, QDate date) {
        const long long year = date.year();
        // The sign is written apart from the digits because "%04lld" counts it as part of the
        // width: -44 would become -044 and not -0044.
        if (field == u"yyyy")
            return year < 0 ? QString::asprintf("-%04lld", -year)
                            : QString::asprintf("%04lld", year);
        // The absolute value is taken before the remainder, since in C++ -44 % 100 is -44.
        if (field == u"yy")
            return QString::asprintf("%02lld", (year < 0 ? -year : year) % 100);
        const int value = field[0] == u'd' ? date.day() : date.month();
        return QString::asprintf(field.size() == 2 ? "%02d" : "%d", value);
    };
    const auto shown = [](QChar separator, QChar fallback) {
        return BreaksLine(separator) ? fallback : separator;
    };

    // A fixed seed draws the same cases on every run, so a case number reported by a failure can
    // be found again.
    QRandomGenerator random(20121221);
    const auto randomChar = [&random]() -> QChar {
        static const char16_t hostile[] = {0,      u'\n',  u'\r',  u'\t',  0x7F,
                                           0x85,   0x2028, 0x2029, 0x200F, 0x202E,
                                           0xD800, 0xDFFF, 0xE000, 0xFEFF, 0xFFFF};
        // One third of the draws come from the characters above, one third from printable ASCII,
        // 0x20 to 0x7E, and the rest from any 16-bit value. Evenly drawn values alone would seldom
        // hit the difficult ones.
        switch (random.bounded(3)) {
        case 0:
            return QChar(hostile[random.bounded(int(std::size(hostile)))]);
        case 1:
            return QChar(char16_t(0x20 + random.bounded(0x5F)));
        default:
            return QChar(char16_t(random.bounded(0x10000)));
        }
    };
    const auto randomPattern = [&]() -> QString {
        static const QString alphabet = QStringLiteral("dmy/-.");
        QString pattern;
        // Half of the patterns start from three proper fields, because strings of random letters
        // would hardly ever be usable.
        if (random.bounded(2) == 0) {
            QStringList fields = {random.bounded(2) ? "d" : "dd", random.bounded(2) ? "m" : "mm",
                                  random.bounded(2) ? "yy" : "yyyy"};
            // Swapping the first field with any of the three, then the second with itself or the
            // third, reaches all six orders with equal chance.
            std::swap(fields[0], fields[random.bounded(3)]);
            std::swap(fields[1], fields[1 + random.bounded(2)]);
            pattern = fields.join(u'/');
            // The position may also be the very end, hence the + 1 on the exclusive bound. A slip
            // need not spoil the pattern: another d before "d/mm/yy" gives "dd/mm/yy", which is
            // usable.
            if (random.bounded(2) == 0) // one slip of the pen
                pattern.insert(random.bounded(int(pattern.size()) + 1),
                               random.bounded(2) ? alphabet[random.bounded(6)] : randomChar());
            return pattern;
        }
        // Lengths run from 0 to 11, so the empty pattern is drawn too. Three characters in four
        // come from the alphabet, to stay close to something readable.
        for (int length = random.bounded(12); length > 0; --length)
            pattern += random.bounded(4) ? alphabet[random.bounded(6)] : randomChar();
        return pattern;
    };
    const auto randomDate = [&random]() {
        // Years where the width changes, such as 99 and 100, and years far out on both sides. They
        // have to stay within what QDateTime can hold, as each drawn value is checked for
        // validity.
        static const int extremeYears[] = {-292275054, -100000000, -10000, -1,        1,
                                           99,         100,        10000,  100000000, 292278993};
        // One date in 16 takes an extreme year; the others lie between -9999 and 9999, as the
        // upper bound is exclusive.
        const int year = random.bounded(16) == 0
                             ? extremeYears[random.bounded(int(std::size(extremeYears)))]
                             : random.bounded(-9999, 10000);
        // QDate has no year 0, it goes from -1 to 1, so a drawn 0 is turned into 1 to keep the
        // date valid.
        const QDate first(year == 0 ? 1 : year, 1 + random.bounded(12), 1);
        // Adds 0 to one less than the length of the month, so the date stays in its month and leap
        // years need no care.
        return first.addDays(random.bounded(first.daysInMonth()));
    };

    const int cases = RandomCaseCount();
    int usable = 0;
    int midnights = 0;
    for (int i = 0; i < cases; ++i) {
        const TFormatSettings settings{randomPattern(), randomChar(), randomChar(),
                                       random.bounded(2) == 0};
        const QDate date = randomDate();
        // One time in eight is midnight with up to 999 ms on top, which must still count as
        // midnight. Evenly drawn times would almost never fall in that second.
        const QTime time = random.bounded(8) == 0
                               ? QTime(0, 0, 0, random.bounded(1000))
                               : QTime::fromMSecsSinceStartOfDay(random.bounded(86400000));
        const QDateTime dateTime(date, time);
        // An invalid value would be written as empty text and so fail for a reason that has
        // nothing to do with the settings.
        QVERIFY(dateTime.isValid());

        const QStringList fields = usableFields(settings.ShortDateFormat);
        QString expected;
        for (const QString &field : fields) {
            // Put before each field except the first, so the date ends without a separator.
            if (!expected.isEmpty())
                expected += shown(settings.DateSeparator, u'/');
            expected += fieldText(field, date);
        }
        // Leaves out the milliseconds on purpose, to match the rule that a fraction of a second
        // does not make a time.
        if (time.hour() != 0 || time.minute() != 0 || time.second() != 0) {
            const QChar separator = shown(settings.TimeSeparator, u':');
            expected +=
                QString::asprintf(settings.LongTimeLeadingZero ? " %02d" : " %d", time.hour()) +
                separator + QString::asprintf("%02d", time.minute()) + separator +
                QString::asprintf("%02d", time.second());
        } else {
            ++midnights;
        }
        // Adds 1 when the drawn pattern was used as it stands, so a drawn "m/d/yy" counts as
        // usable although it equals the fallback.
        usable += fields.join(u'/') == settings.ShortDateFormat;

        const QString text = DateTimeToStr(dateTime, settings);
        // One plain comparison per case keeps the long loop cheap; the checks inside run just for
        // a case that fails and say in which way. The longest proper line, with a signed
        // nine-digit year, has 25 characters, so 40 leaves room.
        if (text.size() > 40 || !FitsOnOneLine(text) || text != expected) {
            qWarning() << "case" << i << toString(settings) << dateTime;
            QVERIFY(text.size() <= 40);
            QVERIFY(FitsOnOneLine(text));
            QCOMPARE(text, expected);
        }
    }
    // The draw must reach both kinds of pattern and both kinds of time to prove anything.
    QVERIFY(usable > cases / 10 && usable < cases - cases / 10);
    // About one case in eight should be a midnight, so one in twenty is a floor that chance will
    // not undercut in a run of the default length.
    QVERIFY(midnights > cases / 20);
}

void tst_SysUtils::settingsInForceAreSharedAndUsed()
{
    // Nothing in this program reads the system's settings (the application's start-up does,
    // and tst_application shows it), so whatever the locale the fallback is in force.
    const TFormatSettings saved = FormatSettings();
    QCOMPARE(saved, TFormatSettings::Fallback());
    // Both calls must give the same object, otherwise the assignment below would change a copy and
    // have no effect.
    QCOMPARE(&FormatSettings(), &FormatSettings());
    FormatSettings() = {"yyyy/mm/dd", u'-', u'.', true};
    // The call without settings has to pick up the ones just assigned.
    const QString text = DateTimeToStr(At(2013, 1, 5, 9, 3, 7));
    // Put back before the comparison, because a failed QCOMPARE leaves the function at once and
    // later tests would inherit the changed settings.
    FormatSettings() = saved;
    QCOMPARE(text, "2013-01-05 09.03.07");
    QCOMPARE(DateTimeToStr(At(2013, 1, 5, 9, 3, 7)), DateTimeToStr(At(2013, 1, 5, 9, 3, 7), saved));
}

void tst_SysUtils::nowFollowsTheSetClock()
{
    SetNowFunction([] { return At(2012, 12, 21, 14, 5, 9); });
    QCOMPARE(Now(), At(2012, 12, 21, 14, 5, 9));
    // A second function replaces the first, so the clock can be moved during a run, backwards as
    // well.
    SetNowFunction([] { return At(1999, 12, 31, 23, 59, 59); });
    QCOMPARE(Now(), At(1999, 12, 31, 23, 59, 59));

    // A null pointer brings the system clock back, which also leaves it in place for whatever runs
    // next.
    SetNowFunction(nullptr);
    const QDateTime now = Now();
    QCOMPARE(now.timeSpec(), Qt::LocalTime);
    // Now() was read slightly earlier than the time it is compared with, so a few seconds are
    // allowed for a slow machine.
    QVERIFY(qAbs(now.secsTo(QDateTime::currentDateTime())) <= 5);
}

void tst_SysUtils::intToStr_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("zero") << 0 << "0";
    QTest::newRow("31") << 31 << "31";
    QTest::newRow("negative") << -7 << "-7";
    // The smallest int has no positive counterpart, so a conversion that first dropped the sign
    // would overflow on it.
    QTest::newRow("smallest int") << INT_MIN << "-2147483648";
    QTest::newRow("largest int") << INT_MAX << "2147483647";
}

void tst_SysUtils::intToStr()
{
    QFETCH(int, value);
    QFETCH(QString, expected);
    QCOMPARE(IntToStr(value), expected);
}

// Text and dates need no window system, so a core application is enough and the test runs without
// a display.
QTEST_GUILESS_MAIN(tst_SysUtils)
#include "tst_sysutils.moc"
