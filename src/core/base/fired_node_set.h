#pragma once

#include <QSet>
#include <QString>

// The served time nodes (FiredNodeLog): one key per node served, made of the day
// text, the plan name and the node. Kept as a set so a lookup stays cheap all day. The
// day before stays beside the current one: a clock set back across midnight (a time
// sync, a machine resumed) finds the nodes it served and serves none of them twice.
// Older days can never match again and are dropped.
class FiredNodeSet
{
public:
    bool contains(const QString& key) const;
    // dayText is the key's day prefix; a day other than the current one starts afresh.
    void add(const QString& dayText, const QString& key);
    // The log as text: each key preceded by CR LF.
    QString text() const;
    // Keys of the current day and the one before.
    qsizetype size() const;

private:
    struct Day
    {
        QString text;
        QSet<QString> keys;
        QStringList order;
    };
    Day m_current;
    Day m_previous;
};
