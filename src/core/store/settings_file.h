#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <optional>

class FileIo;

// data/pz.ini: a private-profile file in GBK with CR LF lines; one that a text editor
// saved in UTF-8 or with other line ends reads too, and is written back in GBK with CR LF.
// Section and key names match without regard to case; a missing file, section or key
// reads empty. Each read or write is whole and serialized by one process-wide lock.
class SettingsFile
{
public:
    // io: the platform's file calls unless a test gives others.
    explicit SettingsFile(const QString& path, FileIo* io = nullptr);
    QString ReadSetting(const QString& section, const QString& key) const;
    // The same, but nothing when the file is there and cannot be read (a missing file,
    // section or key reads empty): for a setting whose absence would open something.
    std::optional<QString> TryReadSetting(const QString& section, const QString& key) const;
    // Creates file, section or key as needed. False when the file could not be written:
    // the file is then left exactly as it was.
    bool WriteSetting(const QString& section, const QString& key, const QString& value);
    QString path() const
    {
        return m_path;
    }
    // Called (outside the file lock, on the writing thread) when a write fails, and
    // again only after a later write has succeeded: a full disk is told once, not at
    // every key typed.
    void setWriteFailureHandler(std::function<void()> handler);

private:
    bool writeLocked(const QString& section, const QString& key, const QByteArray& valueBytes);

    QString m_path;
    FileIo& m_io;
    std::function<void()> m_onWriteFailure;
    std::atomic<bool> m_failing { false };
};
