// The portal's answer to a refresh request, read into what it says.
#include "core/base/gbk.h"
#include "core/http/http_request.h"
#include "core/portal/refresh_answer.h"

#include <QTest>

// Registering these types lets them serve as QTest column types and be fetched with QFETCH.
Q_DECLARE_METATYPE(RefreshAnswer::Kind)
Q_DECLARE_METATYPE(HttpEnd)

class TestRefreshAnswer : public QObject
{
    Q_OBJECT
private slots:
    void kinds_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("headers");
        QTest::addColumn<HttpEnd>("end");
        QTest::addColumn<int>("status");
        QTest::addColumn<RefreshAnswer::Kind>("kind");
        QTest::addColumn<QString>("text");
        using K = RefreshAnswer::Kind;
        // The headers text carries the status line and the charset label that decides how the body
        // bytes are decoded.
        const QString gbk = QStringLiteral("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=gbk\r\n\r\n");
        const QString utf8 = QStringLiteral("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\n");
        // The expected text is the alert's text without its final exclamation mark.
        QTest::newRow("confirmed, GBK") << ToGbk(QStringLiteral("<script>alert('刷新成功！');</script>")) << gbk
                                        << HttpEnd::Answered << 200 << K::Confirmed << QStringLiteral("刷新成功");
        QTest::newRow("confirmed, UTF-8") << QStringLiteral("<script>alert('刷新成功！');</script>").toUtf8() << utf8
                                          << HttpEnd::Answered << 200 << K::Confirmed << QStringLiteral("刷新成功");
        QTest::newRow("portal's message")
            << ToGbk(QStringLiteral("<script>alert('今日刷新次数已用完');</script>")) << gbk << HttpEnd::Answered << 200
            << K::PortalMessage << QStringLiteral("今日刷新次数已用完");
        // An empty alert is still a portal message, with empty text.
        QTest::newRow("empty message") << QByteArray("<script>alert('');</script>") << gbk << HttpEnd::Answered << 200
                                       << K::PortalMessage << QString();
        // The sign-in page wins over anything else the page holds.
        QTest::newRow("signed out beside a success")
            << ToGbk(QStringLiteral("请先登录<script>alert('刷新成功！');</script>")) << gbk << HttpEnd::Answered << 200
            << K::SignedOut << QStringLiteral("未登录账号");
        // A timed-out request is TimedOut whatever its body holds.
        QTest::newRow("timed out") << HttpTimeoutText() << QString() << HttpEnd::TimedOut << 0 << K::TimedOut
                                   << QStringLiteral("（超时）");
        // Status 500 gives Unreadable, with the status in the text, even though the headers are
        // readable.
        QTest::newRow("server error") << QByteArray("oops") << gbk << HttpEnd::Answered << 500 << K::Unreadable
                                      << QStringLiteral("（HTTP 500）");
        QTest::newRow("no connection") << QByteArray() << QString() << HttpEnd::ConnectFailed << 0 << K::Unreadable
                                       << QStringLiteral("（连接失败）");
        // GBK bytes under a UTF-8 label: never "刷新成功", and no message either.
        QTest::newRow("GBK success labelled UTF-8")
            << ToGbk(QStringLiteral("<script>alert('刷新成功！');</script>")) << utf8 << HttpEnd::Answered << 200
            << K::Unreadable << QStringLiteral("（应答无法识别）");
        // Chopping one byte cuts the last two-byte GBK character in half; the sign-in text before
        // it must still be found.
        QTest::newRow("GBK sign-in page cut short")
            << ToGbk(QStringLiteral("<p>请先登录！</p>王")).chopped(1) << gbk << HttpEnd::Answered << 200
            << K::SignedOut << QStringLiteral("未登录账号");
        // A page with neither sign-in text nor an alert is Unreadable.
        QTest::newRow("page without message") << QByteArray("<html></html>") << gbk << HttpEnd::Answered << 200
                                              << K::Unreadable << QStringLiteral("（应答无法识别）");
    }
    void kinds()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, headers);
        QFETCH(HttpEnd, end);
        QFETCH(int, status);
        QFETCH(RefreshAnswer::Kind, kind);
        QFETCH(QString, text);
        // Only end and status are set here; the rest of the outcome keeps its defaults.
        HttpOutcome outcome;
        outcome.end = end;
        outcome.status = status;
        const RefreshAnswer answer = ReadRefreshAnswer(body, headers, outcome);
        QCOMPARE(answer.kind, kind);
        QCOMPARE(answer.text, text);
    }
};

// Builds a main with a QCoreApplication only; the .moc include serves the Q_OBJECT class declared
// here.
QTEST_GUILESS_MAIN(TestRefreshAnswer)
#include "test_refresh_answer.moc"
