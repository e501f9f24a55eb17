// libFuzzer target for the date-time text of the event lines: arbitrary instants, regional
// settings as the system might report them (Qt patterns) and as they might arrive unchecked.
// Whatever comes in, the text must be one line, and a valid instant must give some text.
#include "sysutils.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

template <class T>
T Take(const std::uint8_t *&data, std::size_t &size)
{
    T value{};
    const std::size_t n = size < sizeof value ? size : sizeof value;
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
}

QString TakeText(const std::uint8_t *&data, std::size_t &size)
{
    // Up to the next NUL, read as UTF-8: invalid sequences become replacement characters, as
    // they would from a broken locale.
    const void *end = std::memchr(data, 0, size);
    const std::size_t n = end ? std::size_t(static_cast<const std::uint8_t *>(end) - data) : size;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(n));
    data += n;
    size -= n;
    if (size > 0) {
        ++data;
        --size;
    }
    return text;
}

void Check(const QDateTime &instant, const TFormatSettings &settings)
{
    const QString text = DateTimeToStr(instant, settings);
    for (QChar c : text) {
        if (c == u'\n' || c == u'\r' || c.category() == QChar::Separator_Line
            || c.category() == QChar::Separator_Paragraph)
            std::abort();
    }
    if (instant.toLocalTime().isValid() && text.isEmpty())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const qint64 msecs = Take<qint64>(data, size);
    const std::uint8_t flags = Take<std::uint8_t>(data, size);
    const char16_t dateSeparator = Take<char16_t>(data, size);
    const char16_t timeSeparator = Take<char16_t>(data, size);
    const QString first = TakeText(data, size);
    const QString second = TakeText(data, size);

    // A time zone, not a time spec: Qt 6.8 deprecates the latter.
    static const QTimeZone utc = QTimeZone::utc();
    const QDateTime instant = QDateTime::fromMSecsSinceEpoch(msecs, utc);
    Check(instant, TFormatSettings::FromQtPatterns(first, second));
    Check(instant, TFormatSettings{first, QChar(dateSeparator), QChar(timeSeparator),
                                   (flags & 1) != 0});
    Check(instant, TFormatSettings::Fallback());
    return 0;
}
