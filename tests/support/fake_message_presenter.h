#pragma once

#include "core/base/message_presenter.h"

#include <QStringList>
#include <functional>

// Records every message instead of showing it; askYesNo answers with yesAnswer.
class FakeMessagePresenter final : public MessagePresenter
{
public:
    void showMessage(const QString& text) override;
    void showMessageThen(const QString& text, std::function<void()> closed) override;
    bool askYesNo(const QString& text) override;
    // With holdBoxes, a box shown through showMessageThen stays open until closeBox().
    void closeBox();

    QStringList messages;
    QStringList questions;
    bool yesAnswer = true;
    // Runs while a message is "open", as a modal box would let events run.
    std::function<void(const QString&)> onMessage;
    bool holdBoxes = false;
    std::function<void()> heldBox;
};
