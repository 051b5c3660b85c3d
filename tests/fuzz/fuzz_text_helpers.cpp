// The text helpers of src/core/base: TrimSpaces, TextBetween, CountSeparators,
// SplitListingIds and NumberFromText, checked against what their comments promise.

#include "core/base/text_helpers.h"
#include "fuzz_support.h"

#include <QRegularExpression>
#include <limits>

namespace {

// The characters these checks expect TrimSpaces to take off: the ASCII space and U+3000, the
// full-width space. Tabs and line breaks are not among them, so a text that starts with a tab must
// keep it.
bool isTrimmedSpace(QChar c)
{
    return c == u' ' || c == QChar(0x3000);
}

// An empty view counts as all spaces, so a trimmed result that runs to the end of the rest passes
// the check below.
bool onlySpaces(QStringView text)
{
    for (QChar c : text) {
        if (!isTrimmedSpace(c))
            return false;
    }
    return true;
}

// The result is compared with the input itself, not with a second trimming routine, so the check
// holds for any text the fuzzer makes up.
void checkTrimSpaces(const QString& text)
{
    const QString trimmed = TrimSpaces(text);
    FuzzCheck(trimmed.isEmpty() || (!isTrimmedSpace(trimmed.front()) && !isTrimmedSpace(trimmed.back())),
        "TrimSpaces leaves no space at either end", trimmed);
    // Only spaces go: the result is the text with a run of spaces taken off each end.
    qsizetype lead = 0;
    while (lead < text.size() && isTrimmedSpace(text.at(lead)))
        ++lead;
    const QStringView rest = QStringView(text).mid(lead);
    FuzzCheck(rest.startsWith(trimmed) && onlySpaces(rest.mid(trimmed.size())),
        "TrimSpaces removes nothing but the spaces around the text", trimmed);
    // Trimming twice must give the same text, so no space can be left behind at either end once
    // the first pass is done.
    FuzzCheck(TrimSpaces(trimmed) == trimmed, "TrimSpaces is idempotent", trimmed);
}

// The check reads each "#引号" in a marker as a double quote in the text, so the markers it looks
// for are the ones with that token replaced.
void checkTextBetween(const QString& text, const QString& startMarker, const QString& endMarker)
{
    const QString between = TextBetween(text, startMarker, endMarker);
    // Any result, the empty one included, must be a piece of the text; an empty result also ends
    // the check, since it puts nothing between the markers.
    FuzzCheck(text.contains(between), "TextBetween gives a piece of the text", between);
    if (between.isEmpty())
        return;
    QString start = startMarker;
    QString end = endMarker;
    start.replace(QStringLiteral("#引号"), QStringLiteral("\""));
    end.replace(QStringLiteral("#引号"), QStringLiteral("\""));
    // The search ignores case, so markers are expected to match without regard to case.
    FuzzCheck(text.contains(start + between + end, Qt::CaseInsensitive),
        "TextBetween's piece stands between the two markers", between);
    // An empty end marker skips this check: every text contains the empty string.
    FuzzCheck(end.isEmpty() || !between.contains(end, Qt::CaseInsensitive), "TextBetween stops at the first end marker",
        between);
}

// Used to skip the comparison with QString::count when a match could start on the second half of a
// surrogate pair, where the two ways of counting differ.
bool hasLowSurrogate(const QString& text)
{
    for (QChar c : text) {
        if (c.isLowSurrogate())
            return true;
    }
    return false;
}

void checkCountSeparators(const QString& text, const QString& separator)
{
    const int count = CountSeparators(text, separator);
    // The upper bound holds because matches are counted at most once per starting character.
    FuzzCheck(count >= 0 && count <= text.size(), "CountSeparators is at most one per character");
    if (text.isEmpty() || separator.isEmpty())
        FuzzCheck(count == 0, "CountSeparators of an empty text or separator is 0");
    // QString::count also counts overlapping matches; it differs only in starting inside
    // a surrogate pair and in matching an empty separator everywhere.
    if (!separator.isEmpty() && !hasLowSurrogate(text))
        FuzzCheck(count == text.count(separator, Qt::CaseInsensitive), "CountSeparators counts overlapping matches",
            QString::number(count));
    // With "," every comma is one separator, so "a,,b" splits into 3 pieces and counts 2; an empty
    // text is left out, since it splits into one empty piece but counts 0.
    if (!text.isEmpty())
        FuzzCheck(CountSeparators(text, QStringLiteral(",")) == text.split(u',').size() - 1,
            "CountSeparators of \",\" is one less than the pieces of the text");
}

// The text is split on ASCII commas, and at most one trailing comma is dropped, so empty pieces in
// between are kept.
void checkSplitListingIds(const QString& text)
{
    const QStringList pieces = SplitListingIds(text);
    if (text.isEmpty()) {
        FuzzCheck(pieces.isEmpty(), "SplitListingIds of an empty text gives no pieces");
        return;
    }
    // Only one trailing comma goes: "1,2," joins back as "1,2", while "1,2,," keeps a comma and
    // ends in an empty piece.
    const QString withoutTrailingComma = text.endsWith(u',') ? text.chopped(1) : text;
    FuzzCheck(pieces.join(u',') == withoutTrailingComma,
        "SplitListingIds joined again is the text without its one trailing comma", pieces.join(u'|'));
    for (const QString& piece : pieces)
        FuzzCheck(!piece.contains(u','), "no piece of SplitListingIds holds a comma", piece);
    const int commas = CountSeparators(text, QStringLiteral(","));
    // For "1,2," there are two commas, so 2 + 1 - 1 = 2 pieces; for "1,,2" there are 3 pieces, the
    // empty one among them.
    FuzzCheck(pieces.size() == commas + 1 - (text.endsWith(u',') ? 1 : 0),
        "SplitListingIds gives one piece per comma, less the trailing one");
}

// The leading integer read another way: Qt's own conversion of the digits, clamped.
qint64 leadingInteger(const QString& text)
{
    // The pattern skips leading space, tab, CR and LF, takes an optional sign, then drops leading
    // zeros so that group 2 holds only the significant digits; no digit at all gives an empty
    // group and so 0.
    static const QRegularExpression pattern(QStringLiteral("^[ \\t\\r\\n]*([+-]?)0*([0-9]*)"));
    const QRegularExpressionMatch match = pattern.match(text);
    const QString digits = match.captured(2);
    const bool negative = match.captured(1) == QStringLiteral("-");
    // One past the largest int, 2147483648, so that "-2147483648" gives the smallest int exactly
    // and every larger magnitude is clamped below.
    constexpr qint64 limit = qint64(std::numeric_limits<int>::max()) + 1;
    // More than 10 significant digits can never fit an int, so they go to the limit without
    // conversion; up to 10 digits always fit a qint64. For "  -00012abc" the digits are "12" and
    // the result is -12.
    const qint64 magnitude = digits.size() > 10 ? limit : qMin(digits.toLongLong(), limit);
    return negative ? -magnitude : magnitude;
}

void checkNumberFromText(const QString& text, int number)
{
    constexpr qint64 lowest = std::numeric_limits<int>::min();
    constexpr qint64 highest = std::numeric_limits<int>::max();
    // Clamped to int: "+99999999999" has 11 digits, becomes 2147483648, and is bounded to
    // 2147483647.
    const qint64 expected = qBound(lowest, leadingInteger(text), highest);
    const int read = NumberFromText(text);
    FuzzCheck(read == expected, "NumberFromText reads the leading integer, clamped",
        QString(QString::number(read) + u" / " + QString::number(expected)));
    FuzzCheck(NumberFromText(QString::number(number)) == number, "NumberFromText reads back any int",
        QString::number(number));
    // Only a text that does not start with a digit can follow the number without joining its
    // digits; the " \t" prefix also checks that leading blanks are skipped.
    if (text.isEmpty() || !text.front().isDigit())
        FuzzCheck(NumberFromText(QStringLiteral(" \t") + QString::number(number) + text) == number,
            "NumberFromText stops at the first character after the digits", QString::number(number));
}

} // namespace

// All five checks run on the same text; the markers, separator and number are taken from the front
// of the input and the rest becomes the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const QString startMarker = FuzzText(in, 16);
    const QString endMarker = FuzzText(in, 16);
    const QString separator = FuzzText(in, 8);
    const int number = in.ConsumeIntegral<int>();
    const QString text = QString::fromUtf8(FuzzRest(in));

    checkTrimSpaces(text);
    checkTextBetween(text, startMarker, endMarker);
    checkCountSeparators(text, separator);
    checkSplitListingIds(text);
    checkNumberFromText(text, number);
    return 0;
}
