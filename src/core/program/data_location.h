#pragma once

#include <QString>
#include <QStringList>

// Where a program's data folder is: data.mdb, pz.ini, cookies.txt, the browser profile
// and anything else the program keeps.
struct DataFolderPlaces
{
    // A data/ here is the portable layout (the build folder, a copied program folder).
    QString programDir;
    // The installed layout's folder: $XDG_DATA_HOME/Tavrel/<program>/data.
    QString userDataDir;
    // The empty database that the installation ships.
    QString templatePath;
};

struct DataFolderChoice
{
    // Empty when the program cannot run; error then says why, for the user.
    QString dataDir;
    QString error;
};

// The places of the running program, found from its executable, so that an unpacked
// installation works wherever its root is.
DataFolderPlaces DataFolderPlacesOf(const QString& programName);

// data/ beside the program when it exists, else the user's folder. A user's first start
// makes that folder (0700) with a copy of the template; an existing folder is used as it
// is, so a missing database there is reported by the plan store, never replaced.
DataFolderChoice ChooseDataFolder(const DataFolderPlaces& places);

// The folder ChooseDataFolder would choose when it exists already; empty when there is none.
// Makes nothing.
QString ExistingDataFolder(const DataFolderPlaces& places);
