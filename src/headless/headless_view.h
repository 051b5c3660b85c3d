#pragma once

#include "core/base/message_presenter.h"
#include "core/engine/engine_view.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <deque>

// What the main window shows, kept for the web page: the operation log's recent lines
// (numbered, so a page asks only for what it has not seen). Every line also goes to
// standard error, for the journal of a service. Messages meant for a box are logged as
// lines: nobody is there to close a box.
class HeadlessView final : public QObject, public EngineView, public MessagePresenter
{
    Q_OBJECT
public:
    struct Line
    {
        qint64 number;
        QString text;
    };

    explicit HeadlessView(bool toStandardError, QObject* parent = nullptr);

    // EngineView
    void appendLogText(const QString& text) override;
    // The page reads the run's state and counts as values (RunStatus, the store), never
    // the status bar's texts.
    void setStatusPanel(int, const QString&) override
    { }
    void ShowPlanToday(const QString& nick, int count) override;
    void setStartEnabled(bool) override
    { }

    // MessagePresenter: a line in the log; a question is answered no.
    void showMessage(const QString& text) override;
    bool askYesNo(const QString& text) override;
    // Where a message's line goes before a run (and its log) is there.
    void setMessageLog(std::function<void(const QString&)> log)
    {
        m_messageLog = std::move(log);
    }

    // The day's earlier lines from the kept log, at start: a page opened after a restart
    // shows the whole day. Not written to standard error again.
    void preload(const QString& earlier);
    // The lines after number (at most limit of them, the newest kept), oldest first.
    QList<Line> linesAfter(qint64 number, int limit = 500) const;
    qint64 lastLineNumber() const
    {
        return m_next - 1;
    }

    static constexpr int KeptLines = 1000;

private:
    void keep(const QString& text, bool toStandardError);

    bool m_toStandardError;
    std::deque<Line> m_lines;
    qint64 m_next = 1;
    std::function<void(const QString&)> m_messageLog;
};
