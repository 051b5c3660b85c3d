/*
 * Independent text routines with no shared state: each takes its input and returns a fresh value.
 * Only the dated routine reads the time, through the Clock passed in. Searches ignore case, and
 * the number and log routines bound their output rather than failing on long or oversized input.
 */
#include "core/base/text_helpers.h"

#include "core/base/clock.h"

#include <limits>

namespace {

constexpr QChar kIdeographicSpace(0x3000);

bool isTrimmedSpace(QChar c)
{
    return c == u' ' || c == kIdeographicSpace;
}

QString expandQuoteMarker(const QString& marker)
{
    QString out = marker;
    out.replace(QStringLiteral("#引号"), QStringLiteral("\""));
    return out;
}

} // namespace

QString TrimSpaces(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // For text made only of spaces, begin meets end and the result is empty.
    while (begin < end && isTrimmedSpace(text.at(begin)))
        ++begin;
    while (end > begin && isTrimmedSpace(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

QString TextBetween(const QString& text, const QString& startMarker, const QString& endMarker)
{
    const QString start = expandQuoteMarker(startMarker);
    const QString end = expandQuoteMarker(endMarker);
    const qsizetype s = text.indexOf(start, 0, Qt::CaseInsensitive);
    if (s < 0)
        return {};
    // The end marker is searched for only after the start marker, so "</b>a<b>x</b>" with markers
    // "<b>" and "</b>" gives "x".
    const qsizetype from = s + start.size();
    const qsizetype e = text.indexOf(end, from, Qt::CaseInsensitive);
    if (e < 0)
        return {};
    return text.mid(from, e - from);
}

int CountSeparators(const QString& text, const QString& separator)
{
    if (text.isEmpty() || separator.isEmpty())
        return 0;
    int count = 0;
    qsizetype pos = text.indexOf(separator, 0, Qt::CaseInsensitive);
    while (pos >= 0) {
        ++count;
        // Advancing one character rather than the separator's length counts overlaps: "aaa" with
        // "aa" gives 2.
        qsizetype next = pos + 1;
        // Never start a match inside a surrogate pair.
        if (next < text.size() && text.at(next).isLowSurrogate())
            ++next;
        pos = text.indexOf(separator, next, Qt::CaseInsensitive);
    }
    return count;
}

QStringList SplitListingIds(const QString& text)
{
    if (text.isEmpty())
        return {};
    QStringList pieces = text.split(u',');
    // Example: "1,,2," gives "1", "", "2", and "," gives a single empty piece.
    if (text.endsWith(u','))
        pieces.removeLast();
    return pieces;
}

bool IsListingId(const QString& text)
{
    if (text.isEmpty() || text.size() > MaxListingIdLength)
        return false;
    for (const QChar c : text) {
        // QChar compares by code unit, so full-width or other Unicode digits are refused.
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

QString LogSafeText(const QString& text, int maxLength)
{
    QString out;
    const qsizetype shown = qMin<qsizetype>(text.size(), qMax(0, maxLength));
    for (qsizetype i = 0; i < shown; ++i) {
        const QChar c = text.at(i);
        if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    if (shown < text.size())
        out += u'…';
    return out;
}

int NumberFromText(const QString& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text.at(i) == u' ' || text.at(i) == u'\t' || text.at(i) == u'\r' || text.at(i) == u'\n'))
        ++i;
    bool negative = false;
    if (i < n && (text.at(i) == u'-' || text.at(i) == u'+')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    qint64 value = 0;
    // The cap is INT_MAX + 1, so "-2147483648" comes out as INT_MIN exactly. Any longer run of
    // digits stays at the cap and cannot overflow qint64.
    constexpr qint64 limit = qint64(std::numeric_limits<int>::max()) + 1;
    while (i < n && text.at(i) >= u'0' && text.at(i) <= u'9') {
        value = value * 10 + (text.at(i).unicode() - u'0');
        if (value > limit)
            value = limit;
        ++i;
    }
    if (negative)
        value = -value;
    // A value at the cap gives INT_MAX: "99999999999" gives 2147483647, and "  +5x" gives 5.
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return int(value);
}

QString DateText(const QDate& date)
{
    return QString::number(date.year()) + u'年' + QString::number(date.month()) + u'月' + QString::number(date.day())
        + u'日';
}

QString TodayDateText(const Clock& clock)
{
    return DateText(clock.now().date());
}

QString HmsText(qint64 hours, qint64 minutes, qint64 seconds)
{
    return QString::number(hours) + u'时' + QString::number(minutes) + u'分' + QString::number(seconds) + u'秒';
}

bool EqualInConstantTime(const QByteArray& a, const QByteArray& b)
{
    // Differing sizes return at once. For equal sizes, every byte is XORed into diff, so the loop
    // runs the full length wherever the first mismatch lies.
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return diff == 0;
}
