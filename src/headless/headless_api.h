#pragma once

#include "core/alerts/robot_settings.h"
#include "core/store/plan_queries.h"
#include "headless/web_request.h"

#include <QDate>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <functional>
#include <optional>

class Clock;
class HeadlessSignIn;
class HeadlessView;
class ProgramCore;
class RobotAlerts;
class CodeRequest;

// One call of the page's API, checked by the server already (host, origin, session,
// token, body size and syntax).
struct ApiCall
{
    RoutedRequest routed;
    QHash<QString, QString> query;
    QJsonObject body;
};

struct ApiAnswer
{
    int status = 200;
    QJsonObject json;
};
using ApiReply = std::function<void(const ApiAnswer&)>;

// What the web page reads and changes, on the program's own thread: the run, the plans
// with the plan editor's rules, the sign-in, 掉线自动登录, the robot, the listing pages and
// the history. Every answer is JSON; the portal password, the cookies and the robot's key
// never leave the program.
class HeadlessApi final : public QObject
{
    Q_OBJECT
public:
    HeadlessApi(ProgramCore& core, HeadlessView& view, RobotAlerts& robot, HeadlessSignIn& signIn, Clock& clock,
        QObject* parent = nullptr);
    // The night's code request the page shows; null for none.
    void setCodeRequest(CodeRequest* request)
    {
        m_codeRequest = request;
    }

    // reply is called exactly once, now or later.
    void handle(const ApiCall& call, const ApiReply& reply);

private:
    QJsonObject state();
    QJsonObject log(const ApiCall& call);
    QJsonObject history();
    ApiAnswer run(const ApiCall& call);
    ApiAnswer autoSignIn(const ApiCall& call);
    // The robot's fields of a call, completed from what is stored (the page never sees
    // the key); false with why when a field is not text.
    bool robotForm(const ApiCall& call, RobotSettingsForm* form, QString* why);
    ApiAnswer robot(const ApiCall& call);
    void robotTest(const ApiCall& call, const ApiReply& reply);
    ApiAnswer signIn(const ApiCall& call);
    ApiAnswer signInCode(const ApiCall& call);
    ApiAnswer signInPicture(const ApiCall& call);
    QJsonObject plans();
    ApiAnswer plan(const QString& name);
    void savePlan(const ApiCall& call, const ApiReply& reply);
    void deletePlan(const ApiCall& call, const ApiReply& reply);
    ApiAnswer timeNodes(const ApiCall& call);
    ApiAnswer plannedCount(const ApiCall& call);
    ApiAnswer calculator(const ApiCall& call);
    void listings(const ApiCall& call, const ApiReply& reply);
    QJsonValue nextNode();
    void refreshPlanRows();
    QString plansVersion() const;

    ProgramCore& m_core;
    HeadlessView& m_view;
    RobotAlerts& m_robot;
    HeadlessSignIn& m_signIn;
    CodeRequest* m_codeRequest = nullptr;
    Clock& m_clock;
    // The next node, worked out again when the plans or the minute change.
    qint64 m_nextNodePlans = -1;
    qint64 m_nextNodeMinute = -1;
    std::optional<NextNode> m_nextNode;
    // The plans as the page lists them, and the file's version and the day they are of.
    QJsonArray m_plans;
    qint64 m_plansVersion = -1;
    QDate m_plansDay;
};

// An answer that refuses: status and the text the page shows.
ApiAnswer ApiError(int status, const QString& message);
