#include "sysutils.h"

#include "perapplication.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QLocale>
#include <QStringList>

#include <array>
#include <optional>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

enum class TDateField { Day, Month, Year };

struct TDatePart {
    TDateField field;
    int width; // digits at least: 1 or 2 for day and month, 2 or 4 for the year
};

using TDatePattern = std::array<TDatePart, 3>;

constexpr TDatePattern kFallbackPattern = {
    {{TDateField::Month, 1}, {TDateField::Day, 1}, {TDateField::Year, 2}}};

TNowFunction nowFunction = nullptr;

// An event line is one line of text: a separator must not break it, vanish, or turn the text
// direction round.
bool FitsOnOneLine(QChar c)
{
    const QChar::Category category = c.category();
    return c.isPrint() && category != QChar::Separator_Line &&
           category != QChar::Separator_Paragraph;
}

// The fields are matched exactly (lower case, no blanks) so that a pattern that reads as
// something else - "yyy", "DD", "dd-mm-yyyy" - is never half-understood.
std::optional<TDatePattern> ReadPattern(const QString &pattern)
{
    const QStringList fields = pattern.split(u'/');
    if (fields.size() != 3)
        return std::nullopt;
    TDatePattern result;
    std::array<bool, 3> seen{};
    for (size_t i = 0; i < result.size(); ++i) {
        const QString &text = fields[qsizetype(i)];
        const int width = int(text.size());
        if (text == u"d" || text == u"dd")
            result[i] = {TDateField::Day, width};
        else if (text == u"m" || text == u"mm")
            result[i] = {TDateField::Month, width};
        else if (text == u"yy" || text == u"yyyy")
            result[i] = {TDateField::Year, width};
        else
            return std::nullopt;
        bool &already = seen[size_t(result[i].field)];
        if (already)
            return std::nullopt;
        already = true;
    }
    return result;
}

QString Padded(qint64 value, int width)
{
    return QString::number(value).rightJustified(width, u'0');
}

QString DatePartText(QDate date, TDatePart part)
{
    if (part.field == TDateField::Day)
        return Padded(date.day(), part.width);
    if (part.field == TDateField::Month)
        return Padded(date.month(), part.width);
    // yy takes the last two digits of the year's absolute value, so the year -44 is "44" just as
    // yyyy writes it "-0044"; counting "mod 100" would make it "56", which nobody reads as 44 BC.
    const qint64 year = date.year();
    const qint64 absoluteYear = year < 0 ? -year : year;
    if (part.width == 2)
        return Padded(absoluteYear % 100, 2);
    return (year < 0 ? QStringLiteral("-") : QString()) + Padded(absoluteYear, 4);
}

// A Qt date or time pattern cut into fields (a run of one pattern letter) and literal text.
struct TQtToken {
    QChar letter; // null for literal text
    qsizetype count = 0;
    QString text;
};

QList<TQtToken> TokenizeQtPattern(const QString &pattern)
{
    static const QString fieldLetters = QStringLiteral("dMyHhmszaAt");
    QList<TQtToken> tokens;
    const auto addLiteral = [&tokens](QChar c) {
        if (tokens.isEmpty() || !tokens.last().letter.isNull())
            tokens.append(TQtToken{});
        tokens.last().text += c;
    };
    const qsizetype size = pattern.size();
    bool quoted = false;
    for (qsizetype i = 0; i < size;) {
        const QChar c = pattern[i];
        if (c == u'\'') {
            // Quoted text is literal; a doubled quote, inside quotes or out, is one quote.
            const bool doubled = i + 1 < size && pattern[i + 1] == u'\'';
            if (doubled)
                addLiteral(c);
            else
                quoted = !quoted;
            i += doubled ? 2 : 1;
        } else if (!quoted && fieldLetters.contains(c)) {
            const qsizetype start = i;
            while (i < size && pattern[i] == c)
                ++i;
            tokens.append({c, i - start, {}});
        } else {
            addLiteral(c);
            ++i;
        }
    }
    return tokens;
}

// The first visible character between two fields, a blank only if there is nothing else. Invisible
// marks are passed over: Arabic patterns put a right-to-left mark next to each '/'.
QChar SeparatorIn(const QString &text, QChar fallback)
{
    QChar blank;
    for (const QChar c : text) {
        if (!FitsOnOneLine(c))
            continue;
        if (c.category() != QChar::Separator_Space)
            return c;
        if (blank.isNull())
            blank = c;
    }
    return blank.isNull() ? fallback : blank;
}

// Day, month and year must each appear exactly once, as a number (a name such as MMM or ddd
// counts as an appearance that is not one); otherwise the settings keep the fallback's.
void ReadQtDatePattern(const QString &qtPattern, TFormatSettings &settings)
{
    QStringList fields;
    QString between;
    std::array<bool, 3> seen{};
    for (const TQtToken &token : TokenizeQtPattern(qtPattern)) {
        if (token.letter.isNull()) {
            if (fields.size() == 1)
                between += token.text;
            continue;
        }
        const qsizetype field = QStringView(u"dMy").indexOf(token.letter);
        if (field < 0)
            continue; // a time field has no place in a date, and decides nothing
        const bool numeric = field == 2 ? token.count == 2 || token.count == 4 : token.count <= 2;
        if (!numeric || seen[size_t(field)])
            return;
        seen[size_t(field)] = true;
        fields.append(QString(token.count, u"dmy"[field]));
    }
    if (fields.size() != 3)
        return;
    settings.ShortDateFormat = fields.join(u'/');
    settings.DateSeparator = SeparatorIn(between, u'/');
}

void ReadQtTimePattern(const QString &qtPattern, TFormatSettings &settings)
{
    const QList<TQtToken> tokens = TokenizeQtPattern(qtPattern);
    qsizetype hour = 0;
    while (hour < tokens.size() && tokens[hour].letter != u'H' && tokens[hour].letter != u'h')
        ++hour;
    if (hour == tokens.size() || tokens[hour].count > 2)
        return;
    settings.LongTimeLeadingZero = tokens[hour].count == 2;
    QString between;
    for (qsizetype i = hour + 1; i < tokens.size(); ++i) {
        if (tokens[i].letter.isNull()) {
            between += tokens[i].text;
            continue;
        }
        if (tokens[i].letter == u'm' && tokens[i].count <= 2)
            settings.TimeSeparator = SeparatorIn(between, u':');
        return;
    }
}

} // namespace

TFormatSettings TFormatSettings::Fallback()
{
    return {QStringLiteral("m/d/yy"), u'/', u':', false};
}

TFormatSettings TFormatSettings::FromQtPatterns(const QString &datePattern,
                                                const QString &timePattern)
{
    TFormatSettings settings = Fallback();
    ReadQtDatePattern(datePattern, settings);
    ReadQtTimePattern(timePattern, settings);
    return settings;
}

TFormatSettings TFormatSettings::FromLocale(const QLocale &locale)
{
    // Qt's C locale writes month names and seconds; it says nothing about how the user reads dates.
    if (locale.language() == QLocale::C)
        return Fallback();
    return FromQtPatterns(locale.dateFormat(QLocale::ShortFormat),
                          locale.timeFormat(QLocale::ShortFormat));
}

TFormatSettings TFormatSettings::FromSystem()
{
#ifdef Q_OS_WIN
    // The line writes seconds, so on Windows it is the user's long time format
    // (LOCALE_STIMEFORMAT, from which LOCALE_ITLZERO and LOCALE_STIME are derived) that says
    // whether hours take a leading zero and what joins the fields; the short time format is a
    // setting of its own and may say otherwise (short h:mm, long HH:mm:ss).
    const QLocale system = toolkit::SystemTimeLocale();
    if (system.language() == QLocale::C)
        return Fallback();
    return FromQtPatterns(system.dateFormat(QLocale::ShortFormat),
                          system.timeFormat(QLocale::LongFormat));
#else
    return FromLocale(toolkit::SystemTimeLocale());
#endif
}

QLocale toolkit::SystemTimeLocale()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN) && !defined(Q_OS_ANDROID)
    // The C library's order for the category of dates and times. QLocale::system() takes its
    // name and language from the messages' category and only its patterns from this one, so
    // "English messages, German dates" would read as C; everything is decided from one name
    // here instead. Qt reads a name such as de_DE.UTF-8@euro as de_DE, and C, POSIX and names
    // it does not know as C.
    for (const char *variable : {"LC_ALL", "LC_TIME", "LANG"}) {
        const QString name = qEnvironmentVariable(variable);
        if (!name.isEmpty())
            return QLocale(name);
    }
    return QLocale::c();
#else
    // Windows' and macOS's system locales are the user's regional settings, names and
    // patterns alike.
    return QLocale::system();
#endif
}

TFormatSettings &FormatSettings()
{
    // Read from the system when the application comes up (toolkit::WatchRegionalSettings);
    // until then nothing has been read, and the fallback stands.
    static TFormatSettings settings = TFormatSettings::Fallback();
    return settings;
}

namespace toolkit {

namespace {

void RereadRegionalSettings()
{
    FormatSettings() = TFormatSettings::FromSystem();
}

class TSettingsWatcher : public QObject
#ifdef Q_OS_WIN
    , public QAbstractNativeEventFilter
#endif
{
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::LocaleChange)
            RereadRegionalSettings();
        return false;
    }
#ifdef Q_OS_WIN
    // Qt does not itself follow a change of the regional settings on Windows.
    bool nativeEventFilter(const QByteArray &, void *message, qintptr *) override
    {
        const MSG *msg = static_cast<const MSG *>(message);
        if (msg->message == WM_SETTINGCHANGE && msg->lParam
            && lstrcmpW(reinterpret_cast<LPCWSTR>(msg->lParam), L"intl") == 0)
            RereadRegionalSettings();
        return false;
    }
#endif
};

} // namespace

void WatchRegionalSettings()
{
    RereadRegionalSettings();
    TSettingsWatcher *watcher = NewPerApplication<TSettingsWatcher>();
    if (!watcher)
        return;
    QCoreApplication::instance()->installEventFilter(watcher);
#ifdef Q_OS_WIN
    QCoreApplication::instance()->installNativeEventFilter(watcher);
#endif
}

} // namespace toolkit

QString DateTimeToStr(const QDateTime &dateTime, const TFormatSettings &settings)
{
    // An invalid date-time (QDateTime reaches only about 292 million years) has no date to write.
    const QDateTime local = dateTime.toLocalTime();
    if (!local.isValid())
        return QString();
    const QDate date = local.date();
    const TDatePattern pattern = ReadPattern(settings.ShortDateFormat).value_or(kFallbackPattern);
    const QChar dateSeparator =
        FitsOnOneLine(settings.DateSeparator) ? settings.DateSeparator : QChar(u'/');
    QString text = DatePartText(date, pattern[0]);
    for (size_t i = 1; i < pattern.size(); ++i)
        text += dateSeparator + DatePartText(date, pattern[i]);

    const QTime time = local.time();
    if (time.hour() == 0 && time.minute() == 0 && time.second() == 0)
        return text;
    const QChar timeSeparator =
        FitsOnOneLine(settings.TimeSeparator) ? settings.TimeSeparator : QChar(u':');
    return text + u' ' + Padded(time.hour(), settings.LongTimeLeadingZero ? 2 : 1) + timeSeparator +
           Padded(time.minute(), 2) + timeSeparator + Padded(time.second(), 2);
}

QString DateTimeToStr(const QDateTime &dateTime)
{
    return DateTimeToStr(dateTime, FormatSettings());
}

QDateTime Now()
{
    return nowFunction ? nowFunction() : QDateTime::currentDateTime();
}

void SetNowFunction(TNowFunction now)
{
    nowFunction = now;
}

QString IntToStr(int value)
{
    return QString::number(value);
}
