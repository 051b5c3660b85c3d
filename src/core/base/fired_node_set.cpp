/*
 * Keeps the served node keys of two days. Each day has a set for cheap lookups and a list that
 * keeps the order in which the keys were added.
 */
#include "core/base/fired_node_set.h"

bool FiredNodeSet::contains(const QString& key) const
{
    return m_current.keys.contains(key) || m_previous.keys.contains(key);
}

void FiredNodeSet::add(const QString& dayText, const QString& key)
{
    if (dayText != m_current.text) {
        // Back to the day before (the clock was set back): the two change places.
        if (dayText == m_previous.text) {
            std::swap(m_current, m_previous);
        } else {
            // On a new day the current one becomes the previous, and the older previous day is
            // dropped.
            m_previous = std::move(m_current);
            m_current = Day { dayText, {}, {} };
        }
    }
    // A repeated key is ignored, so the order list holds each key once.
    if (!m_current.keys.contains(key)) {
        m_current.keys.insert(key);
        m_current.order.append(key);
    }
}

qsizetype FiredNodeSet::size() const
{
    return m_current.keys.size() + m_previous.keys.size();
}

QString FiredNodeSet::text() const
{
    QString out;
    for (const Day* day : { &m_previous, &m_current }) {
        for (const QString& key : day->order)
            out += QStringLiteral("\r\n") + key;
    }
    return out;
}
