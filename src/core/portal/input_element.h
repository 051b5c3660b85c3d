#pragma once

#include <QList>
#include <QString>

// What the program reads of one form element of the page: enough to find it again by
// name, id, title or position and to report its value and tick.
struct InputElement
{
    QString type;
    QString name;
    QString id;
    QString title;
    QString value;
    bool checked = false;
    int form = -1; // the number of its form in the document; -1 outside any
    bool shown = true;

    bool operator==(const InputElement&) const = default;
};

// The page's "input" elements in document order, then its "button" elements, as one
// read of the document saw them.
struct InputSnapshot
{
    QList<InputElement> inputs;
    QList<InputElement> buttons;
};

// Where FindInputElement found its element; Collection::None when it found nothing.
struct ElementRef
{
    enum class Collection { None, Input, Button };
    Collection collection = Collection::None;
    int index = -1;

    bool found() const
    {
        return collection != Collection::None;
    }
    bool operator==(const ElementRef&) const = default;
};

// The element lookup of every form-control operation. Among the elements whose type
// occurs within typeList ("text|password|file"), the first whose name, id or title
// equals identifier (after skipping skipCount such matches), or else the one whose
// 1-based running number equals identifier read as a number. The "button" elements are
// searched too when typeList names "button". counter receives the last running number,
// -1 when nothing was found.
ElementRef FindInputElement(const InputSnapshot& snapshot, const QString& typeList, const QString& identifier,
    int skipCount, int* counter = nullptr);

// Where a sign-in form's boxes are, as running numbers that FindInputElement takes with
// InputBoxTypes, and what they hold.
struct SignInBoxes
{
    int account = 0; // 0: none
    int password = 0;
    QString accountValue;
    QString passwordValue;
};

// The sign-in form is the one that holds the first shown password box; its account box
// is the last shown text box before the password box in that form (before it in the page
// when the box is in no form). A search box in the site's header or a newsletter box
// below is not the account box. A page without such a pair keeps to its first two input
// boxes.
SignInBoxes FindSignInBoxes(const InputSnapshot& snapshot);

// An input's type as the browser this program was made for reported it: the types it
// knew as they are, every other one (tel, email, number, search, url, ..., or none at
// all) as "text", so that such a box counts as an input box like any text box.
QString ReportedInputType(const QString& type);

// The two type lists the program uses.
inline const QString InputBoxTypes = QStringLiteral("text|password|file");
inline const QString CheckBoxTypes = QStringLiteral("checkbox");
