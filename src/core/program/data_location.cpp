/*
 * Works out where a program's data folder can be, from the executable's folder and the user's
 * generic data location, then picks one. A data/ folder beside the program wins, then an existing
 * user folder. Otherwise the user folder is made: the template database is copied into a private
 * staging folder beside the target, and that folder is renamed into place. ExistingDataFolder
 * makes the same choice but creates nothing.
 */
#include "core/program/data_location.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// Owner-only read, write and search (0700), given to every folder made here and to the staging
// folder.
constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// Like mkpath, but every folder it makes is private to the user.
bool makePrivatePath(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return true;
    // A file standing where a folder should be ends the walk with failure.
    if (info.exists())
        return false;
    const QString parent = info.absolutePath();
    // At the filesystem root the parent path equals the path itself, which stops the recursion.
    if (parent != info.absoluteFilePath() && !makePrivatePath(parent))
        return false;
    // Another process may make the folder between the check and mkdir; it then still counts as
    // made.
    return QDir().mkdir(path, kOwnerOnly) || QFileInfo(path).isDir();
}

QString cannotCreate(const QString& dir)
{
    return QStringLiteral("无法创建数据文件夹 %1，请检查这个位置是否可写。").arg(QDir::toNativeSeparators(dir));
}

} // namespace

DataFolderPlaces DataFolderPlacesOf(const QString& programName)
{
    const QString programDir = QCoreApplication::applicationDirPath();
    const QString userRoot = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // For programName "x", the user folder is the generic data location followed by
    // "/Tavrel/x/data".
    return { programDir, userRoot + QStringLiteral("/Tavrel/") + programName + QStringLiteral("/data"),
        QDir::cleanPath(programDir + QStringLiteral("/") + QStringLiteral(TAVREL_TEMPLATE_FROM_PROGRAM)) };
}

QString ExistingDataFolder(const DataFolderPlaces& places)
{
    const QString portable = places.programDir + QStringLiteral("/data");
    if (QFileInfo(portable).isDir())
        return portable;
    const QString user = QDir::cleanPath(places.userDataDir);
    return QFileInfo(user).isDir() ? user : QString();
}

DataFolderChoice ChooseDataFolder(const DataFolderPlaces& places)
{
    const QString portable = places.programDir + QStringLiteral("/data");
    if (QFileInfo(portable).isDir())
        return { portable, {} };
    const QString target = QDir::cleanPath(places.userDataDir);
    if (QFileInfo::exists(target))
        return { target, {} };
    if (!QFileInfo(places.templatePath).isFile())
        return { {},
            QStringLiteral("安装不完整：找不到空数据库 %1，请重新安装 Tavrel。")
                .arg(QDir::toNativeSeparators(places.templatePath)) };

    // Filled beside its final place and renamed into it, so that an interrupted first
    // start leaves no data folder without its database.
    const QString parent = QFileInfo(target).absolutePath();
    if (!makePrivatePath(parent))
        return { {}, cannotCreate(target) };
    // Staging sits in the target's own parent, so the later rename stays within one folder. The
    // QTemporaryDir removes it on every early return below.
    QTemporaryDir staging(parent + QStringLiteral("/.data-XXXXXX"));
    if (!staging.isValid())
        return { {}, cannotCreate(target) };
    const QString database = staging.path() + QStringLiteral("/data.mdb");
    if (!QFile::copy(places.templatePath, database)
        || !QFile::setPermissions(database, QFile::ReadOwner | QFile::WriteOwner)
        || !QFile::setPermissions(staging.path(), kOwnerOnly))
        return { {}, cannotCreate(target) };
    if (!QDir().rename(staging.path(), target)) {
        // Another copy of the program may have made it at the same moment.
        if (QFileInfo(target).isDir())
            return { target, {} };
        return { {}, cannotCreate(target) };
    }
    // The folder now lives at the target, so nothing is removed when staging goes out of scope.
    staging.setAutoRemove(false);
    return { target, {} };
}
