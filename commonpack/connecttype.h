#pragma once
// MSSQL: the database access object for SQL Server and MySQL alike, built from
// the settings file, with its four statement families.
#include "commonpack/dbclient.h"

#include <QList>
#include <QString>
#include <QVariantMap>
#include <memory>

class MSSQL {
public:
    MSSQL();                                   // reads the settings file
    explicit MSSQL(const QVariantMap &config); // from a settings document

    bool LongConnection = false;
    QVariant CurrentGcdID;                     // text, or null when saved from an empty list
    QString DatabaseType;
    QString DatabaseVersion;
    QString host;
    QString user;
    QString pwd;
    QString db;
    int port = 0;
    // The row lock wait of this object's sessions (kLockWaitSeconds; the
    // creation and the upgrade of a database wait longer).
    int lockWaitSeconds = kLockWaitSeconds;
    std::shared_ptr<DbConnection> connect;

    static bool TestConnect(const QString &host_t, const QString &user_t, const QString &pwd_t,
                            const QString &db_t, const QString &port_t,
                            const QString &db_type_t = QStringLiteral("MsSqlServer"));
    std::shared_ptr<DbConnection> Conn();
    std::shared_ptr<DbConnection> GetConnect();

    bool ExecSql(const QString &sql, const QVariantList &values = {});
    DbRows ExecQuery(const QString &sql, const QVariantList &values = {});
    bool ExecSql_Conn(const QString &sql, const QVariantList &values = {});
    DbRows ExecQuery_Conn(const QString &sql, const QVariantList &values = {});
    bool ExecNonQuery_Auto(const QString &sql, const QVariantList &values = {});
    // As ExecNonQuery_Auto, but answers the number of rows the statement
    // matched, for a write that must change exactly one row.
    qint64 ExecNonQuery_AutoRows(const QString &sql, const QVariantList &values = {});
    DbRows ExecQuery_Auto(const QString &sql, const QVariantList &values = {});
    bool ExecNonQuery_ForCursor(DbCursor *db_Cursor, const QString &sql, const QVariantList &values = {});
    DbRows ExecQuery_ForCursor(DbCursor *db_Cursor, const QString &sql, const QVariantList &values = {});

    // A read on its own ends its transaction once its rows are in, so that
    // nothing is held while the clerk works: on MySQL a transaction that has
    // read a table keeps a lock on the table's definition, which another
    // desk's ALTER TABLE (and the schema upgrade) waits for. It ends it with a
    // rollback, as a read on a connection of its own ends by closing it.
    // Work of the transaction pattern is the one exception: while a
    // TransactionScope has work open on a connection, a read there neither
    // commits nor rolls back (also when it fails); the scope's own commit or
    // rollback ends that transaction. ExecQuery_Conn (and so ExecQuery_Auto
    // in long-connection mode) reads this way; endRead() does it for reads
    // made on a cursor of the caller's.
    void endRead(DbConnection &conn);
    // TransactionScope marks the connection its work is open on, from its
    // first step to its commit or rollback.
    void beginScopeWork(const DbConnection *conn);
    void endScopeWork(const DbConnection *conn);
    bool scopeWorkOpen(const DbConnection *conn) const;

    bool isMySql() const { return DatabaseType == QLatin1String("MySql"); }

    // What GetConnect() opens its connections with.
    DbConnectParams params() const;

private:
    std::shared_ptr<DbConnection> storedConnection() const;

    QList<const DbConnection *> m_scopeWork;   // once per open scope
};
