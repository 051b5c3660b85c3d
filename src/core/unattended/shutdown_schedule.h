#pragma once

#include <QDateTime>
#include <QObject>

// "定时关机" and its moment: what the main window's check box and date box edit and
// show, and what the power-off and its warnings read at every tick.
class ShutdownSchedule final : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    bool isArmed() const
    {
        return m_armed;
    }
    QDateTime moment() const
    {
        return m_moment;
    }
    void setArmed(bool armed)
    {
        if (armed == m_armed)
            return;
        m_armed = armed;
        emit armedChanged(armed);
    }
    void setMoment(const QDateTime& moment)
    {
        if (moment == m_moment)
            return;
        m_moment = moment;
        emit momentChanged(moment);
    }

signals:
    void armedChanged(bool armed);
    void momentChanged(const QDateTime& moment);

private:
    bool m_armed = false;
    QDateTime m_moment;
};
