/*
 * Shows plain, application-modal message boxes. showMessage and askYesNo block in exec until the
 * box closes and read its result. showMessageThen returns at once and runs its callback when the
 * box closes.
 */
#include "gui/dialog_message_presenter.h"

#include <QMessageBox>

namespace {

int runBox(const QString& text, QMessageBox::StandardButtons buttons)
{
    // Without an icon, as the program's message boxes have always been.
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("信息："), text, buttons);
    box.setWindowModality(Qt::ApplicationModal);
    return box.exec();
}

} // namespace

void DialogMessagePresenter::showMessage(const QString& text)
{
    runBox(text, QMessageBox::Ok);
}

void DialogMessagePresenter::showMessageThen(const QString& text, std::function<void()> closed)
{
    auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("信息："), text, QMessageBox::Ok);
    box->setWindowModality(Qt::ApplicationModal);
    // The box deletes itself once closed, after finished has run the callback; an empty callback
    // is skipped.
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, box, [closed = std::move(closed)](int) {
        if (closed)
            closed();
    });
    box->open();
}

bool DialogMessagePresenter::askYesNo(const QString& text)
{
    return runBox(text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}
