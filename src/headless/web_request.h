#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>

// What the web page sends, read without trusting a byte of it: the router, query strings
// and form bodies, JSON bodies and their fields. Nothing here touches the program.

enum class WebRoute {
    NotFound,
    MethodNotAllowed,
    PageFile, // one of the page's own files; the path names it
    Session, // GET: who is signed in, and the token
    Login, // POST: the web password
    Logout, // POST
    State, // GET
    Log, // GET ?after=N
    History, // GET: 30 days of 刷新统计
    Run, // POST {action: start|stop}
    AutoSignIn, // POST {on}
    Robot, // POST {url, secret?, summaryTime}
    RobotTest, // POST {url, secret?}
    SignIn, // GET: how the portal sign-in goes; POST {user, password}
    SignInCode, // POST {code}
    SignInPicture, // POST {password?}: a new picture for the night's code request
    Plans, // GET: every plan with its counts; POST: save one
    Plan, // GET /api/plans/<name>
    DeletePlan, // POST /api/delete-plan {name}
    TimeNodes, // POST: 生成时间节点
    PlannedCount, // POST: 查看刷新次数
    Calculator, // GET: the time calculator's remembered boxes; POST: remember them
    Listings, // POST {kind: cs|cz, page}: starts the browser helper, so never a GET
};

struct RoutedRequest
{
    WebRoute route = WebRoute::NotFound;
    // PageFile: the file's name ("index.html" for "/"); Plan: the plan's name, decoded.
    QString argument;
    bool changes = false; // a POST: needs the session's token
};

// The route of a method and a path (without the query). Paths are matched as sent: no
// "..", no doubled slashes, no encoded slashes reach a file.
RoutedRequest RouteRequest(const QByteArray& method, const QByteArray& path);

// application/x-www-form-urlencoded (a query string or a form body), UTF-8; a key given
// twice keeps its first value. False when a piece is not valid percent-encoded UTF-8.
bool ParseFormFields(const QByteArray& text, QHash<QString, QString>* fields);

// A JSON object of at most maxBytes; false with why (in Chinese, for the page) otherwise.
bool ParseJsonObject(const QByteArray& body, QJsonObject* object, QString* why, qsizetype maxBytes = 64 * 1024);

// A text field: absent reads empty; false with why when it is not text or longer than
// maxChars.
bool TextField(const QJsonObject& object, const QString& key, qsizetype maxChars, QString* value, QString* why);
// A whole number field in [min, max]; a number given as text is taken too.
bool IntegerField(const QJsonObject& object, const QString& key, qint64 min, qint64 max, qint64* value, QString* why);
bool BoolField(const QJsonObject& object, const QString& key, bool* value, QString* why);
