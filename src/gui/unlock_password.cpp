/*
 * Turns the lock password into a stored string of the form scheme$iterations$salt$hash using
 * PBKDF2 with SHA-256, checks a typed entry against such a string, and reads or writes that string
 * under one section and key of a SettingsFile. The parse helper is the one test of that form:
 * IsUnlockPasswordHash and UnlockPasswordMatches both go through it, and a stored value it rejects
 * is compared as the plain password.
 */
#include "gui/unlock_password.h"

#include "core/base/text_helpers.h"
#include "core/store/settings_file.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>
#include <cstring>

namespace {

const QString Scheme = QStringLiteral("pbkdf2-sha256");
constexpr int SaltBytes = 16;
constexpr int HashBytes = 32;
// A hand-edited count must not freeze the unlock button.
constexpr int MaxIterations = 10000000;

// Fields of a stored value as parse fills them; after a false return they may be only partly set.
struct ParsedHash
{
    int iterations = 0;
    QByteArray salt;
    QByteArray hash;
};

// Accepts exactly four '$'-separated parts: the scheme first, an iteration count from 1 to
// MaxIterations, a non-empty base64 salt of any length, and a base64 hash of exactly HashBytes
// bytes.
bool parse(const QString& stored, ParsedHash& out)
{
    const QStringList parts = stored.split(u'$');
    if (parts.size() != 4 || parts.at(0) != Scheme)
        return false;
    bool ok = false;
    out.iterations = parts.at(1).toInt(&ok);
    if (!ok || out.iterations < 1 || out.iterations > MaxIterations)
        return false;
    const auto decode = [](const QString& text, QByteArray& bytes) {
        auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        bytes = *result;
        return result.decodingStatus == QByteArray::Base64DecodingStatus::Ok && !bytes.isEmpty();
    };
    return decode(parts.at(2), out.salt) && decode(parts.at(3), out.hash) && out.hash.size() == HashBytes;
}

QByteArray derive(const QString& password, const QByteArray& salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(
        QCryptographicHash::Sha256, password.toUtf8(), salt, iterations, HashBytes);
}

} // namespace

QString UnlockPasswordSection()
{
    return QStringLiteral("界面");
}

QString UnlockPasswordKey()
{
    return QStringLiteral("锁定密码");
}

QString HashUnlockPassword(const QString& password, int iterations)
{
    QByteArray salt(SaltBytes, '\0');
    // Four 32-bit draws of four bytes each fill the 16 salt bytes exactly, with no partial copy at
    // the end.
    for (int i = 0; i < SaltBytes; i += 4) {
        const quint32 random = QRandomGenerator::system()->generate();
        std::memcpy(salt.data() + i, &random, sizeof random);
    }
    const QByteArray hash = derive(password, salt, iterations);
    return Scheme + u'$' + QString::number(iterations) + u'$' + QString::fromLatin1(salt.toBase64()) + u'$'
        + QString::fromLatin1(hash.toBase64());
}

bool IsUnlockPasswordHash(const QString& stored)
{
    ParsedHash parsed;
    return parse(stored, parsed);
}

bool UnlockPasswordMatches(const QString& stored, const QString& entry)
{
    const QString typed = TrimSpaces(entry);
    // An empty stored value lets through only an entry that trims to empty.
    if (stored.isEmpty())
        return typed.isEmpty();
    ParsedHash parsed;
    // Typed into pz.ini by hand: the value is the password itself.
    if (!parse(stored, parsed))
        return EqualInConstantTime(typed.toUtf8(), TrimSpaces(stored).toUtf8());
    // The entry is derived with the stored salt and count, so values hashed with another iteration
    // count keep matching.
    return EqualInConstantTime(derive(typed, parsed.salt, parsed.iterations), parsed.hash);
}

QString ReadUnlockPassword(const SettingsFile& settings)
{
    return settings.ReadSetting(UnlockPasswordSection(), UnlockPasswordKey());
}

bool WriteUnlockPassword(SettingsFile& settings, const QString& stored)
{
    return settings.WriteSetting(UnlockPasswordSection(), UnlockPasswordKey(), stored);
}
