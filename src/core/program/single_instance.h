#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

class MessagePresenter;
class QLocalServer;

// One running program per data folder: two programs on one data.mdb would refresh every
// listing twice, each with its own record of the nodes it served. The first start holds
// a lock file in the folder (a lock left behind by a killed program is taken over) and
// listens for later starts, which ask it to show its window and then end. A lock made on
// another computer (a folder copied or restored while its program ran) is taken over too.
class SingleInstance final : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(const QString& dataDir, QObject* parent = nullptr);

    enum class Claim {
        Held, // this process holds the folder and answers later starts
        Running, // another running program holds it
        Unguarded, // no lock can be made there (a read-only folder): runs without one
    };
    Claim claim();
    // The name of the program that holds the folder (its application name), as its lock
    // file says; empty when unknown.
    QString holderName() const;
    // Asks the program that holds the folder to bring its window to the front; true when
    // it said it did within waitMs.
    bool activateRunning(int waitMs = 3000) const;
    // Asks the program that holds the folder to show or hide its window as Alt+A does;
    // true when it said it did within waitMs, false when none runs.
    bool toggleRunning(int waitMs = 3000) const;

    static QString lockFileName()
    {
        return QStringLiteral("tavrel.lock");
    }

signals:
    // A later start asked for the window.
    void activationRequested();
    // "--toggle-window" asked for Alt+A's show or hide.
    void toggleRequested();

private:
    bool heldOnAnotherMachine() const;
    bool ask(const QByteArray& request, const QByteArray& answer, int waitMs) const;

    QString m_dataDir;
    QString m_serverName;
    QLockFile m_lock;
    QLocalServer* m_server = nullptr;
};

// The command-line switch that shows or hides the running program's window as Alt+A does:
// for the desktop's own keyboard shortcut where no program can hold Alt+A (Wayland).
inline QString ToggleWindowSwitch()
{
    return QStringLiteral("--toggle-window");
}

// The application name of the program with no screen, which holds a data folder as the
// desktop program does.
inline QString HeadlessProgramName()
{
    return QStringLiteral("tavrel-headless");
}

// The command that does it for this program, as a desktop's shortcut settings take it.
QString ToggleWindowCommand();

// At start: false when another program holds the folder. That one has then been asked to
// bring its window to the front, and the user is told "Tavrel 已在运行".
bool ClaimDataFolder(SingleInstance& instance, MessagePresenter& messages);
