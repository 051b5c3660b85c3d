#include "core/program/single_instance.h"

#include "core/base/message_presenter.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSysInfo>

namespace {

const QByteArray kShowRequest = QByteArrayLiteral("show\n");
const QByteArray kShownAnswer = QByteArrayLiteral("shown\n");
const QByteArray kToggleRequest = QByteArrayLiteral("toggle\n");
const QByteArray kToggledAnswer = QByteArrayLiteral("toggled\n");

// The same folder reached by another path (a link, "..") gives the same name.
QString serverNameOf(const QString& dataDir)
{
    const QFileInfo info(dataDir);
    const QString canonical = info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
    const QByteArray hash = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    return QStringLiteral("tavrel-") + QString::fromLatin1(hash);
}

} // namespace

SingleInstance::SingleInstance(const QString& dataDir, QObject* parent)
    : QObject(parent)
    , m_dataDir(dataDir)
    , m_serverName(serverNameOf(dataDir))
    , m_lock(dataDir + u'/' + lockFileName())
{
    // The lock is held for as long as the program runs; only a holder that is gone makes
    // it stale, never its age.
    m_lock.setStaleLockTime(0);
}

SingleInstance::Claim SingleInstance::claim()
{
    if (!m_lock.tryLock(0) && m_lock.error() == QLockFile::LockFailedError && heldOnAnotherMachine()) {
        // A folder copied or restored from another computer while its program ran: that
        // program cannot be running here, and the lock would otherwise never go stale.
        m_lock.removeStaleLockFile();
        m_lock.tryLock(0);
    }
    if (!m_lock.isLocked()) {
        if (m_lock.error() == QLockFile::LockFailedError)
            return Claim::Running;
        qWarning("Tavrel: no lock file can be made in %s; a second start is not refused",
            qPrintable(QDir::toNativeSeparators(m_dataDir)));
        return Claim::Unguarded;
    }
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left behind by a killed holder is ours to replace now that we hold the lock.
    QLocalServer::removeServer(m_serverName);
    if (!m_server->listen(m_serverName)) {
        // Later starts are still refused by the lock; they only cannot bring us forward.
        qWarning("Tavrel: cannot listen for later starts: %s", qPrintable(m_server->errorString()));
        return Claim::Held;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine())
                    return;
                const QByteArray request = socket->readLine();
                if (request == kShowRequest) {
                    emit activationRequested();
                    socket->write(kShownAnswer);
                    socket->flush();
                } else if (request == kToggleRequest) {
                    emit toggleRequested();
                    socket->write(kToggledAnswer);
                    socket->flush();
                }
                socket->disconnectFromServer();
            });
        }
    });
    return Claim::Held;
}

bool SingleInstance::heldOnAnotherMachine() const
{
    qint64 pid = 0;
    QString host;
    QString application;
    return m_lock.getLockInfo(&pid, &host, &application) && !host.isEmpty() && host != QSysInfo::machineHostName();
}

QString SingleInstance::holderName() const
{
    qint64 pid = 0;
    QString host;
    QString application;
    return m_lock.getLockInfo(&pid, &host, &application) ? application : QString();
}

bool SingleInstance::activateRunning(int waitMs) const
{
    return ask(kShowRequest, kShownAnswer, waitMs);
}

bool SingleInstance::toggleRunning(int waitMs) const
{
    return ask(kToggleRequest, kToggledAnswer, waitMs);
}

bool SingleInstance::ask(const QByteArray& request, const QByteArray& answer, int waitMs) const
{
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(waitMs))
        return false;
    socket.write(request);
    if (!socket.waitForBytesWritten(waitMs))
        return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(waitMs))
            return false;
    }
    return socket.readLine() == answer;
}

QString ToggleWindowCommand()
{
    const QString program = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    const QString quoted = program.contains(u' ') ? u'"' + program + u'"' : program;
    return quoted + u' ' + ToggleWindowSwitch();
}

bool ClaimDataFolder(SingleInstance& instance, MessagePresenter& messages)
{
    if (instance.claim() != SingleInstance::Claim::Running)
        return true;
    // The program with no screen has no window to bring forward: the desk is told where
    // the folder is in use, and how to end that.
    if (instance.holderName().startsWith(HeadlessProgramName())) {
        messages.showMessage(
            QStringLiteral("tavrel-headless（无界面版）正在使用同一个数据文件夹，两个程序不能同时运行。"
                           "请先停止它（systemctl --user stop tavrel-headless），再打开 Tavrel。"));
        return false;
    }
    // The running window comes forward first, so it is there when the message is closed.
    instance.activateRunning();
    messages.showMessage(QStringLiteral("Tavrel 已在运行"));
    return false;
}
