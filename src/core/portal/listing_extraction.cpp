#include "core/portal/listing_extraction.h"

#include "core/base/text_helpers.h"

#include <QHash>

QList<ListingCheckBox> ExtractionBoxes(const QList<InputElement>& checkBoxes)
{
    // Running number -> index of the first box that names it by name, id or title.
    QHash<int, int> namedFirst;
    const int count = int(checkBoxes.size());
    for (int i = 0; i < count; ++i) {
        const InputElement& e = checkBoxes.at(i);
        for (const QString* attribute : { &e.name, &e.id, &e.title }) {
            if (!IsListingId(*attribute) || attribute->startsWith(u'0'))
                continue;
            bool ok = false;
            const int number = attribute->toInt(&ok);
            if (ok && number <= count && !namedFirst.contains(number))
                namedFirst.insert(number, i);
        }
    }
    QList<ListingCheckBox> boxes;
    boxes.reserve(count);
    for (int position = 1; position <= count; ++position) {
        const int index = qMin(namedFirst.value(position, position - 1), position - 1);
        const InputElement& e = checkBoxes.at(index);
        boxes.append({ e.name, e.value, e.checked });
    }
    return boxes;
}

QString ApplyExtraction(const QString& collectedIdText, const QList<ListingCheckBox>& boxes)
{
    // Items in order; a removed one is left as a null string until the text is rebuilt.
    // Each ID maps to the places where it stands (the given text may repeat one).
    QStringList items = SplitListingIds(collectedIdText);
    QHash<QString, QList<qsizetype>> places;
    for (qsizetype i = 0; i < items.size(); ++i)
        places[items.at(i)].append(i);

    for (const ListingCheckBox& box : boxes) {
        if (!IsListingId(box.value))
            continue;
        if (box.checked) {
            if (box.name == ListingCheckBoxName && !places.contains(box.value)) {
                places[box.value].append(items.size());
                items.append(box.value);
            }
        } else if (const auto it = places.constFind(box.value); it != places.constEnd()) {
            for (const qsizetype i : *it)
                items[i] = QString();
            places.erase(it);
        }
    }
    QString out;
    for (const QString& item : items) {
        if (!item.isNull())
            out += item + u',';
    }
    return out;
}

QString ExtractionStatusText(const QString& collectedIdText)
{
    return QStringLiteral("本次累积选择 ") + QString::number(CountSeparators(collectedIdText, QStringLiteral(",")))
        + QStringLiteral(" 条");
}
