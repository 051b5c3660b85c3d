/*
 * Keeps the operation log for the web page as numbered lines, the newest KeptLines of them, and
 * copies run output to standard error when asked; preload adds the day's earlier lines without
 * copying them.
 */
#include "headless/headless_view.h"

#include <cstdio>

HeadlessView::HeadlessView(bool toStandardError, QObject* parent)
    : QObject(parent)
    , m_toStandardError(toStandardError)
{ }

void HeadlessView::appendLogText(const QString& text)
{
    keep(text, m_toStandardError);
}

void HeadlessView::preload(const QString& earlier)
{
    keep(earlier, false);
}

void HeadlessView::keep(const QString& text, bool toStandardError)
{
    QString plain = text;
    plain.remove(u'\r');
    const QStringList lines = plain.split(u'\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        m_lines.push_back({ m_next++, line });
        // Numbers keep rising after the oldest line drops, so the last number a page has seen
        // stays valid.
        if (m_lines.size() > KeptLines)
            m_lines.pop_front();
        if (toStandardError) {
            const QByteArray bytes = line.toUtf8() + '\n';
            std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
            std::fflush(stderr);
        }
    }
}

void HeadlessView::ShowPlanToday(const QString&, int)
{
    // The page reads the counts from the store, which holds them already.
}

void HeadlessView::showMessage(const QString& text)
{
    const QString line = QStringLiteral("提示：") + text;
    // With no message log set, the message is dropped.
    if (m_messageLog)
        m_messageLog(line);
}

bool HeadlessView::askYesNo(const QString& text)
{
    showMessage(text);
    return false;
}

QList<HeadlessView::Line> HeadlessView::linesAfter(qint64 number, int limit) const
{
    QList<Line> lines;
    for (auto it = m_lines.crbegin(); it != m_lines.crend() && it->number > number && lines.size() < limit; ++it)
        lines.prepend(*it);
    return lines;
}
