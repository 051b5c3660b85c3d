/*
 * Checks how the main window opens the plan editor: the plan-settings button opens an empty one,
 * and a double click on a row opens it on that row's plan. The editor is modal, so the click that
 * opens it returns only after it closes. For that reason whileModalIsOpen queues its check before
 * the click, and the check runs inside the modal loop. After the editor closes, the window reads
 * the list again from the store.
 */
#include "core/store/plan_store.h"
#include "gui/main_window.h"
#include "gui/plan_editor_window.h"
#include "support/app_fixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>

namespace {

// Runs inspect on the modal window once the opener is waiting in it, then closes it.
// The pointer stays null when no modal window came up.
void whileModalIsOpen(const std::function<void(PlanEditorWindow*)>& inspect, bool& seen)
{
    // A zero-delay timer fires on the next pass of an event loop, here the editor's modal loop
    // once the click has opened it. seen is captured by reference, so the caller's bool must
    // outlive the click.
    QTimer::singleShot(0, [inspect, &seen] {
        auto* editor = qobject_cast<PlanEditorWindow*>(QApplication::activeModalWidget());
        seen = editor != nullptr;
        if (!editor)
            return;
        inspect(editor);
        editor->close();
    });
}

RefreshPlan fixedPointRentPlan(const QString& nick)
{
    RefreshPlan plan;
    plan.nick = nick;
    // Two ids and two times with sort 1 and sort1 2; the double-click test expects the editor to
    // show these as 定点刷新 and 出租.
    plan.id = QStringLiteral("101,102");
    plan.times = QStringLiteral("08:00,08:30");
    plan.sort = QStringLiteral("1");
    plan.sort1 = QStringLiteral("2");
    plan.numall = QStringLiteral("4");
    return plan;
}

} // namespace

class TestPlanEditorOpening : public QObject
{
    Q_OBJECT

private slots:
    void planSettingsOpensAnEmptyEditorAndRefillsTheList();
    void doubleClickOpensTheEditorOnThatPlan();
};

void TestPlanEditorOpening::planSettingsOpensAnEmptyEditorAndRefillsTheList()
{
    AppFixture f;
    QVERIFY(f.app->start());
    MainWindow* window = f.app->mainWindow();
    QCOMPARE(window->planRowCount(), 0);

    bool seen = false;
    whileModalIsOpen(
        [&](PlanEditorWindow* editor) {
            QCOMPARE(editor->parentWidget(), window);
            QVERIFY(editor->findChild<QLineEdit*>(QStringLiteral("编辑框方案名称"))->text().isEmpty());
            QVERIFY(editor->findChild<QRadioButton*>(QStringLiteral("单选框出售"))->isChecked());
            // A plan saved behind the editor's back shows once the editor has closed.
            f.app->store().InsertPlan(fixedPointRentPlan(QStringLiteral("早间")));
        },
        seen);
    // The click blocks until the check closes the editor, so seen and the refilled list can be
    // read right after it.
    QTest::mouseClick(window->planSettingsButton(), Qt::LeftButton);
    QVERIFY(seen);
    QCOMPARE(window->planRowCount(), 1);
    QCOMPARE(window->planRowName(0), QStringLiteral("早间"));
}

void TestPlanEditorOpening::doubleClickOpensTheEditorOnThatPlan()
{
    AppFixture f;
    // The plans go in after start(), so FillPlanList is needed to bring both into the list.
    f.app->start();
    f.app->store().InsertPlan(fixedPointRentPlan(QStringLiteral("早间")));
    f.app->store().InsertPlan(fixedPointRentPlan(QStringLiteral("晚间")));
    MainWindow* window = f.app->mainWindow();
    window->FillPlanList();

    QTreeWidget* list = window->planList();
    QTreeWidgetItem* row = list->topLevelItem(1);
    list->setCurrentItem(row);
    const QRect cell = list->visualItemRect(row);

    bool seen = false;
    whileModalIsOpen(
        [&](PlanEditorWindow* editor) {
            // Row 1 is "晚间", so the name box must show the second plan, not the first.
            QCOMPARE(editor->findChild<QLineEdit*>(QStringLiteral("编辑框方案名称"))->text(), row->text(1));
            QVERIFY(editor->findChild<QRadioButton*>(QStringLiteral("单选框定点刷新"))->isChecked());
            QVERIFY(editor->findChild<QRadioButton*>(QStringLiteral("单选框出租"))->isChecked());
        },
        seen);
    // A double click is a press and release followed by the double-click event.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    QVERIFY(seen);
}

QTEST_MAIN(TestPlanEditorOpening)
#include "test_plan_editor_opening.moc"
