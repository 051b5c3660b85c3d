/*
 * Hashes and checks the web password in libsodium's Argon2id string format and keeps that text,
 * trimmed, under one key of the settings file.
 */
#include "headless/web_password.h"

#include "core/store/settings_file.h"

#include <sodium.h>

namespace WebPassword {

QByteArray hash(const QString& password)
{
    // Length is counted in UTF-16 units of the QString, before UTF-8 encoding.
    if (password.size() < MinLength || password.size() > MaxLength || sodium_init() < 0)
        return {};
    const QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, utf8.constData(), quint64(utf8.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
            crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        return {};
    // crypto_pwhash_str writes NUL-terminated text, so the QByteArray ends at that NUL.
    return QByteArray(out);
}

bool verify(const QByteArray& storedHash, const QString& password)
{
    // A stored hash of STRBYTES or more could not fit with its terminator; only a maximum password
    // length is checked here, no minimum.
    if (storedHash.isEmpty() || storedHash.size() >= crypto_pwhash_STRBYTES || password.size() > MaxLength
        || sodium_init() < 0)
        return false;
    const QByteArray utf8 = password.toUtf8();
    const QByteArray terminated = storedHash + '\0';
    return crypto_pwhash_str_verify(terminated.constData(), utf8.constData(), quint64(utf8.size())) == 0;
}

QByteArray read(SettingsFile& settings)
{
    return settings.ReadSetting(Section, HashKey).trimmed().toLatin1();
}

StoredPassword stored(SettingsFile& settings)
{
    const std::optional<QString> value = settings.TryReadSetting(Section, HashKey);
    if (!value)
        return { StoredPassword::State::Unreadable, {} };
    const QByteArray hash = value->trimmed().toLatin1();
    // A value that is present but blank reads as no password, not as unreadable.
    return { hash.isEmpty() ? StoredPassword::State::None : StoredPassword::State::Set, hash };
}

bool write(SettingsFile& settings, const QByteArray& storedHash)
{
    return settings.WriteSetting(Section, HashKey, QString::fromLatin1(storedHash));
}

} // namespace WebPassword
