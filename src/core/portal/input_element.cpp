/*
 * Finds form elements in one read of a page the way the program's form operations address them: by
 * name, id or title, or else by running number among the elements of the listed types.
 * FindInputElement walks the inputs first. When the type list names "button", it carries the count
 * on into the buttons, so button numbers follow the last input number. FindSignInBoxes picks the
 * account and password numbers from shown boxes and reads their values back through that same
 * lookup.
 */
#include "core/portal/input_element.h"

#include "core/base/text_helpers.h"

#include <QStringList>

namespace {

// Walks one collection; returns true when an element was chosen. counter and skipCount
// carry on from one collection to the next.
bool walk(const QList<InputElement>& elements, const QString& typeList, const QString& identifier, int wanted,
    int& skipCount, int& counter, int& chosen)
{
    for (int i = 0; i < elements.size(); ++i) {
        const InputElement& e = elements.at(i);
        // This is a substring test, so any type that occurs inside typeList matches, for example
        // "pass" within "text|password|file".
        if (!typeList.contains(e.type))
            continue;
        ++counter;
        const QString* attributes[] = { &e.name, &e.id, &e.title };
        bool matchedAttribute = false;
        for (const QString* attribute : attributes) {
            if (*attribute == identifier) {
                matchedAttribute = true;
                break;
            }
        }
        // A name match is tested before the running number. With identifier "2", an element named
        // "2" that comes first wins over the second element. A skipped match still advances
        // counter, but it is never chosen by number.
        if (matchedAttribute) {
            if (skipCount > 0) {
                --skipCount;
                continue;
            }
            chosen = i;
            return true;
        }
        if (counter == wanted) {
            chosen = i;
            return true;
        }
    }
    return false;
}

} // namespace

QString ReportedInputType(const QString& type)
{
    static const QStringList known = { QStringLiteral("text"), QStringLiteral("password"), QStringLiteral("file"),
        QStringLiteral("checkbox"), QStringLiteral("radio"), QStringLiteral("hidden"), QStringLiteral("submit"),
        QStringLiteral("reset"), QStringLiteral("button"), QStringLiteral("image") };
    const QString lower = type.toLower();
    return known.contains(lower) ? lower : QStringLiteral("text");
}

ElementRef FindInputElement(
    const InputSnapshot& snapshot, const QString& typeList, const QString& identifier, int skipCount, int* counter)
{
    // The identifier read as a number is compared with the running count, which starts at 1.
    const int wanted = NumberFromText(identifier);
    int count = 0;
    int chosen = -1;
    ElementRef result;
    if (walk(snapshot.inputs, typeList, identifier, wanted, skipCount, count, chosen)) {
        result = { ElementRef::Collection::Input, chosen };
    } else if (typeList.contains(QStringLiteral("button"))
        && walk(snapshot.buttons, typeList, identifier, wanted, skipCount, count, chosen)) {
        result = { ElementRef::Collection::Button, chosen };
    } else {
        count = -1;
    }
    if (counter)
        *counter = count;
    return result;
}

SignInBoxes FindSignInBoxes(const InputSnapshot& snapshot)
{
    static const QStringList boxTypes = InputBoxTypes.split(u'|');
    // The defaults 1 and 2 stand for the first two input boxes. They are kept unless a shown text
    // box precedes the first shown password box and the form test passes.
    SignInBoxes boxes { 1, 2 };
    int number = 0;
    int account = 0;
    int accountForm = -2;
    for (const InputElement& e : snapshot.inputs) {
        if (!boxTypes.contains(e.type))
            continue;
        // Hidden boxes still take a number before they are skipped, so the numbers stay in step
        // with the positions the later lookup counts.
        ++number;
        if (!e.shown)
            continue;
        if (e.type == u"text") {
            account = number;
            accountForm = e.form;
        } else if (e.type == u"password") {
            // A password box outside any form takes the latest text box wherever it stands.
            // Example: text 1 in form 0, text 3 in form 1 and password 4 in form 1 give {3, 4}.
            // The break means a later password box is never considered.
            if (account > 0 && (e.form < 0 || accountForm == e.form))
                boxes = { account, number };
            break;
        }
    }
    const auto valueOf = [&snapshot](int box) -> QString {
        // The value is read by looking the number up again. A box whose name, id or title equals
        // that number is therefore read in its place.
        const ElementRef ref = FindInputElement(snapshot, InputBoxTypes, QString::number(box), 0);
        if (!ref.found())
            return {};
        return (ref.collection == ElementRef::Collection::Input ? snapshot.inputs : snapshot.buttons)
            .at(ref.index)
            .value;
    };
    boxes.accountValue = valueOf(boxes.account);
    boxes.passwordValue = valueOf(boxes.password);
    return boxes;
}
