#pragma once

// Makes data.mdb refuse the store's writes the ways a bad day does, and ends it again.
#include <QMetaType>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

// Ways a file stops taking writes, and how a test brings them about and ends them.
enum class Refusal {
    ReadOnly, // the file cannot be written (query_only on the store's connection)
    Failing, // every write to the counts fails, as on a full disk
    Locked, // another program holds a write transaction
};

class StoreRefusal
{
public:
    StoreRefusal(Refusal kind, const QString& path, const QString& storeConnection)
        : m_kind(kind)
        , m_store(QSqlDatabase::database(storeConnection, false))
    {
        m_other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("refusing-other"));
        m_other.setDatabaseName(path);
        m_other.open();
        QSqlQuery q(m_other);
        switch (kind) {
        case Refusal::ReadOnly:
            QSqlQuery(m_store).exec(QStringLiteral("pragma query_only=1"));
            break;
        case Refusal::Failing:
            q.exec(
                QStringLiteral("create trigger full1 before update on num begin select raise(fail, 'disk full'); end"));
            q.exec(
                QStringLiteral("create trigger full2 before insert on num begin select raise(fail, 'disk full'); end"));
            q.exec(QStringLiteral(
                "create trigger full3 before update on data begin select raise(fail, 'disk full'); end"));
            break;
        case Refusal::Locked:
            q.exec(QStringLiteral("begin immediate"));
            q.exec(QStringLiteral("update num set num=num"));
            break;
        }
    }
    void end()
    {
        QSqlQuery q(m_other);
        switch (m_kind) {
        case Refusal::ReadOnly:
            QSqlQuery(m_store).exec(QStringLiteral("pragma query_only=0"));
            break;
        case Refusal::Failing:
            q.exec(QStringLiteral("drop trigger full1"));
            q.exec(QStringLiteral("drop trigger full2"));
            q.exec(QStringLiteral("drop trigger full3"));
            break;
        case Refusal::Locked:
            q.exec(QStringLiteral("commit"));
            break;
        }
    }
    ~StoreRefusal()
    {
        m_other.close();
        m_other = QSqlDatabase();
        m_store = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("refusing-other"));
    }

private:
    Refusal m_kind;
    QSqlDatabase m_store;
    QSqlDatabase m_other;
};

Q_DECLARE_METATYPE(Refusal)
