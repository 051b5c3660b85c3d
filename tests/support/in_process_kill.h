#pragma once

// A program killed inside the test's process, as a killed process is: none of its code
// runs after the kill. Every QObject made between begin() and kill() and still alive is
// the program's (the test makes what it needs before begin()); from kill() on no event
// reaches any of them (timers, socket notifiers, queued calls, posted events, whether
// their owner holds them as children or as members) and their signals go nowhere. Their
// memory is left where it lies; its connections are ended, as the kernel ends them.
//
// Qt tells of every QObject's making and end through its hook table (the one object
// inspectors use), so objects that no tree reaches are found too.
#include <QCoreApplication>
#include <QEvent>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QSocketNotifier>

#include <sys/socket.h>

extern Q_CORE_EXPORT quintptr qtHookData[];

class InProcessKill final : public QObject
{
public:
    InProcessKill()
    {
        s_self = this;
        m_previousAdd = qtHookData[AddQObjectHook];
        m_previousRemove = qtHookData[RemoveQObjectHook];
        qtHookData[AddQObjectHook] = reinterpret_cast<quintptr>(&added);
        qtHookData[RemoveQObjectHook] = reinterpret_cast<quintptr>(&removed);
    }
    ~InProcessKill() override
    {
        qtHookData[AddQObjectHook] = m_previousAdd;
        qtHookData[RemoveQObjectHook] = m_previousRemove;
        if (m_filtering)
            QCoreApplication::instance()->removeEventFilter(this);
        s_self = nullptr;
    }

    // Objects made from now on are the program's.
    void begin()
    {
        QMutexLocker lock(&m_mutex);
        m_made.clear();
        m_watching = true;
    }
    // The program is dead: what it made and has not ended gets nothing more.
    void kill()
    {
        QSet<QObject*> dead;
        {
            QMutexLocker lock(&m_mutex);
            m_watching = false;
            dead = m_made;
            m_made.clear();
        }
        for (QObject* object : std::as_const(dead)) {
            object->blockSignals(true);
            QCoreApplication::removePostedEvents(object);
            // The kernel ends a dead process's connections: the other side sees them
            // closed. (Shut down, not closed: the leaked objects keep their numbers.)
            // A notifier switched off may stand for a socket closed long ago, whose number
            // is someone else's now.
            auto* notifier = qobject_cast<QSocketNotifier*>(object);
            if (notifier && notifier->isEnabled()) {
                sockaddr_storage address {};
                socklen_t length = sizeof address;
                const int fd = int(notifier->socket());
                if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0
                    && (address.ss_family == AF_INET || address.ss_family == AF_INET6)) {
                    ::shutdown(fd, SHUT_RDWR);
                }
            }
        }
        m_dead.unite(dead);
        if (!m_filtering) {
            m_filtering = true;
            QCoreApplication::instance()->installEventFilter(this);
        }
    }
    qsizetype deadObjects() const
    {
        return m_dead.size();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        Q_UNUSED(event);
        return m_dead.contains(watched);
    }

private:
    // The indices of Qt's hook table (QHooks).
    static constexpr int AddQObjectHook = 3;
    static constexpr int RemoveQObjectHook = 4;
    using Hook = void (*)(QObject*);

    static void added(QObject* object)
    {
        if (InProcessKill* self = s_self) {
            {
                QMutexLocker lock(&self->m_mutex);
                if (self->m_watching)
                    self->m_made.insert(object);
            }
            if (self->m_previousAdd)
                reinterpret_cast<Hook>(self->m_previousAdd)(object);
        }
    }
    static void removed(QObject* object)
    {
        if (InProcessKill* self = s_self) {
            {
                QMutexLocker lock(&self->m_mutex);
                self->m_made.remove(object);
            }
            if (self->m_previousRemove)
                reinterpret_cast<Hook>(self->m_previousRemove)(object);
        }
    }

    static inline InProcessKill* s_self = nullptr;
    QMutex m_mutex;
    bool m_watching = false;
    QSet<QObject*> m_made;
    QSet<QObject*> m_dead;
    bool m_filtering = false;
    quintptr m_previousAdd = 0;
    quintptr m_previousRemove = 0;
};
