/*
 * Builds the refresh-plan editor at fixed pixel positions and ties its buttons to the plan checks,
 * the time-node calculator and the plan store; NumberBox is the calculator's integer field. The
 * constructor lays out the widgets and connects each remembered calculator box so that every
 * change is written straight to CalculatorMemory. Only then does it fill those boxes from memory,
 * and the plan itself is loaded on the first show. Saving runs the form through CheckPlanForm, a
 * second time when the user must answer the tidy question, and hands the ready plan to the store's
 * busy retry. The save button and the window's close stay blocked until that retry reports back.
 */
#include "gui/plan_editor_window.h"

#include "core/base/message_presenter.h"
#include "core/base/text_helpers.h"
#include "core/plans/refresh_plan.h"
#include "core/plans/time_nodes.h"
#include "core/store/plan_store.h"
#include "core/store/settings_file.h"
#include "browser/placed_widget.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QValidator>

namespace {

bool isIntegerChar(QChar c)
{
    // Accepts ASCII digits, a minus sign anywhere (so "5-" and "--1" pass as well) and any
    // character of the Cc category; full-width digits and "+" are dropped.
    return (c >= u'0' && c <= u'9') || c == u'-' || c.category() == QChar::Other_Control;
}

// Drops every other character from what the user types, pastes or drops, and keeps
// the rest: pasting "1a2" leaves 12.
class IntegerCharFilter final : public QValidator
{
public:
    using QValidator::QValidator;

    // Never answers Intermediate or Invalid: it rewrites the input instead and moves the cursor
    // back by the dropped characters that stood before it. For example, "1a23" with pos 3 becomes
    // "123" with pos 2, so the cursor is still right after the 2.
    State validate(QString& input, int& pos) const override
    {
        QString kept;
        kept.reserve(input.size());
        int keptBeforeCursor = 0;
        for (qsizetype i = 0; i < input.size(); ++i) {
            if (!isIntegerChar(input.at(i)))
                continue;
            kept.append(input.at(i));
            if (i < pos)
                ++keptBeforeCursor;
        }
        input = kept;
        pos = keptBeforeCursor;
        return Acceptable;
    }
};

QLabel* makeLabel(QWidget* parent, const char* name, const QString& caption, int x, int y, int w = -1, int h = -1)
{
    // With a width given, the caption gets exactly that rectangle, so the height has to be given
    // too; a default -1 would be taken as the height.
    if (w >= 0)
        return PlacedWidget<QLabel>(parent, name, QRect(x, y, w, h), caption);
    // Captions without a given size take the size of their text.
    auto* label = PlacedWidget<QLabel>(parent, name, QRect(x, y, 0, 0), caption);
    label->adjustSize();
    return label;
}

QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption, int x, int y, int w, int h)
{
    auto* button = PlacedWidget<QPushButton>(parent, name, QRect(x, y, w, h), caption);
    // Enter in a box must not press a button of the dialog.
    button->setAutoDefault(false);
    return button;
}

template<class Box>
Box* makeBox(QWidget* parent, const char* name, const QString& accessibleName, int x, int y, int w, int h)
{
    auto* box = PlacedWidget<Box>(parent, name, QRect(x, y, w, h));
    box->setAccessibleName(accessibleName);
    return box;
}

QPlainTextEdit* makeMultiLine(
    QWidget* parent, const char* name, const QString& accessibleName, int x, int y, int w, int h)
{
    auto* box = makeBox<QPlainTextEdit>(parent, name, accessibleName, x, y, w, h);
    // The bar is always shown, so the width left for text is the same whether or not the content
    // overflows.
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return box;
}

} // namespace

NumberBox::NumberBox(QWidget* parent)
    : QLineEdit(parent)
{
    // The filter is a child of the box, so it is deleted with it.
    setValidator(new IntegerCharFilter(this));
}

void NumberBox::setProgramText(const QString& text)
{
    // setText also runs the validator, which would strip the text. Removing the validator for this
    // one call lets program-set text through unchanged: a stored "1 5" stays "1 5" instead of
    // becoming "15". The same filter object is then put back.
    const QValidator* filter = validator();
    setValidator(nullptr);
    setText(text);
    setValidator(filter);
}

void NumberBox::setNeighbours(NumberBox* left, NumberBox* right)
{
    m_left = left;
    m_right = right;
}

// Wraps only at the exact ends. With bound 23, 23 up gives 0 and 0 down gives 23, but 30 up gives
// 31 and -2 down gives -3. The starting value is whatever NumberFromText makes of the current
// text.
void NumberBox::step(int delta)
{
    const qint64 value = NumberFromText(text());
    qint64 next = value + delta;
    if (delta > 0 && value == m_wrapBound)
        next = 0;
    else if (delta < 0 && value == 0)
        next = m_wrapBound;
    setText(QString::number(next));
}

void NumberBox::keyPressEvent(QKeyEvent* event)
{
    // The keypad's arrows count as arrows.
    if (m_wrapBound > 0 && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // Up and Down are always consumed here, so QLineEdit's own handling of them never runs in
        // a bounded box.
        switch (event->key()) {
        case Qt::Key_Up:
            step(1);
            return;
        case Qt::Key_Down:
            step(-1);
            return;
        case Qt::Key_Right:
            // At the outer edge, such as an hour box's Left or a minute box's Right, there is no
            // neighbour, so the key falls through to QLineEdit and moves the cursor within the
            // text.
            if (m_right) {
                m_right->setFocus(Qt::OtherFocusReason);
                return;
            }
            break;
        case Qt::Key_Left:
            if (m_left) {
                m_left->setFocus(Qt::OtherFocusReason);
                return;
            }
            break;
        default:
            break;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void NumberBox::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    // This runs after the base handler, so the selection is what the focus leaves behind and a
    // typed digit replaces the whole value. A mouse press can still clear it, which
    // mouseReleaseEvent makes up for.
    if (m_wrapBound > 0)
        selectAll();
}

void NumberBox::mouseReleaseEvent(QMouseEvent* event)
{
    QLineEdit::mouseReleaseEvent(event);
    // A release outside the box, such as the end of a drag that left it, keeps whatever part of
    // the text was selected.
    if (m_wrapBound > 0 && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        selectAll();
}

// The hosts are copied; the store, settings and message presenter are held by reference and must
// outlive the window.
PlanEditorWindow::PlanEditorWindow(const QString& planToEdit, PlanStore& store, SettingsFile& settings,
    MessagePresenter& messages, const PortalHosts& hosts, ListingPicker pickListings, QWidget* parent)
    : QDialog(parent)
    , m_planToEdit(planToEdit)
    , m_store(store)
    , m_settings(settings)
    , m_messages(messages)
    , m_hosts(hosts)
    , m_pickListings(std::move(pickListings))
{
    setObjectName(QStringLiteral("PlanEditorWindow"));
    setWindowTitle(QStringLiteral("刷新方案设置"));
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(ClientSizeOfFrame(641, 494));
    move(50, 50);
    buildLayout();

    // These are connected before loadCalculatorSettings runs, so restoring a value also writes it
    // back through this lambda. Each later edit is stored at once, without pressing save.
    for (const auto& [box, remembered] : calculatorBoxes()) {
        connect(box, &QLineEdit::textChanged, this, [this, remembered = remembered](const QString& text) {
            CalculatorMemory(m_settings).write(remembered, text);
        });
    }
    // Batch rotation starts checked, so the count box starts enabled; the two radios change it
    // only on the user's own click.
    connect(m_fixedPoint, &QRadioButton::clicked, this, [this] { m_countBox->setEnabled(false); });
    connect(m_batchRotation, &QRadioButton::clicked, this, [this] { m_countBox->setEnabled(true); });
    connect(m_pickButton, &QPushButton::clicked, this, &PlanEditorWindow::pickListings);
    connect(m_saveButton, &QPushButton::clicked, this, &PlanEditorWindow::savePlan);
    connect(m_generateButton, &QPushButton::clicked, this, &PlanEditorWindow::generateTimeNodes);
    connect(m_countButton, &QPushButton::clicked, this, &PlanEditorWindow::showRefreshCount);

    loadCalculatorSettings();
}

// All positions are absolute pixel rectangles, and a group box is the parent of its contents, so
// their coordinates are relative to that group.
void PlanEditorWindow::buildLayout()
{
    makeLabel(this, "标签1", QStringLiteral("方案名称："), 8, 10, 65, 16);
    m_nameBox = new QLineEdit(this);
    m_nameBox->setObjectName(QStringLiteral("编辑框方案名称"));
    m_nameBox->setAccessibleName(QStringLiteral("方案名称"));
    m_nameBox->setGeometry(67, 7, 208, 23);
    m_sale = PlacedWidget<QRadioButton>(this, "单选框出售", QRect(279, 9, 58, 20), QStringLiteral("出售"));
    m_rent = PlacedWidget<QRadioButton>(this, "单选框出租", QRect(336, 9, 58, 20), QStringLiteral("出租"));
    m_sale->setChecked(true);
    // Plain auto-exclusion would tie these to the mode buttons in the frame below.
    auto* kinds = new QButtonGroup(this);
    kinds->addButton(m_sale);
    kinds->addButton(m_rent);

    QGroupBox* ids = PlacedWidget<QGroupBox>(this, "分组框1", QRect(5, 32, 472, 189), QStringLiteral("房源编号"));
    m_idBox = makeMultiLine(ids, "编辑框编号", QStringLiteral("房源编号"), 3, 16, 464, 144);
    m_pickButton = makeButton(ids, "按钮1", QStringLiteral("选择房源"), 386, 162, 79, 22);

    QGroupBox* times = PlacedWidget<QGroupBox>(this, "分组框2", QRect(6, 223, 474, 217), QStringLiteral("刷新时间"));
    m_timesBox = makeMultiLine(times, "编辑框时间", QStringLiteral("刷新时间"), 0, 15, 473, 201);

    QGroupBox* calc = PlacedWidget<QGroupBox>(this, "分组框3", QRect(485, 32, 149, 204), QStringLiteral("计算时间"));
    makeLabel(calc, "标签2", QStringLiteral("开始时间"), 5, 15);
    m_startHour = makeBox<NumberBox>(calc, "编辑框时1", QStringLiteral("开始时间 时"), 58, 14, 25, 21);
    makeLabel(calc, "标签3", QStringLiteral("："), 82, 15);
    m_startMinute = makeBox<NumberBox>(calc, "编辑框分1", QStringLiteral("开始时间 分"), 87, 14, 25, 21);
    makeLabel(calc, "标签4", QStringLiteral("结束时间"), 5, 38);
    m_endHour = makeBox<NumberBox>(calc, "编辑框时2", QStringLiteral("结束时间 时"), 58, 37, 25, 21);
    makeLabel(calc, "标签5", QStringLiteral("："), 82, 38);
    m_endMinute = makeBox<NumberBox>(calc, "编辑框分2", QStringLiteral("结束时间 分"), 87, 37, 25, 21);
    makeLabel(calc, "标签6", QStringLiteral("间隔"), 28, 65);
    m_intervalBox = makeBox<NumberBox>(calc, "编辑框间隔", QStringLiteral("间隔分钟"), 59, 63, 35, 21);
    makeLabel(calc, "标签7", QStringLiteral("分钟"), 96, 64);
    makeLabel(calc, "标签8", QStringLiteral("每次刷新"), 4, 89);
    m_countBox = makeBox<NumberBox>(calc, "编辑框个数", QStringLiteral("每次刷新房源个数"), 59, 87, 35, 21);
    makeLabel(calc, "标签9", QStringLiteral("个房源"), 96, 88);
    makeLabel(calc, "标签10", QStringLiteral("过滤N倍数"), 3, 114);
    m_filterBox = makeBox<NumberBox>(calc, "编辑框过滤", QStringLiteral("过滤N倍数"), 60, 112, 35, 21);
    m_generateButton = makeButton(calc, "按钮生成时间节点", QStringLiteral("生成时间节点"), 27, 140, 106, 27);
    m_countButton = makeButton(calc, "按钮查看刷新次数", QStringLiteral("查看刷新次数"), 27, 170, 106, 27);

    // Hours wrap at 23 and minutes at 59. The interval, count and filter boxes keep bound 0, so
    // they only filter characters and get no arrow stepping, focus hand-over or select-all.
    m_startHour->setWrapBound(23);
    m_endHour->setWrapBound(23);
    m_startMinute->setWrapBound(59);
    m_endMinute->setWrapBound(59);
    // Each hour box has only a right neighbour and each minute box only a left one, so Left and
    // Right move the focus between the two halves of one time.
    m_startHour->setNeighbours(nullptr, m_startMinute);
    m_startMinute->setNeighbours(m_startHour, nullptr);
    m_endHour->setNeighbours(nullptr, m_endMinute);
    m_endMinute->setNeighbours(m_endHour, nullptr);

    QGroupBox* modes = PlacedWidget<QGroupBox>(this, "分组框4", QRect(486, 235, 144, 64), QString());
    m_fixedPoint
        = PlacedWidget<QRadioButton>(modes, "单选框定点刷新", QRect(3, 10, 110, 24), QStringLiteral("定点刷新"));
    m_batchRotation
        = PlacedWidget<QRadioButton>(modes, "单选框批量轮换", QRect(4, 37, 114, 24), QStringLiteral("批量轮换"));
    m_batchRotation->setChecked(true);
    auto* modeGroup = new QButtonGroup(this);
    modeGroup->addButton(m_fixedPoint);
    modeGroup->addButton(m_batchRotation);

    m_saveButton = makeButton(this, "按钮保存方案", QStringLiteral("保存方案"), 496, 400, 80, 32);
    m_hint = makeLabel(this, "标签提示", QStringLiteral("提示栏"), 5, 444, 240, 20);

    // Chains each widget to the next, so Tab follows this list; the calculator boxes come right
    // after the ID picker even though they sit at the right of the window.
    const QList<QWidget*> tabOrder = { m_nameBox, m_sale, m_rent, m_idBox, m_pickButton, m_startHour, m_startMinute,
        m_endHour, m_endMinute, m_intervalBox, m_countBox, m_filterBox, m_generateButton, m_countButton, m_fixedPoint,
        m_batchRotation, m_timesBox, m_saveButton };
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder.at(i - 1), tabOrder.at(i));
}

QList<std::pair<NumberBox*, CalculatorMemory::Box>> PlanEditorWindow::calculatorBoxes() const
{
    using Box = CalculatorMemory::Box;
    // The interval and filter boxes are not listed, so their values are not remembered between
    // sessions.
    return { { m_startHour, Box::StartHour }, { m_endHour, Box::EndHour }, { m_startMinute, Box::StartMinute },
        { m_endMinute, Box::EndMinute }, { m_countBox, Box::PerNode } };
}

void PlanEditorWindow::loadCalculatorSettings()
{
    // Each box writes its text back, trimmed, as soon as it is set: also when the text is
    // what the box already held (a missing or empty key), so the key is there afterwards.
    CalculatorMemory memory(m_settings);
    for (const auto& [box, remembered] : calculatorBoxes()) {
        const QString stored = memory.read(remembered);
        // For example, a stored "8" over an empty box changes the text, and the textChanged
        // connection writes "8". A stored "" over an empty box emits nothing, so the explicit
        // write below stores it instead.
        const bool unchanged = stored == box->text();
        box->setProgramText(stored);
        if (unchanged)
            memory.write(remembered, stored);
    }
}

void PlanEditorWindow::keyPressEvent(QKeyEvent* event)
{
    // Esc would reject the dialog and lose a plan typed but not saved: the window closes
    // through its close box only.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void PlanEditorWindow::closeEvent(QCloseEvent* event)
{
    // The save button is greyed exactly while a save waits.
    if (!m_saveButton->isEnabled()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void PlanEditorWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // showEvent runs on every show; the flag makes the plan load only once, after the constructor
    // has restored the calculator boxes.
    if (m_firstShowDone)
        return;
    m_firstShowDone = true;
    loadPlanToEdit();
}

void PlanEditorWindow::loadPlanToEdit()
{
    // A new plan keeps the defaults from buildLayout: sale and batch rotation.
    if (m_planToEdit.isEmpty())
        return;
    const RefreshPlan plan = m_store.LoadPlan(m_planToEdit);
    m_nameBox->setText(plan.nick);
    m_timesBox->setPlainText(plan.times);
    m_idBox->setPlainText(plan.id);
    // The stored interval goes through setProgramText, so it is shown as stored, not filtered.
    m_intervalBox->setProgramText(plan.interval);
    // A plan that loads with an empty name is shown as batch rotation and rent, with the other
    // fields left as loaded.
    if (plan.nick.isEmpty()) {
        m_batchRotation->setChecked(true);
        m_rent->setChecked(true);
        return;
    }
    // Set, not clicked: the count box keeps its enabled state.
    (plan.sort == u"1" ? m_fixedPoint : m_batchRotation)->setChecked(true);
    (plan.sort1 == u"1" ? m_sale : m_rent)->setChecked(true);
}

void PlanEditorWindow::pickListings()
{
    // The business-type parameter follows the sale/rent choice made at the moment of picking.
    const QString businessType = m_sale->isChecked() ? QStringLiteral("cs") : QStringLiteral("cz");
    const QString startUrl = QStringLiteral("http://") + m_hosts.AgentHost
        + QStringLiteral("/magent/house/houselist.aspx?businesstype=") + businessType;
    // Without a picker, an empty string is merged in. Either way the ID box is rewritten with the
    // merge of its current text and the picked IDs.
    const QString picked = m_pickListings ? m_pickListings(startUrl) : QString();
    m_idBox->setPlainText(MergeCollectedIds(m_idBox->toPlainText(), picked));
}

int PlanEditorWindow::selectedMode() const
{
    // 1 for fixed point and 2 for batch rotation; 0 would mean neither radio is checked.
    if (m_fixedPoint->isChecked())
        return 1;
    if (m_batchRotation->isChecked())
        return 2;
    return 0;
}

void PlanEditorWindow::savePlan()
{
    const PlanForm form { m_nameBox->text(), m_idBox->toPlainText(), m_timesBox->toPlainText(), m_countBox->text(),
        selectedMode(), m_sale->isChecked() };
    PlanFormCheck check = CheckPlanForm(form);
    // When the first check stops at AskTidy, the form is checked again with the user's yes or no.
    // The tidied IDs of the last check are put into the box even when the plan is not ready, so
    // the user sees them beside the message.
    if (check.outcome == PlanFormCheck::Outcome::AskTidy)
        check = CheckPlanForm(form, m_messages.askYesNo(check.message) ? TidyAnswer::Yes : TidyAnswer::No);
    if (!check.tidiedIds.isEmpty())
        m_idBox->setPlainText(check.tidiedIds);
    if (check.outcome != PlanFormCheck::Outcome::Ready) {
        m_messages.showMessage(check.message);
        return;
    }
    // One transaction: a failing insert leaves the plan that was saved before. While
    // another program holds the file for a moment the save waits for it, the window
    // answering meanwhile.
    m_saveButton->setEnabled(false);
    m_store.retryWhileBusy(
        this, [this, plan = check.plan] { return m_store.ReplacePlan(plan); },
        [this](bool saved) {
            m_saveButton->setEnabled(true);
            m_messages.showMessage(saved ? QStringLiteral("保存成功") : QStringLiteral("保存失败"));
        });
}

void PlanEditorWindow::generateTimeNodes()
{
    const TimeNodeGeneration generated = GenerateTimeNodesFromInputs(m_startHour->text(), m_startMinute->text(),
        m_endHour->text(), m_endMinute->text(), m_intervalBox->text(), m_filterBox->text());
    // Any message from the generator means it failed: the message is shown and the times box keeps
    // its text. Otherwise the box is replaced, not appended to.
    if (!generated.message.isEmpty()) {
        m_messages.showMessage(generated.message);
        return;
    }
    m_timesBox->setPlainText(generated.nodes);
}

void PlanEditorWindow::showRefreshCount()
{
    // The answer goes to the hint label rather than a message box, and is computed from the
    // current times, IDs, per-node count and mode.
    m_hint->setText(
        PlannedRefreshesText(m_timesBox->toPlainText(), m_idBox->toPlainText(), m_countBox->text(), selectedMode()));
}
