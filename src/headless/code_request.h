#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <functional>

class Clock;
class HeadlessSignIn;
class ProgramCore;

// The night's picture code, asked of the phone. When 掉线自动登录 or the session start
// meets a sign-in page that wants a picture code, nobody is at a screen: the program
// starts a sign-in with the remembered account in the browser helper, so that its
// picture is there when a page opens, and tells the chat group that a code is needed and
// where the page is. The code alone signs in; the run then starts as a session start
// starts it. A wrong code or an expired picture brings a new picture (the password is
// kept); a password the portal refuses can be typed anew beside the code. A sign-in made
// anywhere else ends the request. The group hears it once, and again at most once an
// hour while the request stands.
class CodeRequest final : public QObject
{
    Q_OBJECT
public:
    // pageAddress: where a phone reaches the page, empty when no address is known.
    CodeRequest(ProgramCore& core, HeadlessSignIn& signIn, Clock& clock, std::function<QString()> pageAddress,
        QObject* parent = nullptr);

    static constexpr int ReminderMs = 60 * 60 * 1000;

    // A re-sign-in met a picture code.
    void begin();
    bool active() const
    {
        return m_active;
    }
    // "换一张", a new password typed for the remembered account, or a page that found no
    // picture on its way (a wrong code, one nobody read in time): a new sign-in page.
    bool newPicture(const QString& newPassword, QString* why);
    // For the page: whether a code is asked, since when, and what went wrong last.
    QJsonObject status() const;

    // The chat group's message, with the page's address when there is one.
    static QString RobotText(const QString& pageAddress);
    static QString ReminderText(const QString& pageAddress);

private:
    void end();
    void remind(quint64 serial);

    ProgramCore& m_core;
    HeadlessSignIn& m_signIn;
    Clock& m_clock;
    std::function<QString()> m_pageAddress;
    bool m_active = false;
    // Counts the requests: a reminder of an earlier one does nothing.
    quint64 m_serial = 0;
    QDateTime m_since;
    QString m_lastFailure;
};
