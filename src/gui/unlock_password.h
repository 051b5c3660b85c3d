#pragma once

#include <QString>

class SettingsFile;

// The lock password is kept in pz.ini as a salted PBKDF2 hash, never as itself:
// "pbkdf2-sha256$<iterations>$<salt, base64>$<hash, base64>".
// Deleting the key resets it; the next lock then asks for a new one.
QString UnlockPasswordSection(); // "界面"
QString UnlockPasswordKey(); // "锁定密码"

constexpr int UnlockPasswordIterations = 100000;

QString HashUnlockPassword(const QString& password, int iterations = UnlockPasswordIterations);
// True for a value HashUnlockPassword could have made.
bool IsUnlockPasswordHash(const QString& stored);
// The entry with its blanks trimmed (TrimSpaces) against the stored hash, case-sensitive.
// An empty stored value is matched by an empty entry. A value that is not a hash this
// program wrote was typed into pz.ini by hand: it is the password itself (blanks trimmed).
bool UnlockPasswordMatches(const QString& stored, const QString& entry);

QString ReadUnlockPassword(const SettingsFile& settings);
// False when pz.ini refused the write.
bool WriteUnlockPassword(SettingsFile& settings, const QString& stored);
