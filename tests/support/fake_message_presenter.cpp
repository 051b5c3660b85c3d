/*
 * Records messages and questions instead of showing them. showMessageThen runs its closed callback
 * at once, unless holdBoxes keeps it for closeBox.
 */
#include "support/fake_message_presenter.h"

void FakeMessagePresenter::showMessage(const QString& text)
{
    messages.append(text);
    if (onMessage)
        onMessage(text);
}

bool FakeMessagePresenter::askYesNo(const QString& text)
{
    questions.append(text);
    return yesAnswer;
}

void FakeMessagePresenter::showMessageThen(const QString& text, std::function<void()> closed)
{
    showMessage(text);
    if (holdBoxes) {
        heldBox = std::move(closed);
        return;
    }
    if (closed)
        closed();
}

void FakeMessagePresenter::closeBox()
{
    // The held callback is cleared before it runs, so a second closeBox does nothing.
    if (auto closed = std::exchange(heldBox, {}))
        closed();
}
