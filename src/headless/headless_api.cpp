/*
 * Answers each call of the web page's API with an HTTP-style status and a JSON body, dispatching
 * on the route that the server has already worked out. Some handlers answer at once; others pass
 * the reply into a store retry, the robot or the portal and call it when that finishes. Two
 * answers are cached between calls: the next time node, keyed by the plans' change counter and the
 * minute, and the plan rows, keyed by the store's change counter and the day. The page's frequent
 * state polls then mostly cost a comparison.
 */
#include "headless/headless_api.h"

#include "headless/code_request.h"

#include "core/alerts/chat_robot.h"
#include "core/alerts/robot_alerts.h"
#include "core/alerts/robot_message.h"
#include "core/alerts/robot_settings.h"
#include "core/base/clock.h"
#include "core/base/text_helpers.h"
#include "core/engine/run_loop.h"
#include "core/engine/run_status.h"
#include "core/plans/plan_form.h"
#include "core/plans/time_nodes.h"
#include "core/portal/auto_sign_in.h"
#include "core/portal/portal_access.h"
#include "core/portal/portal_urls.h"
#include "core/store/calculator_memory.h"
#include "core/store/plan_list.h"
#include "core/store/plan_queries.h"
#include "core/store/plan_store.h"
#include "core/store/settings_file.h"
#include "core/program/program_core.h"
#include "headless/headless_sign_in.h"
#include "headless/headless_view.h"

#include <QJsonArray>
#include <QPointer>
#include <iterator>

namespace {

QJsonObject ok()
{
    return { { QStringLiteral("ok"), true } };
}

// A 200 answer; with no argument the body is just ok: true.
ApiAnswer okAnswer(const QJsonObject& json = ok())
{
    return { 200, json };
}

} // namespace

// Every refusal has the same shape, a single "error" field holding the text the page shows.
ApiAnswer ApiError(int status, const QString& message)
{
    return { status, { { QStringLiteral("error"), message } } };
}

HeadlessApi::HeadlessApi(
    ProgramCore& core, HeadlessView& view, RobotAlerts& robot, HeadlessSignIn& signIn, Clock& clock, QObject* parent)
    : QObject(parent)
    , m_core(core)
    , m_view(view)
    , m_robot(robot)
    , m_signIn(signIn)
    , m_clock(clock)
{ }

// Handlers that return an ApiAnswer are replied to here and now; those given the reply itself
// (robot test, saving and deleting a plan, listings) call it later from their own callbacks.
void HeadlessApi::handle(const ApiCall& call, const ApiReply& reply)
{
    switch (call.routed.route) {
    case WebRoute::State:
        reply(okAnswer(state()));
        return;
    case WebRoute::Log:
        reply(okAnswer(log(call)));
        return;
    case WebRoute::History:
        reply(okAnswer(history()));
        return;
    case WebRoute::Run:
        reply(run(call));
        return;
    case WebRoute::AutoSignIn:
        reply(autoSignIn(call));
        return;
    case WebRoute::Robot:
        reply(robot(call));
        return;
    case WebRoute::RobotTest:
        robotTest(call, reply);
        return;
    case WebRoute::SignIn:
        // One route both reads and changes: without changes it only reports the sign-in status.
        reply(call.routed.changes ? signIn(call) : okAnswer(m_signIn.status()));
        return;
    case WebRoute::SignInCode:
        reply(signInCode(call));
        return;
    case WebRoute::SignInPicture:
        reply(signInPicture(call));
        return;
    case WebRoute::Plans:
        if (call.routed.changes)
            savePlan(call, reply);
        else
            reply(okAnswer(plans()));
        return;
    case WebRoute::Plan:
        reply(plan(call.routed.argument));
        return;
    case WebRoute::DeletePlan:
        deletePlan(call, reply);
        return;
    case WebRoute::TimeNodes:
        reply(timeNodes(call));
        return;
    case WebRoute::PlannedCount:
        reply(plannedCount(call));
        return;
    case WebRoute::Listings:
        listings(call, reply);
        return;
    case WebRoute::Calculator:
        reply(calculator(call));
        return;
    // Any route not listed above gets a 404.
    default:
        reply(ApiError(404, QStringLiteral("没有这个地址")));
        return;
    }
}

// Recomputed only when the plans' change counter or the whole minute differs from the last call;
// for example 125 and 170 seconds since the epoch both give minute 2, so the second call reuses
// the cached node.
QJsonValue HeadlessApi::nextNode()
{
    const QDateTime now = m_clock.now();
    const qint64 minute = now.toSecsSinceEpoch() / 60;
    const qint64 plans = m_core.store().planChangeCounter();
    if (plans != m_nextNodePlans || minute != m_nextNodeMinute) {
        m_nextNodePlans = plans;
        m_nextNodeMinute = minute;
        m_nextNode = NextTimeNode(m_core.store(), now);
    }
    // No node ahead is sent as an empty string rather than null.
    if (!m_nextNode)
        return QJsonValue(QString());
    return m_nextNode->text;
}

void HeadlessApi::refreshPlanRows()
{
    const QDate today = m_clock.now().date();
    // The plans are read again only when the file changed (a plan, a count) or the day did:
    // a page asks every second or two, and most of the time nothing moved.
    const qint64 version = m_core.store().changeCounter();
    if (version == m_plansVersion && today == m_plansDay)
        return;
    QList<PlanSummary> summaries;
    // When reading fails, the old rows, version and day are kept, so the next call tries again.
    if (!ReadPlanSummaries(m_core.store(), today, &summaries))
        return;
    m_plansVersion = version;
    m_plansDay = today;
    m_plans = QJsonArray();
    for (const PlanSummary& plan : std::as_const(summaries)) {
        m_plans.append(QJsonObject { { QStringLiteral("name"), plan.name }, { QStringLiteral("perDay"), plan.perDay },
            { QStringLiteral("today"), plan.today }, { QStringLiteral("kind"), PlanKindLabel(plan.kind) },
            { QStringLiteral("mode"), PlanModeLabel(plan.mode) } });
    }
}

// Joins the day and the counter, so the text changes whenever either does and the page can tell
// whether its plan list is still current.
QString HeadlessApi::plansVersion() const
{
    return DateText(m_plansDay) + u'/' + QString::number(m_plansVersion);
}

// The braced list is evaluated in order, so nextNode() has refreshed m_nextNode before
// nextNodeTomorrow reads it, and refreshPlanRows() runs before plansVersion() is read; reordering
// these fields would report stale values.
QJsonObject HeadlessApi::state()
{
    RefreshRunLoop* run = m_core.runLoop();
    const bool running = run && run->isRunning();
    const QString agentId = m_core.session().AgentId;
    // With no run loop the state is shown as stopped; an empty agent id is passed on as its own
    // case.
    const RunShown shown = ShownRunState(run ? run->state() : RunControl::State::Stopped, agentId.isEmpty());
    const QDateTime lastPass = run ? run->status().lastPass() : QDateTime();
    refreshPlanRows();
    const RobotSettings robot = m_robot.settings();
    return { { QStringLiteral("running"), running }, { QStringLiteral("stateText"), RunShownText(shown) },
        { QStringLiteral("lastPass"), lastPass.isValid() ? lastPass.toString(QStringLiteral("HH:mm:ss")) : QString() },
        { QStringLiteral("countsUnsaved"), run && run->status().countsUnsaved() },
        { QStringLiteral("agentId"), agentId }, { QStringLiteral("todayTotal"), m_core.store().ReadDailyTotal() },
        { QStringLiteral("nextNode"), nextNode() },
        { QStringLiteral("nextNodeTomorrow"), m_nextNode && m_nextNode->tomorrow },
        { QStringLiteral("plansVersion"), plansVersion() },
        { QStringLiteral("autoSignIn"), m_core.autoSignIn().isOn() },
        { QStringLiteral("accountRemembered"), m_core.autoSignIn().accountRemembered() },
        { QStringLiteral("robotUrl"), MaskedRobotUrl(robot.url) },
        { QStringLiteral("robotHasSecret"), !robot.secret.isEmpty() },
        { QStringLiteral("summaryTime"), robot.summaryTime }, { QStringLiteral("lastLine"), m_view.lastLineNumber() },
        { QStringLiteral("signIn"), m_signIn.status() },
        { QStringLiteral("codeRequest"), m_codeRequest ? m_codeRequest->status() : QJsonObject() } };
}

// A missing or non-numeric "after" reads as 0, which asks for every kept line.
QJsonObject HeadlessApi::log(const ApiCall& call)
{
    const qint64 after = call.query.value(QStringLiteral("after")).toLongLong();
    QJsonArray lines;
    const QList<HeadlessView::Line> kept = m_view.linesAfter(after);
    for (const HeadlessView::Line& line : kept)
        lines.append(QJsonObject { { QStringLiteral("n"), line.number }, { QStringLiteral("text"), line.text } });
    return { { QStringLiteral("lines"), lines }, { QStringLiteral("last"), m_view.lastLineNumber() } };
}

// Thirty days back from today; days and dayTotals are read with the same index, so they are taken
// to have the same length.
QJsonObject HeadlessApi::history()
{
    const RefreshHistory history = ReadDayTotals(m_core.store(), m_clock.now().date(), 30);
    QJsonArray out;
    for (qsizetype i = 0; i < history.days.size(); ++i)
        out.append(QJsonObject { { QStringLiteral("day"), history.days.at(i).toString(QStringLiteral("yyyy-MM-dd")) },
            { QStringLiteral("total"), history.dayTotals.at(i) } });
    return { { QStringLiteral("days"), out } };
}

// The action text is limited to 16 characters; anything but start or stop is a 400, and with no
// run loop yet every call is a 503.
ApiAnswer HeadlessApi::run(const ApiCall& call)
{
    QString action;
    QString why;
    if (!TextField(call.body, QStringLiteral("action"), 16, &action, &why))
        return ApiError(400, why);
    RefreshRunLoop* loop = m_core.runLoop();
    if (!loop)
        return ApiError(503, QStringLiteral("程序尚未就绪"));
    if (action == u"start") {
        // The log line is written only when the button changes something, but the press itself is
        // always passed on.
        if (!loop->isRunning())
            m_core.log(QStringLiteral("网页上按了“开始操作”"));
        m_core.startPressed();
    } else if (action == u"stop") {
        if (loop->state() == RunControl::State::Running)
            m_core.log(QStringLiteral("网页上按了“停止”"));
        m_core.stopPressed();
    } else {
        return ApiError(400, QStringLiteral("请求格式错误：action"));
    }
    return okAnswer();
}

// Turning it on needs a remembered account (409 otherwise); turning it off is always allowed, and
// a failed save is a 500.
ApiAnswer HeadlessApi::autoSignIn(const ApiCall& call)
{
    bool on = false;
    QString why;
    if (!BoolField(call.body, QStringLiteral("on"), &on, &why))
        return ApiError(400, why);
    if (on && !m_core.autoSignIn().accountRemembered())
        return ApiError(409, QStringLiteral("请先登录一次，程序记住账号后才能自动登录"));
    if (!m_core.autoSignIn().setOn(on))
        return ApiError(500, QStringLiteral("设置无法保存"));
    return okAnswer();
}

bool HeadlessApi::robotForm(const ApiCall& call, RobotSettingsForm* form, QString* why)
{
    RobotSettingsForm typed;
    if (!TextField(call.body, QStringLiteral("url"), 1024, &typed.url, why)
        || !TextField(call.body, QStringLiteral("secret"), 256, &typed.secret, why)
        || !TextField(call.body, QStringLiteral("summaryTime"), 16, &typed.summaryTime, why))
        return false;
    *form = CompletedFromStored(typed, call.body.contains(QStringLiteral("secret")), m_robot.settings());
    return true;
}

ApiAnswer HeadlessApi::robot(const ApiCall& call)
{
    RobotSettingsForm form;
    QString why;
    if (!robotForm(call, &form, &why))
        return ApiError(400, why);
    const RobotFormCheck check = CheckRobotSettingsForm(form);
    if (!check.passed())
        return ApiError(400, check.message);
    if (!m_robot.applySettings(check.settings))
        return ApiError(500, QStringLiteral("设置无法保存"));
    return okAnswer();
}

// Uses the test form's check rather than the saving one, and sends with the typed address and key
// without storing them; the reply is given from the robot's callback, which is tied to this
// object's lifetime.
void HeadlessApi::robotTest(const ApiCall& call, const ApiReply& reply)
{
    RobotSettingsForm form;
    QString why;
    if (!robotForm(call, &form, &why)) {
        reply(ApiError(400, why));
        return;
    }
    const RobotFormCheck check = CheckRobotTestForm(form);
    if (!check.passed()) {
        reply(ApiError(400, check.message));
        return;
    }
    m_robot.robot().sendNow(
        check.settings.url, check.settings.secret, QStringLiteral("Tavrel：测试通知"),
        [reply](const RobotAnswer& answer) {
            // What the robot's own JSON said, or the short reason: never the body of some
            // other page that the address led to.
            const QString text = answer.ok                        ? QStringLiteral("发送成功")
                : answer.kind.startsWith(QStringLiteral("错误 ")) ? answer.failure
                                                                  : answer.kind;
            reply(okAnswer({ { QStringLiteral("ok"), answer.ok }, { QStringLiteral("text"), text } }));
        },
        this);
}

// User and password are each limited to 64 characters; a sign-in that cannot start now is a 409
// with its reason.
ApiAnswer HeadlessApi::signIn(const ApiCall& call)
{
    QString user;
    QString password;
    QString why;
    if (!TextField(call.body, QStringLiteral("user"), 64, &user, &why)
        || !TextField(call.body, QStringLiteral("password"), 64, &password, &why))
        return ApiError(400, why);
    if (!m_signIn.start(user, password, &why))
        return ApiError(409, why);
    return okAnswer(m_signIn.status());
}

// The password is optional: when it is absent an empty one is passed on, and a present value that
// is not text is a 400.
ApiAnswer HeadlessApi::signInPicture(const ApiCall& call)
{
    QString password;
    QString why;
    if (call.body.contains(QStringLiteral("password"))
        && !TextField(call.body, QStringLiteral("password"), 64, &password, &why))
        return ApiError(400, why);
    // With no code request set, why stays empty, so the default message is used.
    if (!m_codeRequest || !m_codeRequest->newPicture(password, &why))
        return ApiError(409, why.isEmpty() ? QStringLiteral("现在不需要验证码") : why);
    return okAnswer(m_signIn.status());
}

ApiAnswer HeadlessApi::signInCode(const ApiCall& call)
{
    QString code;
    QString why;
    if (!TextField(call.body, QStringLiteral("code"), 16, &code, &why))
        return ApiError(400, why);
    if (!m_signIn.giveCode(code, &why))
        return ApiError(409, why);
    return okAnswer(m_signIn.status());
}

QJsonObject HeadlessApi::plans()
{
    refreshPlanRows();
    return { { QStringLiteral("version"), plansVersion() }, { QStringLiteral("plans"), m_plans } };
}

// A plan whose nick loads empty counts as missing; sale is true for every sort1 except "2".
ApiAnswer HeadlessApi::plan(const QString& name)
{
    const RefreshPlan plan = m_core.store().LoadPlan(name);
    if (plan.nick.isEmpty())
        return ApiError(404, QStringLiteral("没有这个方案"));
    return okAnswer({ { QStringLiteral("name"), plan.nick }, { QStringLiteral("ids"), plan.id },
        { QStringLiteral("times"), plan.times }, { QStringLiteral("perNode"), plan.num },
        { QStringLiteral("mode"), plan.sort.toInt() }, { QStringLiteral("sale"), plan.sort1 != u"2" },
        { QStringLiteral("perDay"), plan.numall } });
}

void HeadlessApi::savePlan(const ApiCall& call, const ApiReply& reply)
{
    PlanForm form;
    QString tidy;
    QString why;
    qint64 mode = 0;
    // Fields are read in order and the first failure stops the chain, leaving its reason in why;
    // mode must be 0, 1 or 2.
    const bool read = TextField(call.body, QStringLiteral("name"), 200, &form.name, &why)
        && TextField(call.body, QStringLiteral("ids"), 20000, &form.ids, &why)
        && TextField(call.body, QStringLiteral("times"), 20000, &form.times, &why)
        && TextField(call.body, QStringLiteral("perNode"), 20, &form.perNode, &why)
        && IntegerField(call.body, QStringLiteral("mode"), 0, 2, &mode, &why)
        && BoolField(call.body, QStringLiteral("sale"), &form.sale, &why)
        && TextField(call.body, QStringLiteral("tidy"), 8, &tidy, &why);
    if (!read) {
        reply(ApiError(400, why));
        return;
    }
    form.mode = int(mode);
    // The editor's box takes digits and "-" only.
    for (QChar c : std::as_const(form.perNode)) {
        if (!(c.isDigit() || c == u'-')) {
            reply(ApiError(400, QStringLiteral("每次刷新的个数只能填数字")));
            return;
        }
    }
    // Only "yes" and "no" answer the tidy question; any other text, including an empty one, counts
    // as not asked.
    const TidyAnswer answer
        = tidy == u"yes" ? TidyAnswer::Yes : (tidy == u"no" ? TidyAnswer::No : TidyAnswer::NotAsked);
    const PlanFormCheck check = CheckPlanForm(form, answer);
    // Asking is a 200 with an "ask" text, so the page can send the same form again with its answer
    // in tidy.
    if (check.outcome == PlanFormCheck::Outcome::AskTidy) {
        reply(okAnswer({ { QStringLiteral("ask"), check.message } }));
        return;
    }
    if (check.outcome == PlanFormCheck::Outcome::Refused) {
        reply(ApiError(400, check.message));
        return;
    }
    const RefreshPlan plan = check.plan;
    // Refused input, not a fault of the program: the editor's text, as a 400.
    if (!PlanTextsStorable(plan)) {
        reply(ApiError(400, QStringLiteral("保存失败")));
        return;
    }
    const QString tidied = check.tidiedIds;
    // The store may be busy, so the replace is retried and the reply waits for its outcome; the
    // plan is captured by value because the lambdas outlive this call.
    m_core.store().retryWhileBusy(
        this, [this, plan] { return m_core.store().ReplacePlan(plan); },
        [this, reply, tidied, plan](bool saved) {
            if (!saved) {
                reply(ApiError(500, QStringLiteral("保存失败")));
                return;
            }
            // The plan list is reloaded only after a successful save, and the answer carries the
            // tidied ids and the per-day count the check worked out.
            m_core.planList().reload();
            reply(okAnswer({ { QStringLiteral("message"), QStringLiteral("保存成功") },
                { QStringLiteral("tidiedIds"), tidied }, { QStringLiteral("perDay"), plan.numall } }));
        });
}

void HeadlessApi::deletePlan(const ApiCall& call, const ApiReply& reply)
{
    QString name;
    QString why;
    // A missing field and an empty name both give a 400; when TextField gave no reason the page is
    // asked to choose a plan.
    if (!TextField(call.body, QStringLiteral("name"), 200, &name, &why) || name.isEmpty()) {
        reply(ApiError(400, why.isEmpty() ? QStringLiteral("请选择方案") : why));
        return;
    }
    // Missing plans are refused up front with a 404 instead of going into the retried delete.
    if (m_core.store().LoadPlan(name).nick.isEmpty()) {
        reply(ApiError(404, QStringLiteral("没有这个方案")));
        return;
    }
    m_core.store().retryWhileBusy(
        this, [this, name] { return m_core.store().DeletePlan(name); },
        [this, reply](bool deleted) {
            // The list is reloaded even when the delete failed, so the page sees what the store
            // now holds.
            m_core.planList().reload();
            reply(deleted ? okAnswer() : ApiError(500, QStringLiteral("删除失败")));
        });
}

ApiAnswer HeadlessApi::timeNodes(const ApiCall& call)
{
    // Six fields of up to 12 characters each, passed on in the order of keys.
    QString fields[6];
    const char* const keys[6] = { "startHour", "startMinute", "endHour", "endMinute", "interval", "filter" };
    QString why;
    for (int i = 0; i < 6; ++i) {
        if (!TextField(call.body, QString::fromLatin1(keys[i]), 12, &fields[i], &why))
            return ApiError(400, why);
    }
    const TimeNodeGeneration generated
        = GenerateTimeNodesFromInputs(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]);
    // A non-empty message from the generator is a refusal, whatever nodes it also holds.
    if (!generated.message.isEmpty())
        return ApiError(400, generated.message);
    return okAnswer({ { QStringLiteral("nodes"), generated.nodes } });
}

// Reads only the fields the count needs, with the same limits as saving a plan, and answers with
// the text that PlannedRefreshesText gives.
ApiAnswer HeadlessApi::plannedCount(const ApiCall& call)
{
    QString times;
    QString ids;
    QString perNode;
    QString why;
    qint64 mode = 0;
    if (!TextField(call.body, QStringLiteral("times"), 20000, &times, &why)
        || !TextField(call.body, QStringLiteral("ids"), 20000, &ids, &why)
        || !TextField(call.body, QStringLiteral("perNode"), 20, &perNode, &why)
        || !IntegerField(call.body, QStringLiteral("mode"), 0, 2, &mode, &why))
        return ApiError(400, why);
    return okAnswer({ { QStringLiteral("text"), PlannedRefreshesText(times, ids, perNode, int(mode)) } });
}

ApiAnswer HeadlessApi::calculator(const ApiCall& call)
{
    using Box = CalculatorMemory::Box;
    // The JSON field names and the memory boxes, in one table shared by reading and writing.
    static const std::pair<const char*, Box> fields[]
        = { { "startHour", Box::StartHour }, { "startMinute", Box::StartMinute }, { "endHour", Box::EndHour },
              { "endMinute", Box::EndMinute }, { "perNode", Box::PerNode } };
    CalculatorMemory memory(m_core.settings());
    // A read answers with all five boxes as the memory holds them.
    if (!call.routed.changes) {
        QJsonObject values;
        for (const auto& [name, box] : fields)
            values.insert(QString::fromLatin1(name), memory.read(box));
        return okAnswer(values);
    }
    QString values[std::size(fields)];
    QString why;
    // Every field is checked before any is written, so a bad value leaves the memory untouched.
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        if (!TextField(call.body, QString::fromLatin1(fields[i].first), 12, &values[i], &why))
            return ApiError(400, why);
        // The boxes take digits and "-" only.
        for (QChar c : std::as_const(values[i])) {
            if (!(c.isDigit() || c == u'-' || c == u' '))
                return ApiError(400, QStringLiteral("请求格式错误：") + QString::fromLatin1(fields[i].first));
        }
    }
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        // Only fields present in the body are written; the first failed write stops with a 500.
        if (call.body.contains(QString::fromLatin1(fields[i].first)) && !memory.write(fields[i].second, values[i]))
            return ApiError(500, QStringLiteral("设置无法保存"));
    }
    return okAnswer();
}

void HeadlessApi::listings(const ApiCall& call, const ApiReply& reply)
{
    QString kind;
    QString why;
    qint64 page = 1;
    // Page defaults to 1 and, when present, must be from 1 to 10000; kind must be "cs" or "cz",
    // and "cs" selects the first kind in the portal call.
    const bool pageOk = !call.body.contains(QStringLiteral("page"))
        || IntegerField(call.body, QStringLiteral("page"), 1, 10000, &page, &why);
    // Every form fault gives the same generic 400, whatever reason a field check left in why.
    if (!TextField(call.body, QStringLiteral("kind"), 2, &kind, &why) || (kind != u"cs" && kind != u"cz") || !pageOk) {
        reply(ApiError(400, QStringLiteral("请求格式错误")));
        return;
    }
    m_core.portal().ReadListingPage(
        kind == u"cs", int(page), this, [reply, page](const PortalAccess::ListingRead& read) {
            // A portal failure is a 502 with its text, and a signed-out portal is a 409 asking for
            // a sign-in.
            switch (read.outcome) {
            case PortalAccess::ListingRead::Outcome::Failed:
                reply(ApiError(502, read.failure));
                return;
            case PortalAccess::ListingRead::Outcome::SignedOut:
                reply(ApiError(409, QStringLiteral("您未登录账号，请先登录网站")));
                return;
            case PortalAccess::ListingRead::Outcome::Read:
                break;
            }
            QJsonArray rows;
            for (const ListingPage::Row& row : read.page.rows)
                rows.append(QJsonObject { { QStringLiteral("id"), row.id }, { QStringLiteral("text"), row.text } });
            QJsonArray pages;
            for (int number : read.page.pages)
                pages.append(number);
            // The page echoed back is the one asked for, beside the page numbers the portal
            // listed.
            reply(okAnswer({ { QStringLiteral("rows"), rows }, { QStringLiteral("pages"), pages },
                { QStringLiteral("page"), page } }));
        });
}
