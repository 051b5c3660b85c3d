#pragma once

// A FIFO in place of a file, watched from another thread. Opening a FIFO for reading
// blocks until a writer comes; the watch plays that writer at once and notes it, so code
// that wrongly opens the FIFO makes its test fail instead of hang.
#include <QFile>
#include <QString>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

class FifoWatch
{
public:
    explicit FifoWatch(const QString& path)
        : m_path(QFile::encodeName(path))
    {
        m_created = ::mkfifo(m_path.constData(), 0600) == 0;
        if (m_created)
            m_thread = std::thread([this] { watch(); });
    }
    ~FifoWatch()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    FifoWatch(const FifoWatch&) = delete;
    FifoWatch& operator=(const FifoWatch&) = delete;

    bool created() const
    {
        return m_created;
    }
    // Someone opened the FIFO for reading.
    bool readerSeen() const
    {
        return m_readerSeen;
    }
    // Still a FIFO: nobody replaced it with a file.
    bool stillFifo() const
    {
        struct stat info = {};
        return ::lstat(m_path.constData(), &info) == 0 && S_ISFIFO(info.st_mode);
    }

private:
    void watch()
    {
        while (!m_stop) {
            // Without a reader this fails at once (ENXIO); with one it lets the reader go.
            const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                m_readerSeen = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    QByteArray m_path;
    bool m_created = false;
    std::atomic<bool> m_stop { false };
    std::atomic<bool> m_readerSeen { false };
    std::thread m_thread;
};
