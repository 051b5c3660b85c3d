#pragma once

#include <QByteArray>
#include <QString>

class SettingsFile;

// The web password as the settings file holds it at the moment it is asked for.
struct StoredPassword
{
    enum class State {
        None,
        Set,
        Unreadable, // the file is there but could not be read (locked, no descriptors left)
    };
    State state = State::None;
    QByteArray hash;
};

// The web page's password: kept in pz.ini only as a salted slow hash (Argon2id), never
// in clear. Hashing takes a noticeable fraction of a second on purpose.
namespace WebPassword {

inline const QString Section = QStringLiteral("网页");
inline const QString HashKey = QStringLiteral("密码散列");
constexpr int MinLength = 8;
constexpr int MaxLength = 128;

// An empty text when the password is refused (too short or too long) or hashing failed.
QByteArray hash(const QString& password);
bool verify(const QByteArray& storedHash, const QString& password);

// The hash kept in the data folder's pz.ini; empty when none is set.
QByteArray read(SettingsFile& settings);
// The same, telling a file that cannot be read from one without a password.
StoredPassword stored(SettingsFile& settings);
// False when pz.ini refused the write.
bool write(SettingsFile& settings, const QByteArray& storedHash);

} // namespace WebPassword
