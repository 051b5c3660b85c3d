// "提取勾选" over a run of pages: ApplyExtraction starts from nothing collected, as the
// login window does, and each page's boxes change the collected IDs. The checks hold
// whatever values the page carries.

#include "fuzz_support.h"
#include "core/portal/listing_extraction.h"

#include <QSet>

namespace {

// One to twenty ASCII digits: "101" passes, while "", "-5" and "1a" do not.
bool isListingNumber(const QString& text)
{
    if (text.isEmpty() || text.size() > 20)
        return false;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

// Splitting "101,102," gives a trailing empty item, and splitting "" gives one empty item; both
// are dropped.
QStringList itemsOf(const QString& collected)
{
    QStringList items = collected.split(u',');
    if (collected.isEmpty() || collected.endsWith(u','))
        items.removeLast();
    return items;
}

// About half of the boxes carry the listing name, a quarter carry "SelectItem", and a quarter
// carry a fuzzed name. Every value, empty ones included, is remembered for later boxes.
ListingCheckBox nextBox(FuzzedDataProvider& in, QStringList& seenValues)
{
    ListingCheckBox box;
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
    case 1:
        box.name = ListingCheckBoxName;
        break;
    case 2:
        box.name = QStringLiteral("SelectItem");
        break;
    default:
        box.name = FuzzText(in, 12);
    }
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
        // A value met before, so that pages tick and untick the same listing.
        if (!seenValues.isEmpty()) {
            box.value = seenValues.at(in.ConsumeIntegralInRange<qsizetype>(0, seenValues.size() - 1));
            break;
        }
        // With no value seen yet, a number is drawn instead.
        [[fallthrough]];
    case 1:
        // The right shift by 0 to 63 bits yields numbers of every length, from "0" up to twenty
        // digits.
        box.value = QString::number(in.ConsumeIntegral<quint64>() >> in.ConsumeIntegralInRange(0, 63));
        break;
    case 2:
        box.value = FuzzText(in, 24);
        break;
    default:
        break;
    }
    box.checked = in.ConsumeBool();
    seenValues.append(box.value);
    return box;
}

void checkPage(const QString& collected, const QList<ListingCheckBox>& boxes, const QString& result)
{
    FuzzCheck(result.isEmpty() || result.endsWith(u','), "every collected ID is followed by \",\"", result);
    const QStringList before = itemsOf(collected);
    const QStringList after = itemsOf(result);
    FuzzCheck(QSet<QString>(after.cbegin(), after.cend()).size() == after.size(), "no ID is collected twice", result);
    FuzzCheck(ExtractionStatusText(result)
            == QStringLiteral("本次累积选择 ") + QString::number(after.size()) + QStringLiteral(" 条"),
        "the status counts the collected IDs", ExtractionStatusText(result));

    for (const QString& item : after) {
        bool ticked = false;
        for (const ListingCheckBox& box : boxes)
            ticked = ticked
                || (box.checked && box.value == item
                    && box.name.compare(ListingCheckBoxName, Qt::CaseInsensitive) == 0);
        FuzzCheck(ticked || before.contains(item), "an ID comes from a ticked listing box or was there before", item);
    }
    // When a later box with the same value flips the tick, the later box decides the outcome, so
    // the earlier one is skipped. For example, "5" ticked and then "5" unticked: only the second
    // box is checked, and "5" must be absent.
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        const ListingCheckBox& box = boxes.at(i);
        if (box.value.isEmpty())
            continue;
        bool changedLater = false;
        for (qsizetype j = i + 1; j < boxes.size(); ++j)
            changedLater = changedLater || (boxes.at(j).value == box.value && boxes.at(j).checked != box.checked);
        if (changedLater)
            continue;
        if (!box.checked)
            FuzzCheck(!after.contains(box.value), "an unticked box's ID is not collected", box.value);
        else if (box.name == ListingCheckBoxName && isListingNumber(box.value))
            FuzzCheck(after.contains(box.value), "a ticked listing number is collected", box.value);
    }

    // IDs that no box names keep their order.
    QStringList untouched;
    // IDs collected earlier that no box on this page names must survive in the same relative
    // order.
    for (const QString& item : before) {
        bool named = false;
        for (const ListingCheckBox& box : boxes)
            named = named || box.value == item;
        if (!named)
            untouched.append(item);
    }
    QStringList keptInOrder;
    for (const QString& item : after) {
        if (untouched.contains(item))
            keptInOrder.append(item);
    }
    FuzzCheck(keptInOrder == untouched, "IDs that no box names stay, in their order", result);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    QStringList seenValues;
    QString collected;
    // Each page's result becomes the next page's starting point, carrying the collected IDs across
    // up to four pages; the loop stops once the input runs out.
    const int pages = in.ConsumeIntegralInRange(1, 4);
    for (int page = 0; page < pages && in.remaining_bytes() > 0; ++page) {
        QList<ListingCheckBox> boxes;
        const int count = in.ConsumeIntegralInRange(0, 24);
        for (int i = 0; i < count && in.remaining_bytes() > 0; ++i)
            boxes.append(nextBox(in, seenValues));
        const QString result = ApplyExtraction(collected, boxes);
        checkPage(collected, boxes, result);
        collected = result;
    }
    return 0;
}
