#pragma once

#include "core/portal/input_element.h"

#include <QList>
#include <QString>

// One check box of a listing page as "提取勾选" sees it.
struct ListingCheckBox
{
    QString name;
    QString value;
    bool checked = false;
};

// The name of the check boxes that stand for listing rows; their value is the listing ID.
inline const QString ListingCheckBoxName = QStringLiteral("selectitem");

// The boxes that "提取勾选" goes through, from the page's check boxes in document order.
// The box at running number i is the one the element lookup finds for the identifier
// "i": the first box whose name, id or title is that text, when it comes before the i-th
// box, else the i-th box itself. Linear in the number of boxes.
QList<ListingCheckBox> ExtractionBoxes(const QList<InputElement>& checkBoxes);

// The collected IDs after one extraction over a page's check boxes, in document order:
// each ticked listing box adds its ID once (with its trailing ","), every unticked box
// takes its ID out again. Items compare as whole texts, so 1001 and 100 stay apart. Only
// listing numbers (IsListingId) are taken or taken out; any other value is passed over.
// The result holds each item followed by ",". Linear in the boxes and items.
QString ApplyExtraction(const QString& collectedIdText, const QList<ListingCheckBox>& boxes);

// "本次累积选择 N 条" for the IDs collected so far.
QString ExtractionStatusText(const QString& collectedIdText);
