/*
 * Checks that, after UseChineseInterface, the program's own message boxes, the standard edit
 * context menus and QLocale all come out in Chinese, even though the process locale is C.
 * buttonsOf arms a zero-delay timer before it opens a box. The timer therefore fires inside the
 * box's modal event loop, where it reads the captions and presses one button, which ends the loop
 * and lets the opening call return. Every later slot relies on initTestCase having switched the
 * interface first.
 */
#include "gui/chinese_interface.h"
#include "gui/dialog_message_presenter.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDate>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {

// The visible words of a caption: "是(&Y)" reads 是.
QString shownText(QString text)
{
    // The alternation tries the bracketed mnemonic first at each position, so "是(&Y)" loses "(&Y)"
    // whole and becomes "是" instead of "是(Y)"; a lone "&" elsewhere is simply dropped.
    text.remove(QRegularExpression(QStringLiteral("\\(&.\\)|&")));
    return text;
}

} // namespace

// CTest runs this under LC_ALL=C.UTF-8: Chinese has to come from the program itself.
class TestChineseInterface : public QObject
{
    Q_OBJECT

private:
    // Reads the buttons of the message box that the call opens, then presses the one
    // with the given role.
    QStringList buttonsOf(const std::function<void()>& open, QMessageBox::ButtonRole press)
    {
        QStringList captions;
        // Queued before open() so it runs from the modal loop that open() starts; captions is
        // captured by reference and is filled before open() returns it.
        QTimer::singleShot(0, qApp, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            QCOMPARE(box->windowTitle(), QStringLiteral("信息："));
            // Caption, text and buttons only: no icon.
            QCOMPARE(box->icon(), QMessageBox::NoIcon);
            const QList<QAbstractButton*> buttons = box->buttons();
            for (QAbstractButton* button : buttons) {
                captions.append(shownText(button->text()));
                // The loop goes on after the click, so captions holds every button; the list was
                // copied from box->buttons() beforehand, so closing the box does not disturb the
                // iteration.
                if (box->buttonRole(button) == press)
                    button->click();
            }
        });
        // Blocks in the box's modal loop until the timer above presses a button.
        open();
        return captions;
    }

private slots:
    void initTestCase()
    {
        // Must succeed before any other slot runs: each check below assumes the Chinese
        // translations and locale are already installed on qApp.
        QVERIFY(UseChineseInterface(*qApp));
    }

    void messageBoxesSpeakChinese()
    {
        DialogMessagePresenter messages;
        // showMessage offers a single button, so pressing the accept role is the only way to close
        // it.
        QCOMPARE(buttonsOf([&] { messages.showMessage(QStringLiteral("保存成功")); }, QMessageBox::AcceptRole),
            QStringList { QStringLiteral("确定") });
        bool answer = false;
        QStringList captions = buttonsOf(
            [&] { answer = messages.askYesNo(QStringLiteral("确认要关闭软件吗？")); }, QMessageBox::YesRole);
        // Sorted because the order of the Yes and No buttons in the box depends on the platform
        // style.
        captions.sort();
        QCOMPARE(captions, QStringList({ QStringLiteral("否"), QStringLiteral("是") }));
        QVERIFY(answer);
        // Pressing the No role must make askYesNo return false; the captions were already checked
        // by the call above.
        buttonsOf([&] { answer = messages.askYesNo(QStringLiteral("确认要关闭软件吗？")); }, QMessageBox::NoRole);
        QVERIFY(!answer);
    }

    void editMenusSpeakChinese()
    {
        QLineEdit line;
        QPlainTextEdit text;
        // createStandardContextMenu hands a new menu to the caller, which is why each pass deletes
        // it at the end.
        for (QMenu* menu : { line.createStandardContextMenu(), text.createStandardContextMenu() }) {
            QStringList captions;
            const QList<QAction*> actions = menu->actions();
            for (const QAction* action : actions) {
                if (!action->isSeparator())
                    captions.append(shownText(action->text().section(u'\t', 0, 0)));
            }
            QVERIFY2(captions.contains(QStringLiteral("复制")), qPrintable(captions.join(u' ')));
            QVERIFY2(captions.contains(QStringLiteral("粘贴")), qPrintable(captions.join(u' ')));
            delete menu;
        }
    }

    void datesAndNumbersInChinese()
    {
        // QLocale() is the default locale, which only UseChineseInterface can have made Chinese,
        // since the environment's locale is C.
        QCOMPARE(QLocale().language(), QLocale::Chinese);
        QCOMPARE(QLocale().toString(QDate(2026, 12, 11), QStringLiteral("dddd")), QStringLiteral("星期五"));
    }
};

QTEST_MAIN(TestChineseInterface)
#include "test_chinese_interface.moc"
