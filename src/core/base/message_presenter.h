#pragma once

#include <QString>
#include <functional>

// Messages to the user: caption "信息：", no owner, modal for the whole program.
// Injected so tests can answer and count them.
class MessagePresenter
{
public:
    virtual ~MessagePresenter() = default;
    virtual void showMessage(const QString& text) = 0;
    // The same box, not waited for: closed is called once it has been closed. For the
    // flows of the run, which never wait inside a wait.
    virtual void showMessageThen(const QString& text, std::function<void()> closed)
    {
        showMessage(text);
        if (closed)
            closed();
    }
    // Yes and No buttons; true for Yes.
    virtual bool askYesNo(const QString& text) = 0;
};
