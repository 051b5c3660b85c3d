#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <functional>

class QTimer;
class QWebEnginePage;
class QWebEngineProfile;

// Loads one page of the back office in a page nobody sees and reads its check boxes and
// its page links. A page that never finishes loading (a frame from a host that never
// answers) is read once its own document is there.
class ListingPageReader final : public QObject
{
    Q_OBJECT
public:
    ListingPageReader(QWebEngineProfile& profile, const QString& url, std::function<void(const QJsonObject&)> done,
        QObject* parent = nullptr);

    static constexpr int LimitMs = 30 * 1000;

private:
    void tick();
    void finish(const QJsonObject& result);

    QWebEnginePage* m_page = nullptr;
    QTimer* m_timer = nullptr;
    std::function<void(const QJsonObject&)> m_done;
    int m_ticks = 0;
    bool m_reading = false;
    bool m_finished = false;
    bool m_loadFailed = false;
};
