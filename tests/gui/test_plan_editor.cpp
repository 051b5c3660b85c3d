#include "core/base/gbk.h"
#include "core/portal/portal_session.h"
#include "core/store/plan_store.h"
#include "core/store/settings_file.h"
#include "gui/plan_editor_window.h"
#include "support/fake_clock.h"
#include "support/fake_message_presenter.h"
#include "support/store_refusal.h"
#include "support/temp_data_dir.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <memory>

namespace {

// The pz.ini section in which the calculator boxes keep their text, each under its box's object
// name; setting() reads it.
const QString kSection = QStringLiteral("界面");

// A program folder with a fresh database, the settings file beside it and an editor
// made on demand, as the main window would make it.
struct EditorFixture
{
    // Members are built in declaration order: the folder first, so that its paths exist when the
    // store and settings file are made from them.
    TempDataDir dir;
    FakeClock clock;
    // The store takes the clock, so FakeClock has to be declared before it.
    PlanStore store { clock };
    SettingsFile settings { dir.settingsPath() };
    FakeMessagePresenter messages;
    // Three loopback addresses on ports nothing is expected to serve; the picker tests expect the
    // listing URL to be built on the first.
    PortalHosts hosts { QStringLiteral("127.0.0.1:1"), QStringLiteral("127.0.0.1:2"), QStringLiteral("127.0.0.1:3") };
    // Every URL the editor hands to the picker callback is appended here, and the callback returns
    // collectionToHandBack, where an empty string plays a cancelled pick.
    QStringList pickedUrls;
    QString collectionToHandBack;
    // Declared last, so the editor is destroyed first, before the store, settings and presenter it
    // was given by reference.
    std::unique_ptr<PlanEditorWindow> editor;

    EditorFixture()
    {
        // Opened at once, so that a test can insert plans before the editor is made.
        store.OpenPlanStore(dir.databasePath());
    }

    // Each call makes a new editor and drops the one before; an empty plan name opens the editor
    // for a new plan.
    PlanEditorWindow& open(const QString& planName = {})
    {
        editor = std::make_unique<PlanEditorWindow>(
            planName, store, settings, messages, hosts, [this](const QString& url) {
                pickedUrls.append(url);
                return collectionToHandBack;
            });
        // Shown so that focus, key and mouse events reach the controls as they would on screen.
        editor->show();
        return *editor;
    }

    // findChild searches the whole tree of children and gives null when no object has that name.
    template<typename T> T* control(const char* name) const
    {
        return editor->findChild<T*>(QString::fromUtf8(name));
    }
    QLineEdit* box(const char* name) const
    {
        return control<QLineEdit>(name);
    }
    QPlainTextEdit* text(const char* name) const
    {
        return control<QPlainTextEdit>(name);
    }
    QRadioButton* radio(const char* name) const
    {
        return control<QRadioButton>(name);
    }
    // A click at the button's centre, so that radio and push buttons react as to the mouse, their
    // click signals included, unlike setChecked.
    void click(const char* name) const
    {
        QAbstractButton* button = control<QAbstractButton>(name);
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() / 2, button->height() / 2));
    }
    QString setting(const QString& key) const
    {
        return settings.ReadSetting(kSection, key);
    }

    // num is set only for batch rotation ("2"); the plan is read back from the store so that later
    // comparisons use what the store keeps.
    RefreshPlan savedPlan(const QString& nick, const QString& ids, const QString& times, const QString& sort)
    {
        RefreshPlan plan;
        plan.nick = nick;
        plan.id = ids;
        plan.times = times;
        plan.sort = sort;
        plan.num = sort == u"2" ? QStringLiteral("2") : QString();
        plan.sort1 = QStringLiteral("1");
        plan.numall = QStringLiteral("4");
        store.InsertPlan(plan);
        return store.LoadPlan(nick);
    }
};

// Types as the keyboard would, Chinese and full-width characters included.
void typeInto(QWidget* widget, const QString& text)
{
    // ASCII characters go through keyClick as keys; other characters cannot be given as a char, so
    // they arrive as a key event with Key_unknown carrying only the text.
    widget->setFocus();
    for (QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClick(widget, char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

} // namespace

// QTest runs every private slot as a test, and a slot named with _data supplies the rows for the
// slot of the same name.
class TestPlanEditor : public QObject
{
    Q_OBJECT

private slots:
    void layoutMatchesTheWindowDefinition_data();
    void layoutMatchesTheWindowDefinition();
    void saveWaitsForAFileHeldByAnotherProgram();
    void opensEmptyWithCalculatorFromSettings();
    void opensWithSettingsATextEditorSaved();
    void missingCalculatorKeysAreWrittenBack_data();
    void missingCalculatorKeysAreWrittenBack();
    void saveChecks_data();
    void saveChecks();
    void savingReplacesByName();
    void failedSaveKeepsThePlanThatWasThere_data();
    void failedSaveKeepsThePlanThatWasThere();
    void loadsPlanToEdit_data();
    void loadsPlanToEdit();
    void modeButtonsEnableTheCountBox();
    void arrowKeysStepAndWrap_data();
    void arrowKeysStepAndWrap();
    void sideArrowsMoveBetweenHourAndMinute_data();
    void sideArrowsMoveBetweenHourAndMinute();
    void timeBoxSelectsAllOnMouseRelease();
    void smallBoxesTakeOnlyIntegerCharacters_data();
    void smallBoxesTakeOnlyIntegerCharacters();
    void pastedTextIsFiltered();
    void calculatorButtons();
    void mergeCollectedIds_data();
    void mergeCollectedIds();
    void pickListingsMergesTheCollection_data();
    void pickListingsMergesTheCollection();
    void escapeKeepsTheWindowOpen();
    void tidyListingIds_data();
    void tidyListingIds();
    void idsAsPeopleTypeThem_data();
    void idsAsPeopleTypeThem();
};

// Each row's tag is also the control's object name, its rectangle is its geometry within its
// parent, and the caption is empty for boxes, which show no caption.
void TestPlanEditor::layoutMatchesTheWindowDefinition_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");

    const auto row = [](const char* name, const char* parent, QRect rect, const char* caption) {
        QTest::newRow(name) << QString::fromUtf8(name) << QString::fromUtf8(parent) << rect
                            << QString::fromUtf8(caption);
    };
    // The name box and its label share the top line with the two kind buttons; the groups below
    // hold the ID list, the times and the calculator.
    row("编辑框方案名称", "PlanEditorWindow", { 67, 7, 208, 23 }, "");
    row("单选框出售", "PlanEditorWindow", { 279, 9, 58, 20 }, "出售");
    row("单选框出租", "PlanEditorWindow", { 336, 9, 58, 20 }, "出租");
    row("分组框1", "PlanEditorWindow", { 5, 32, 472, 189 }, "房源编号");
    row("编辑框编号", "分组框1", { 3, 16, 464, 144 }, "");
    row("按钮1", "分组框1", { 386, 162, 79, 22 }, "选择房源");
    row("分组框2", "PlanEditorWindow", { 6, 223, 474, 217 }, "刷新时间");
    row("编辑框时间", "分组框2", { 0, 15, 473, 201 }, "");
    row("分组框3", "PlanEditorWindow", { 485, 32, 149, 204 }, "计算时间");
    row("编辑框时1", "分组框3", { 58, 14, 25, 21 }, "");
    row("编辑框分1", "分组框3", { 87, 14, 25, 21 }, "");
    row("编辑框时2", "分组框3", { 58, 37, 25, 21 }, "");
    row("编辑框分2", "分组框3", { 87, 37, 25, 21 }, "");
    row("编辑框间隔", "分组框3", { 59, 63, 35, 21 }, "");
    row("编辑框个数", "分组框3", { 59, 87, 35, 21 }, "");
    row("编辑框过滤", "分组框3", { 60, 112, 35, 21 }, "");
    row("按钮生成时间节点", "分组框3", { 27, 140, 106, 27 }, "生成时间节点");
    row("按钮查看刷新次数", "分组框3", { 27, 170, 106, 27 }, "查看刷新次数");
    row("分组框4", "PlanEditorWindow", { 486, 235, 144, 64 }, "");
    row("单选框定点刷新", "分组框4", { 3, 10, 110, 24 }, "定点刷新");
    row("单选框批量轮换", "分组框4", { 4, 37, 114, 24 }, "批量轮换");
    row("按钮保存方案", "PlanEditorWindow", { 496, 400, 80, 32 }, "保存方案");
    row("标签提示", "PlanEditorWindow", { 5, 444, 240, 20 }, "提示栏");
    row("标签1", "PlanEditorWindow", { 8, 10, 65, 16 }, "方案名称：");
}

// Only the close box closes the editor: Esc, wherever the focus is, keeps what was typed.
void TestPlanEditor::escapeKeepsTheWindowOpen()
{
    // Typed text must still be there after every Esc, so the window cannot have been closed and
    // opened again.
    EditorFixture f;
    PlanEditorWindow& editor = f.open();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    typeInto(f.box("编辑框方案名称"), QStringLiteral("morning"));
    // Esc is tried with the focus on a line edit, the ID text box, an hour box and a push button.
    for (const char* name : { "编辑框方案名称", "编辑框编号", "编辑框时1", "按钮保存方案" }) {
        QWidget* widget = f.control<QWidget>(name);
        widget->setFocus();
        QTest::keyClick(widget, Qt::Key_Escape);
        QVERIFY2(editor.isVisible(), name);
    }
    // result() still holds QDialog::Rejected, its starting value, so nothing accepted the dialog.
    QCOMPARE(editor.result(), int(QDialog::Rejected));
    QCOMPARE(f.box("编辑框方案名称")->text(), QStringLiteral("morning"));
    // With no save waiting, close() succeeds and hides the window.
    QVERIFY(editor.close());
    QVERIFY(!editor.isVisible());
}

void TestPlanEditor::layoutMatchesTheWindowDefinition()
{
    QFETCH(QString, name);
    QFETCH(QString, parentName);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);

    EditorFixture f;
    PlanEditorWindow& editor = f.open();
    QCOMPARE(editor.windowTitle(), QStringLiteral("刷新方案设置"));
    // The client area of a 641 × 494 Windows frame.
    QCOMPARE(editor.size(), QSize(635, 466));

    // The search is recursive, so the parent is checked on its own on the next line.
    QWidget* widget = editor.findChild<QWidget*>(name);
    QVERIFY(widget);
    QCOMPARE(widget->parentWidget()->objectName(), parentName);
    QCOMPARE(widget->geometry(), geometry);
    QString shown;
    // The caption is read according to the kind of control: a button's text, a label's text or a
    // group box's title; any other control leaves it empty.
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        shown = button->text();
    else if (auto* label = qobject_cast<QLabel*>(widget))
        shown = label->text();
    else if (auto* frame = qobject_cast<QGroupBox*>(widget))
        shown = frame->title();
    QCOMPARE(shown, caption);
}

void TestPlanEditor::opensEmptyWithCalculatorFromSettings()
{
    // The settings are written before the editor is made, so the boxes take them as it opens.
    EditorFixture f;
    f.settings.WriteSetting(kSection, QStringLiteral("编辑框时1"),
        QStringLiteral("\u3000"
                       "8"
                       "\u3000"));
    f.settings.WriteSetting(kSection, QStringLiteral("编辑框分1"), QStringLiteral("30"));
    f.settings.WriteSetting(kSection, QStringLiteral("编辑框时2"),
        QStringLiteral("\u3000"
                       "21"));
    f.settings.WriteSetting(kSection, QStringLiteral("编辑框个数"), QStringLiteral("3"));
    f.open();

    // With no plan named, the editor opens on sale and batch rotation, and the count box is
    // enabled for that mode.
    QVERIFY(f.radio("单选框出售")->isChecked());
    QVERIFY(f.radio("单选框批量轮换")->isChecked());
    QVERIFY(f.box("编辑框个数")->isEnabled());
    QVERIFY(f.box("编辑框方案名称")->text().isEmpty());
    QVERIFY(f.text("编辑框编号")->toPlainText().isEmpty());
    QVERIFY(f.text("编辑框时间")->toPlainText().isEmpty());
    QVERIFY(f.box("编辑框间隔")->text().isEmpty());
    QVERIFY(f.box("编辑框过滤")->text().isEmpty());

    // Shown as stored, written back trimmed at once.
    QCOMPARE(f.box("编辑框时1")->text(),
        QStringLiteral("\u3000"
                       "8"
                       "\u3000"));
    QCOMPARE(f.box("编辑框时2")->text(),
        QStringLiteral("\u3000"
                       "21"));
    QCOMPARE(f.box("编辑框分1")->text(), QStringLiteral("30"));
    QVERIFY(f.box("编辑框分2")->text().isEmpty());
    // The stored values lose their full-width spaces in pz.ini while the boxes keep them, so the
    // file and the screen differ until the next change.
    QCOMPARE(f.setting(QStringLiteral("编辑框时1")), QStringLiteral("8"));
    QCOMPARE(f.setting(QStringLiteral("编辑框时2")), QStringLiteral("21"));

    // Every change of the five boxes is kept, the interval and filter are not.
    typeInto(f.box("编辑框个数"), QStringLiteral("5"));
    QCOMPARE(f.setting(QStringLiteral("编辑框个数")), QStringLiteral("35"));
    typeInto(f.box("编辑框分2"), QStringLiteral("45"));
    QCOMPARE(f.setting(QStringLiteral("编辑框分2")), QStringLiteral("45"));
    typeInto(f.box("编辑框间隔"), QStringLiteral("20"));
    typeInto(f.box("编辑框过滤"), QStringLiteral("7"));
    // Nothing was stored for these two boxes before, and typing into them writes nothing.
    QVERIFY(f.setting(QStringLiteral("编辑框间隔")).isEmpty());
    QVERIFY(f.setting(QStringLiteral("编辑框过滤")).isEmpty());
}

// The agent corrected pz.ini in a Linux text editor, which saved it in UTF-8 with LF.
void TestPlanEditor::opensWithSettingsATextEditorSaved()
{
    // The file is written straight through QFile, in UTF-8 with LF, not through SettingsFile.
    EditorFixture f;
    const QString edited = QStringLiteral("[界面]\n编辑框时1=8\n编辑框时2=18\n编辑框分1=30\n编辑框分2=0\n编辑框个数="
                                          "5\n[Domora网]\nuser=经纪人\npass=p1\n");
    {
        QFile file(f.dir.settingsPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(edited.toUtf8());
    }
    f.open();
    QCOMPARE(f.box("编辑框时1")->text(), QStringLiteral("8"));
    QCOMPARE(f.box("编辑框分1")->text(), QStringLiteral("30"));

    // Opening writes the boxes back: the file is the program's own again, account kept.
    QFile file(f.dir.settingsPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    // The whole file comes back byte for byte in GBK with CR LF: the same sections, keys and
    // order, the second section and its two keys included, and each value as it was.
    QCOMPARE(stored, ToGbk(QString(edited).replace(u'\n', QStringLiteral("\r\n"))));
}

// One row starts with no pz.ini at all, the other with one key set and another set to an empty
// value.
void TestPlanEditor::missingCalculatorKeysAreWrittenBack_data()
{
    QTest::addColumn<bool>("someStored");
    QTest::newRow("no pz.ini") << false;
    QTest::newRow("some keys missing") << true;
}

// Opening the editor sets the five boxes from pz.ini, and setting a box's text writes
// its key: a key that was missing is there afterwards, empty.
void TestPlanEditor::missingCalculatorKeysAreWrittenBack()
{
    QFETCH(bool, someStored);
    EditorFixture f;
    if (someStored) {
        f.settings.WriteSetting(kSection, QStringLiteral("编辑框时1"), QStringLiteral("8"));
        // An empty value written on purpose, so the row checks that a key present but empty stays
        // so.
        f.settings.WriteSetting(kSection, QStringLiteral("编辑框个数"), QString());
    } else {
        // No write has happened yet, so the file must not exist before the editor opens.
        QVERIFY(!QFile::exists(f.settings.path()));
    }
    f.open();
    QFile file(f.settings.path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = FromGbk(file.readAll());
    // The section header is the file's first line in both rows.
    QVERIFY2(text.startsWith(QStringLiteral("[界面]\r\n")), qPrintable(text));
    // Each of these keys is present with an empty value, bounded by CR LF on both sides.
    for (const char* key : { "编辑框时2", "编辑框分1", "编辑框分2", "编辑框个数" })
        QVERIFY2(text.contains(QStringLiteral("\r\n%1=\r\n").arg(QString::fromUtf8(key))), qPrintable(text));
    // 编辑框时1 holds "8" only where it was stored, and is empty where the editor had to write it
    // first.
    QCOMPARE(text.contains(QStringLiteral("\r\n编辑框时1=8\r\n")), someStored);
    QCOMPARE(text.contains(QStringLiteral("\r\n编辑框时1=\r\n")), !someStored);
}

// The message of each row is the first check that fails, in the order name, IDs, times, count; the
// count is only required in batch rotation.
void TestPlanEditor::saveChecks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("ids");
    QTest::addColumn<QString>("times");
    QTest::addColumn<bool>("fixedPoint");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("message");

    QTest::newRow("all empty: the name first") << ""
                                               << ""
                                               << "" << false << ""
                                               << "请填写方案名称";
    // A name made only of ASCII and full-width spaces counts as no name.
    QTest::newRow("blank name") << "  \u3000"
                                << "101"
                                << "08:00" << false << "2"
                                << "请填写方案名称";
    QTest::newRow("no ids") << "早间"
                            << " "
                            << "08:00" << false << "2"
                            << "请选择需要刷新的信息id";
    QTest::newRow("no times") << "早间"
                              << "101"
                              << "\u3000" << true << ""
                              << "请选择需要刷新的时间节点";
    QTest::newRow("batch rotation without count") << "早间"
                                                  << "101"
                                                  << "08:00" << false << ""
                                                  << "请填写刷新的次数";
    // Fixed-point refresh needs no count, so this row saves.
    QTest::newRow("fixed point without count") << "早间"
                                               << "101"
                                               << "08:00" << true << ""
                                               << "保存成功";
    QTest::newRow("batch rotation") << "早间"
                                    << "101"
                                    << "08:00" << false << "2"
                                    << "保存成功";
}

void TestPlanEditor::saveChecks()
{
    QFETCH(QString, name);
    QFETCH(QString, ids);
    QFETCH(QString, times);
    QFETCH(bool, fixedPoint);
    QFETCH(QString, count);
    QFETCH(QString, message);

    EditorFixture f;
    f.open();
    // setText and setPlainText fill the boxes directly, without key events.
    f.box("编辑框方案名称")->setText(name);
    f.text("编辑框编号")->setPlainText(ids);
    f.text("编辑框时间")->setPlainText(times);
    f.box("编辑框个数")->setText(count);
    // The mode is chosen by a click, as the count check depends on it.
    f.click(fixedPoint ? "单选框定点刷新" : "单选框批量轮换");
    f.click("按钮保存方案");

    // Exactly one message appears, whether a refusal or the success.
    QCOMPARE(f.messages.messages, QStringList { message });
    const QList<RefreshPlan> plans = f.store.ListPlans();
    // A plan is stored only when the message is the success message.
    QCOMPARE(plans.size(), message == u"保存成功" ? 1 : 0);
}

void TestPlanEditor::savingReplacesByName()
{
    EditorFixture f;
    f.open();
    // The name is saved as "早间", without the blanks around it.
    f.box("编辑框方案名称")->setText(QStringLiteral(" 早间 "));
    f.text("编辑框编号")->setPlainText(QStringLiteral(" 101,102,103\n"));
    f.text("编辑框时间")->setPlainText(QStringLiteral("08:00,09:00 "));
    f.box("编辑框个数")->setText(QStringLiteral("2"));
    f.click("单选框出租");
    // Asked about the line break, the agent keeps the IDs as typed.
    f.messages.yesAnswer = false;
    f.click("按钮保存方案");
    QCOMPARE(f.messages.questions.size(), 1);

    RefreshPlan saved = f.store.LoadPlan(QStringLiteral("早间"));
    // The leading blank is gone but the trailing line break stays, since the answer kept the IDs
    // as typed.
    QCOMPARE(saved.id, QStringLiteral("101,102,103\n"));
    QCOMPARE(saved.times, QStringLiteral("08:00,09:00"));
    // The box's count "2" is saved as num in batch rotation, and the click on 出租 makes sort1 "2".
    QCOMPARE(saved.sort, QStringLiteral("2"));
    QCOMPARE(saved.num, QStringLiteral("2"));
    QCOMPARE(saved.sort1, QStringLiteral("2"));
    QCOMPARE(saved.numall, QStringLiteral("4"));
    QVERIFY(saved.interval.isEmpty());

    // A second save of the same name starts the rotation and the day count afresh.
    f.store.SavePlanProgress(QStringLiteral("早间"), QStringLiteral("102"));
    f.store.IncrementPlanToday(QStringLiteral("早间"));
    f.click("单选框定点刷新");
    f.click("按钮保存方案");
    QCOMPARE(f.store.ListPlans().size(), 1);
    saved = f.store.LoadPlan(QStringLiteral("早间"));
    QCOMPARE(saved.sort, QStringLiteral("1"));
    // Fixed-point refresh saves no num, although the count box still shows "2", and numall goes
    // from "4" to "6".
    QVERIFY(saved.num.isEmpty());
    QCOMPARE(saved.numall, QStringLiteral("6"));
    QVERIFY(saved.progress.isEmpty());
    QVERIFY(saved.today.isEmpty());

    // A new name adds a plan and leaves the old one as it was.
    f.box("编辑框方案名称")->setText(QStringLiteral("晚间"));
    f.text("编辑框编号")->setPlainText(QStringLiteral("201"));
    f.click("按钮保存方案");
    QCOMPARE(f.store.ListPlans().size(), 2);
    // The whole plan is compared, so every field of the first plan is unchanged by saving under
    // the second name.
    QCOMPARE(f.store.LoadPlan(QStringLiteral("早间")), saved);
    QCOMPARE(f.store.LoadPlan(QStringLiteral("晚间")).id, QStringLiteral("201"));
    // Three saves, three success messages.
    QCOMPARE(f.messages.messages, QStringList(3, QStringLiteral("保存成功")));
}

void TestPlanEditor::failedSaveKeepsThePlanThatWasThere_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("ids");
    QTest::addColumn<QString>("times");
    QTest::addColumn<QString>("message");

    // A quote in any of the three texts makes the save fail; a refused ID is named in the message.
    QTest::newRow("quote in the ids") << "早间"
                                      << "101,1'02"
                                      << "08:00"
                                      << "保存失败：房源编号 1'02 无效";
    QTest::newRow("quote in the times") << "早间"
                                        << "101"
                                        << "08:00,'09:00"
                                        << "保存失败";
    QTest::newRow("quote in the name") << "早间'"
                                       << "101"
                                       << "08:00"
                                       << "保存失败";
    // The full-width comma is tidied to ",", yet the 25-digit ID is still refused and named.
    QTest::newRow("25 digits, tidied") << "早间"
                                       << "101，1234567890123456789012345"
                                       << "08:00"
                                       << "保存失败：房源编号 1234567890123456789012345 无效";
}

void TestPlanEditor::failedSaveKeepsThePlanThatWasThere()
{
    QFETCH(QString, name);
    QFETCH(QString, ids);
    QFETCH(QString, times);
    QFETCH(QString, message);

    EditorFixture f;
    // Saved as fixed-point ("1"), so its num is empty, and with a progress value so that the
    // comparison covers progress too.
    const RefreshPlan before = f.savedPlan(
        QStringLiteral("早间"), QStringLiteral("101,102"), QStringLiteral("08:00,09:00"), QStringLiteral("1"));
    f.store.SavePlanProgress(before.nick, QStringLiteral("102"));
    const RefreshPlan stored = f.store.LoadPlan(before.nick);

    // Opening by name loads the stored plan into the boxes before they are overwritten.
    f.open(QStringLiteral("早间"));
    f.box("编辑框方案名称")->setText(name);
    f.text("编辑框编号")->setPlainText(ids);
    f.text("编辑框时间")->setPlainText(times);
    f.click("按钮保存方案");

    QCOMPARE(f.messages.messages, QStringList { message });
    // After the failure the store holds just the plan that was there, progress included.
    QCOMPARE(f.store.ListPlans(), QList<RefreshPlan> { stored });
}

void TestPlanEditor::tidyListingIds_data()
{
    // refused counts the pieces RefusedListingIds reports; the rows follow splitting on ASCII
    // commas after dropping one trailing comma.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("tidy");
    QTest::addColumn<int>("refused");
    QTest::newRow("already a list") << "101,102"
                                    << "101,102" << 0;
    QTest::newRow("blanks after commas") << "101, 102 ,103"
                                         << "101,102,103" << 1;
    QTest::newRow("one per line, CR LF") << "101\r\n102\r\n103\r\n"
                                         << "101,102,103" << 1;
    QTest::newRow("full-width comma and 、") << "101，102、103"
                                             << "101,102,103" << 1;
    QTest::newRow("mixed, as pasted") << "101, 102\n103，104 、105"
                                      << "101,102,103,104,105" << 1;
    QTest::newRow("tabs and full-width blanks") << "\t101\u3000,\u3000102\t"
                                                << "101,102" << 2;
    // "101,,102,,," loses one trailing comma and splits into 101, "", 102, "", "": three empty
    // pieces refused.
    QTest::newRow("empty pieces dropped") << "101,,102,,,"
                                          << "101,102" << 3;
    // Split at its one ASCII comma, this gives " " and the rest: two pieces, neither an ID, and
    // tidying leaves nothing.
    QTest::newRow("only separators") << " ,，、\n\r\t\u3000"
                                     << "" << 2;
    QTest::newRow("a blank inside a piece stays") << "10 1,102"
                                                  << "10 1,102" << 1;
    // Tidying keeps repeated IDs, unlike merging a collection, which drops them.
    QTest::newRow("repeats stay") << "101\n101"
                                  << "101,101" << 1;
    QTest::newRow("25 digits stay refused") << "1234567890123456789012345"
                                            << "1234567890123456789012345" << 1;
    QTest::newRow("nothing") << ""
                             << "" << 0;
}

void TestPlanEditor::tidyListingIds()
{
    QFETCH(QString, typed);
    QFETCH(QString, tidy);
    QFETCH(int, refused);
    QCOMPARE(RefusedListingIds(typed).size(), refused);
    QCOMPARE(TidyListingIds(typed), tidy);
    // Tidying its own result gives it back unchanged.
    QCOMPARE(TidyListingIds(tidy), tidy);
}

// Through the real editor: IDs the run would refuse are asked about; 是 saves them
// tidied (and shows them so), 否 as typed; IDs that need nothing ask nothing.
void TestPlanEditor::idsAsPeopleTypeThem_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("message");
    const QString pasted = QStringLiteral("101, 102\n103，104 、105");
    // The question quotes the first refused piece with its line breaks shown as \n.
    QTest::newRow("yes")
        << pasted << true
        << QStringLiteral("房源编号中有 1 项不是房源编号，运行时不会刷新（如 “ 102\\n103，104 、105”）。整理后保存？")
        << QStringLiteral("101,102,103,104,105") << QStringLiteral("保存成功");
    QTest::newRow("no")
        << pasted << false
        << QStringLiteral("房源编号中有 1 项不是房源编号，运行时不会刷新（如 “ 102\\n103，104 、105”）。整理后保存？")
        << pasted << QStringLiteral("保存成功");
    QTest::newRow("nothing to tidy") << QStringLiteral("101,102") << true << QString() << QStringLiteral("101,102")
                                     << QStringLiteral("保存成功");
    // Tidying leaves nothing, so the save stops at the IDs check, stores no plan and the loaded ID
    // is empty.
    QTest::newRow("only separators") << QStringLiteral(
        ",，、\n,") << true << QStringLiteral("房源编号中有 2 项不是房源编号，运行时不会刷新（如 “”）。整理后保存？")
                                     << QString() << QStringLiteral("请选择需要刷新的信息id");
    // The quoted piece is cut after 20 characters, five "101\n", and ends in "…"; the shorter
    // piece in the rows above is quoted whole.
    QTest::newRow("5,000 line breaks")
        << QStringLiteral("101\n").repeated(5000) << true
        << QStringLiteral(
               "房源编号中有 1 项不是房源编号，运行时不会刷新（如 “101\\n101\\n101\\n101\\n101\\n…”）。整理后保存？")
        << QStringLiteral("101,").repeated(4999) + QStringLiteral("101") << QStringLiteral("保存成功");
}

void TestPlanEditor::idsAsPeopleTypeThem()
{
    QFETCH(QString, typed);
    QFETCH(bool, answer);
    QFETCH(QString, question);
    QFETCH(QString, saved);
    QFETCH(QString, message);
    EditorFixture f;
    f.open();
    f.messages.yesAnswer = answer;
    f.box("编辑框方案名称")->setText(QStringLiteral("早间"));
    f.text("编辑框编号")->setPlainText(typed);
    f.text("编辑框时间")->setPlainText(QStringLiteral("08:00"));
    f.click("单选框定点刷新");
    f.click("按钮保存方案");
    QCOMPARE(f.messages.questions, question.isEmpty() ? QStringList() : QStringList { question });
    QCOMPARE(f.messages.messages, QStringList { message });
    QCOMPARE(f.store.LoadPlan(QStringLiteral("早间")).id, saved);
    // The box shows the tidied IDs only when the answer was yes and something was saved.
    if (answer && !saved.isEmpty())
        QCOMPARE(f.text("编辑框编号")->toPlainText(), saved);
}

void TestPlanEditor::loadsPlanToEdit_data()
{
    QTest::addColumn<QString>("planName");
    QTest::addColumn<QString>("sort");
    QTest::addColumn<QString>("sort1");
    QTest::addColumn<QString>("expectedName");
    QTest::addColumn<QString>("expectedIds");
    QTest::addColumn<QString>("expectedTimes");
    QTest::addColumn<bool>("fixedPoint");
    QTest::addColumn<bool>("sale");

    // sort "1" is fixed-point and "2" batch rotation; sort1 "1" is sale and "2" is rent, as the
    // expected buttons show.
    QTest::newRow("fixed-point rent plan") << "租房"
                                           << "1"
                                           << "2"
                                           << "租房"
                                           << "101,102"
                                           << "08:00,08:30" << true << false;
    QTest::newRow("batch sale plan") << "售房"
                                     << "2"
                                     << "1"
                                     << "售房"
                                     << "101,102"
                                     << "08:00,08:30" << false << true;
    // Empty mode and kind leave batch rotation and 出租 checked.
    QTest::newRow("unknown mode and kind") << "其他"
                                           << ""
                                           << ""
                                           << "其他"
                                           << "101,102"
                                           << "08:00,08:30" << false << false;
    // The store holds another plan, so the named one is not found: the boxes stay empty and 出租 is
    // checked, unlike opening with no name.
    QTest::newRow("plan gone") << "不存在"
                               << "1"
                               << "1"
                               << ""
                               << ""
                               << "" << false << false;
}

void TestPlanEditor::loadsPlanToEdit()
{
    QFETCH(QString, planName);
    QFETCH(QString, sort);
    QFETCH(QString, sort1);
    QFETCH(QString, expectedName);
    QFETCH(QString, expectedIds);
    QFETCH(QString, expectedTimes);
    QFETCH(bool, fixedPoint);
    QFETCH(bool, sale);

    EditorFixture f;
    RefreshPlan plan;
    plan.nick = planName == u"不存在" ? QStringLiteral("别的") : planName;
    plan.id = QStringLiteral("101,102");
    plan.times = QStringLiteral("08:00,08:30");
    plan.sort = sort;
    // A num that must not reach the count box, which shows pz.ini's "3" instead.
    plan.num = QStringLiteral("9");
    plan.sort1 = sort1;
    plan.numall = QStringLiteral("4");
    QVERIFY(f.store.InsertPlan(plan));
    // The count box's value comes from pz.ini, not from the plan.
    f.settings.WriteSetting(kSection, QStringLiteral("编辑框个数"), QStringLiteral("3"));

    f.open(planName);
    QCOMPARE(f.box("编辑框方案名称")->text(), expectedName);
    QCOMPARE(f.text("编辑框编号")->toPlainText(), expectedIds);
    QCOMPARE(f.text("编辑框时间")->toPlainText(), expectedTimes);
    QVERIFY(f.box("编辑框间隔")->text().isEmpty());
    QCOMPARE(f.radio("单选框定点刷新")->isChecked(), fixedPoint);
    QCOMPARE(f.radio("单选框批量轮换")->isChecked(), !fixedPoint);
    QCOMPARE(f.radio("单选框出售")->isChecked(), sale);
    QCOMPARE(f.radio("单选框出租")->isChecked(), !sale);
    // The plan's own count is not shown, and selecting its mode is not a click.
    QCOMPARE(f.box("编辑框个数")->text(), QStringLiteral("3"));
    QVERIFY(f.box("编辑框个数")->isEnabled());
}

void TestPlanEditor::modeButtonsEnableTheCountBox()
{
    EditorFixture f;
    f.open();
    f.box("编辑框个数")->setText(QStringLiteral("4"));
    // Fixed-point refresh greys the count box but leaves its text.
    f.click("单选框定点刷新");
    QVERIFY(!f.box("编辑框个数")->isEnabled());
    QCOMPARE(f.box("编辑框个数")->text(), QStringLiteral("4"));
    f.click("单选框批量轮换");
    QVERIFY(f.box("编辑框个数")->isEnabled());

    // The kind and the mode are two separate choices.
    f.click("单选框出租");
    // Clicking in one pair of buttons changes nothing in the other pair.
    f.click("单选框出售");
    QVERIFY(f.radio("单选框出售")->isChecked());
    QVERIFY(!f.radio("单选框出租")->isChecked());
    QVERIFY(f.radio("单选框批量轮换")->isChecked());
    f.click("单选框定点刷新");
    QVERIFY(f.radio("单选框出售")->isChecked());
    QVERIFY(!f.radio("单选框批量轮换")->isChecked());
}

void TestPlanEditor::arrowKeysStepAndWrap_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("keypad");

    // Every row but the keypad one uses plain arrow keys.
    const auto row = [](const char* tag, const char* box, const char* start, Qt::Key key, const char* expected) {
        QTest::newRow(tag) << QString::fromUtf8(box) << QString::fromUtf8(start) << int(key)
                           << QString::fromUtf8(expected) << false;
    };
    // Hours wrap between 23 and 0, minutes between 59 and 0; an empty box counts as 0.
    row("hour 23 up wraps", "编辑框时1", "23", Qt::Key_Up, "0");
    row("hour 22 up", "编辑框时2", "22", Qt::Key_Up, "23");
    row("hour 0 down wraps", "编辑框时2", "0", Qt::Key_Down, "23");
    row("empty hour up", "编辑框时1", "", Qt::Key_Up, "1");
    row("empty hour down wraps", "编辑框时1", "", Qt::Key_Down, "23");
    row("minute 59 up wraps", "编辑框分1", "59", Qt::Key_Up, "0");
    row("minute 0 down wraps", "编辑框分2", "0", Qt::Key_Down, "59");
    row("minute 7 down", "编辑框分1", "7", Qt::Key_Down, "6");
    // The value is read as a number and written back without its leading zero.
    row("no leading zero", "编辑框分1", "07", Qt::Key_Up, "8");
    // Values already outside the range, negative ones included, step by one without wrapping.
    row("hour 24 steps on", "编辑框时1", "24", Qt::Key_Up, "25");
    row("minute 60 steps down", "编辑框分2", "60", Qt::Key_Down, "59");
    row("minute 75 steps up", "编辑框分2", "75", Qt::Key_Up, "76");
    row("negative steps on", "编辑框时2", "-1", Qt::Key_Down, "-2");
    // Only the leading digits count, so "9x" steps from 9.
    row("text after digits", "编辑框时1", "9x", Qt::Key_Up, "10");
    QTest::newRow("keypad up wraps") << QStringLiteral("编辑框分1") << QStringLiteral("59") << int(Qt::Key_Up)
                                     << QStringLiteral("0") << true;
}

void TestPlanEditor::arrowKeysStepAndWrap()
{
    QFETCH(QString, box);
    QFETCH(QString, start);
    QFETCH(int, key);
    QFETCH(QString, expected);
    QFETCH(bool, keypad);

    EditorFixture f;
    f.open();
    // The time boxes are NumberBox, so the cast fails for any other kind of box.
    auto* edit = qobject_cast<NumberBox*>(f.editor->findChild<QLineEdit*>(box));
    QVERIFY(edit);
    edit->setProgramText(start);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key(key), keypad ? Qt::KeypadModifier : Qt::NoModifier);
    QCOMPARE(edit->text(), expected);
    // The new value is in pz.ini at once, under the box's object name.
    QCOMPARE(f.setting(box), expected);
}

void TestPlanEditor::sideArrowsMoveBetweenHourAndMinute_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("to");

    // Right goes from an hour box to its minute box and left comes back.
    QTest::newRow("start hour right") << "编辑框时1" << int(Qt::Key_Right) << "编辑框分1";
    QTest::newRow("start minute left") << "编辑框分1" << int(Qt::Key_Left) << "编辑框时1";
    QTest::newRow("end hour right") << "编辑框时2" << int(Qt::Key_Right) << "编辑框分2";
    QTest::newRow("end minute left") << "编辑框分2" << int(Qt::Key_Left) << "编辑框时2";
    // Right from a minute box leaves the focus where it was.
    QTest::newRow("start minute right stays") << "编辑框分1" << int(Qt::Key_Right) << "编辑框分1";
}

void TestPlanEditor::sideArrowsMoveBetweenHourAndMinute()
{
    QFETCH(QString, from);
    QFETCH(int, key);
    QFETCH(QString, to);

    EditorFixture f;
    PlanEditorWindow& editor = f.open();
    // The window must be active for focus changes to show in QApplication::focusWidget.
    editor.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&editor));
    for (const char* name : { "编辑框时1", "编辑框分1", "编辑框时2", "编辑框分2" })
        f.box(name)->setText(QStringLiteral("12"));

    QLineEdit* source = editor.findChild<QLineEdit*>(from);
    QLineEdit* target = editor.findChild<QLineEdit*>(to);
    source->setFocus();
    QTest::keyClick(source, Qt::Key(key));
    QCOMPARE(QApplication::focusWidget(), target);
    // Focus selects the whole text, so typing replaces it.
    if (target != source)
        QCOMPARE(target->selectedText(), QStringLiteral("12"));
}

void TestPlanEditor::timeBoxSelectsAllOnMouseRelease()
{
    EditorFixture f;
    PlanEditorWindow& editor = f.open();
    editor.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&editor));
    QLineEdit* hour = f.box("编辑框时2");
    hour->setText(QStringLiteral("17"));
    f.box("编辑框方案名称")->setFocus();
    // The click lands near the left edge, where a plain click would put the cursor; the whole text
    // is selected on release instead.
    QTest::mouseClick(hour, Qt::LeftButton, {}, QPoint(3, hour->height() / 2));
    QCOMPARE(hour->selectedText(), QStringLiteral("17"));
    QTest::keyClicks(hour, QStringLiteral("9"));
    // Typing replaces the selection, so "17" becomes "9".
    QCOMPARE(hour->text(), QStringLiteral("9"));
}

void TestPlanEditor::smallBoxesTakeOnlyIntegerCharacters_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");

    // Digits and the minus sign are kept; letters, blanks, dot, comma, full-width digits and
    // Chinese are dropped.
    QTest::newRow("letter into interval") << "编辑框间隔"
                                          << "a"
                                          << "";
    QTest::newRow("minus into interval") << "编辑框间隔"
                                         << "-"
                                         << "-";
    QTest::newRow("mixed into count") << "编辑框个数"
                                      << "1a2 b"
                                      << "12";
    QTest::newRow("full-width digit into filter") << "编辑框过滤"
                                                  << "５5"
                                                  << "5";
    QTest::newRow("dot and comma into hour") << "编辑框时1"
                                             << "1.,2"
                                             << "12";
    QTest::newRow("Chinese into minute") << "编辑框分2"
                                         << "三3"
                                         << "3";
}

void TestPlanEditor::smallBoxesTakeOnlyIntegerCharacters()
{
    QFETCH(QString, box);
    QFETCH(QString, typed);
    QFETCH(QString, expected);

    EditorFixture f;
    f.open();
    QLineEdit* edit = f.editor->findChild<QLineEdit*>(box);
    typeInto(edit, typed);
    QCOMPARE(edit->text(), expected);
    // Backspace removes the last character kept; on an empty box, left(-1) gives the empty string,
    // so it stays empty.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(edit->text(), expected.left(expected.size() - 1));
}

void TestPlanEditor::pastedTextIsFiltered()
{
    EditorFixture f;
    f.open();
    QLineEdit* interval = f.box("编辑框间隔");
    interval->setFocus();
    QApplication::clipboard()->setText(QStringLiteral("1a-2 分"));
    QTest::keyClick(interval, Qt::Key_V, Qt::ControlModifier);
    // A paste goes through the same filter as typing: "1a-2 分" keeps "1-2".
    QCOMPARE(interval->text(), QStringLiteral("1-2"));

    // The name box takes any text.
    QLineEdit* name = f.box("编辑框方案名称");
    typeInto(name, QStringLiteral("a 1"));
    QCOMPARE(name->text(), QStringLiteral("a 1"));
}

void TestPlanEditor::calculatorButtons()
{
    EditorFixture f;
    f.open();
    f.text("编辑框时间")->setPlainText(QStringLiteral("kept"));
    // With all boxes empty, start and end are both 0, so the start is not before the end.
    f.click("按钮生成时间节点");
    QCOMPARE(f.messages.messages, QStringList { QStringLiteral("请正确填写开始时间和结束时间") });
    // The times box keeps its text when generation is refused.
    QCOMPARE(f.text("编辑框时间")->toPlainText(), QStringLiteral("kept"));

    typeInto(f.box("编辑框时1"), QStringLiteral("8"));
    typeInto(f.box("编辑框时2"), QStringLiteral("9"));
    typeInto(f.box("编辑框间隔"), QStringLiteral("20"));
    f.click("按钮生成时间节点");
    // 08:00 to 09:00 every 20 minutes gives four nodes, hours padded to two digits.
    QCOMPARE(f.text("编辑框时间")->toPlainText(), QStringLiteral("08:00,08:20,08:40,09:00"));

    f.text("编辑框编号")->setPlainText(QStringLiteral("101,102"));
    QCOMPARE(f.control<QLabel>("标签提示")->text(), QStringLiteral("提示栏"));
    f.click("单选框定点刷新");
    f.click("按钮查看刷新次数");
    // Fixed-point refresh: 4 nodes × 2 IDs = 8.
    QCOMPARE(f.control<QLabel>("标签提示")->text(), QStringLiteral("共需刷新 8 次"));
    f.box("编辑框个数")->setText(QStringLiteral("5"));
    f.click("单选框批量轮换");
    f.click("按钮查看刷新次数");
    // Batch rotation: 4 nodes × count 5 = 20.
    QCOMPARE(f.control<QLabel>("标签提示")->text(), QStringLiteral("共需刷新 20 次"));
    // Only the refused generation gave a message; both counts went to the label.
    QCOMPARE(f.messages.messages.size(), 1);
}

void TestPlanEditor::mergeCollectedIds_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("collected");
    QTest::addColumn<QString>("expected");

    // The collection ends in a comma; items already in the box are not added again.
    QTest::newRow("new ids appended once") << "101, 102"
                                           << "102,103,"
                                           << "101,102,103";
    // Items are compared whole, so "100" is new next to "1001".
    QTest::newRow("part of a longer id is another id") << "1001"
                                                       << "100,"
                                                       << "1001,100";
    QTest::newRow("longer id after its part") << "100"
                                              << "1001,"
                                              << "100,1001";
    // An empty collection still tidies the box: blanks and full-width spaces trimmed, empty pieces
    // and repeated IDs dropped.
    QTest::newRow("empty collection tidies the box") << " 101,,101 ,\u3000102\u3000,"
                                                     << ""
                                                     << "101,102";
    QTest::newRow("empty box") << ""
                               << "201,202,"
                               << "201,202";
    QTest::newRow("both empty") << ""
                                << ""
                                << "";
    QTest::newRow("only separators") << ", ,,"
                                     << ","
                                     << "";
    // Only commas separate items here, so "101\n102" is one item.
    QTest::newRow("line breaks stay inside one item") << "101\n102"
                                                      << "102,"
                                                      << "101\n102,102";
    // Comparison keeps case, so "a1" is added next to "A1".
    QTest::newRow("case matters") << "A1"
                                  << "a1,"
                                  << "A1,a1";
}

void TestPlanEditor::mergeCollectedIds()
{
    QFETCH(QString, box);
    QFETCH(QString, collected);
    QFETCH(QString, expected);
    QCOMPARE(MergeCollectedIds(box, collected), expected);
}

void TestPlanEditor::pickListingsMergesTheCollection_data()
{
    QTest::addColumn<bool>("sale");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("collected");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");

    // The list URL is built on the first host and differs between sale and rent in its query.
    QTest::newRow("sale list") << true << "101, 102"
                               << "102,103,"
                               << "http://127.0.0.1:1/magent/house/houselist.aspx?businesstype=cs"
                               << "101,102,103";
    QTest::newRow("rent list") << false << "1001"
                               << "100,"
                               << "http://127.0.0.1:1/magent/house/houselist.aspx?businesstype=cz"
                               << "1001,100";
    // A cancelled pick hands back nothing, and the box is still tidied.
    QTest::newRow("cancelled") << true << "101,,101 ,102\u3000"
                               << ""
                               << "http://127.0.0.1:1/magent/house/houselist.aspx?businesstype=cs"
                               << "101,102";
}

void TestPlanEditor::pickListingsMergesTheCollection()
{
    QFETCH(bool, sale);
    QFETCH(QString, box);
    QFETCH(QString, collected);
    QFETCH(QString, url);
    QFETCH(QString, expected);

    EditorFixture f;
    f.open();
    f.click(sale ? "单选框出售" : "单选框出租");
    f.text("编辑框编号")->setPlainText(box);
    // The callback returns this string as the collection the picker found.
    f.collectionToHandBack = collected;
    f.click("按钮1");
    QCOMPARE(f.pickedUrls, QStringList { url });
    QCOMPARE(f.text("编辑框编号")->toPlainText(), expected);
}

// Another program holds data.mdb for a moment: "保存方案" greys while the save waits, the
// window answering meanwhile, and the save goes through once the file is free; held for
// good, it is told as failed after a few seconds.
void TestPlanEditor::saveWaitsForAFileHeldByAnotherProgram()
{
    EditorFixture f;
    // Real waits on, so the waiting save spans real time while the test runs the event loop.
    f.clock.setRealWaits(true);
    f.open();
    f.box("编辑框方案名称")->setText(QStringLiteral("早间"));
    f.text("编辑框编号")->setPlainText(QStringLiteral("101"));
    f.text("编辑框时间")->setPlainText(QStringLiteral("08:00"));
    f.click("单选框定点刷新");
    QPushButton* save = f.control<QPushButton>("按钮保存方案");
    {
        // The database is held while the lock lives; end() lets go of it.
        StoreRefusal lock(Refusal::Locked, f.dir.databasePath(), f.store.connectionName());
        f.click("按钮保存方案");
        // No message yet: the save is still waiting.
        QVERIFY2(f.messages.messages.isEmpty(), qPrintable(f.messages.messages.join(u',')));
        // The save button is greyed while the save waits.
        QVERIFY(!save->isEnabled());
        // The window answers while the save waits.
        bool answered = false;
        // The timer only fires if the event loop runs, which shows the window is not blocked.
        QTimer::singleShot(0, f.editor.get(), [&] { answered = true; });
        QTRY_VERIFY(answered);
        // Closing now would drop the save unheard: the window stays until it is done.
        QVERIFY(!f.editor->close());
        QVERIFY(f.editor->isVisible());
        lock.end();
        // QTRY_COMPARE runs the event loop until the waiting save reports success.
        QTRY_COMPARE(f.messages.messages, QStringList { QStringLiteral("保存成功") });
        QVERIFY(save->isEnabled());
    }
    // The first save went through once the file was free.
    QCOMPARE(f.store.LoadPlan(QStringLiteral("早间")).id, QStringLiteral("101"));

    // Real waits off before the lock is held for good, and QTRY_COMPARE then waits for the failure
    // message.
    f.clock.setRealWaits(false);
    f.messages.messages.clear();
    StoreRefusal lock(Refusal::Locked, f.dir.databasePath(), f.store.connectionName());
    f.text("编辑框编号")->setPlainText(QStringLiteral("102"));
    f.click("按钮保存方案");
    QTRY_COMPARE(f.messages.messages, QStringList { QStringLiteral("保存失败") });
    QVERIFY(save->isEnabled());
    lock.end();
    // The failed save left the plan that was there, with ID "101".
    QCOMPARE(f.store.LoadPlan(QStringLiteral("早间")).id, QStringLiteral("101"));
}

// QTEST_MAIN makes the QApplication the widgets need and runs every test slot; the moc include is
// needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestPlanEditor)
#include "test_plan_editor.moc"
