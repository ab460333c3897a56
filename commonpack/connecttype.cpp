/*
 * Builds database connections from the section of the settings file that DbServerType names, with
 * host, user, password, database and port unscrambled on load. GetConnect opens a fresh connection
 * on each call, while Conn stores one in connect for the _Conn methods. runOnNewCursor wraps every
 * statement in open, cursor, run, commit or rollback, close and error logging. LongConnection
 * decides whether the _Auto methods use the stored connection or a fresh one. Connections
 * registered through beginScopeWork keep their transaction open across reads until endScopeWork.
 */
#include "commonpack/connecttype.h"

#include "commonpack/config.h"
#include "commonpack/guf_def.h"

#include <stdexcept>

namespace {

const QString kMsSql = QStringLiteral("MsSqlServer");
const QString kMySql = QStringLiteral("MySql");

[[noreturn]] void fail(const QString &text)
{
    throw std::runtime_error(text.toStdString());
}

QString unscramble(const QVariant &value)
{
    // A missing or null value gives an empty text; anything else is passed through guf_decode with
    // false.
    if (!value.isValid() || value.isNull())
        return QString();
    return guf_function::guf_decode(value.toString(), false);
}


// A failure raised again as a DbError: its text, code and kind kept.
DbError asDbError(const std::exception &e)
{
    // An existing DbError is copied with its text, code and kind. Any other exception becomes a
    // DbError carrying dbErrorText.
    if (const auto *db = dynamic_cast<const DbError *>(&e))
        return *db;
    return DbError(dbErrorText(e));
}

// Closes a cursor or a connection, if there is one, ignoring a failure.
template <typename T>
void closeQuietly(const std::shared_ptr<T> &handle)
{
    if (!handle)
        return;
    try {
        handle->close();
    } catch (...) {
    }
}

void rollbackQuietly(const std::shared_ptr<DbConnection> &conn)
{
    if (!conn)
        return;
    try {
        conn->rollback();
    } catch (...) {
    }
}

void checkValues(const QString &db, const QString &user, const QString &host, const QString &noHostText)
{
    // The values are checked in order: database, user, host. The first empty one decides the
    // message.
    if (db.isEmpty())
        fail(QStringLiteral("没有目标数据库"));
    if (user.isEmpty())
        fail(QStringLiteral("数据库没有设置用户名"));
    if (host.isEmpty())
        fail(noHostText);
}

} // namespace

// Reads the settings file, so everything get_config throws reaches the caller.
MSSQL::MSSQL() : MSSQL(get_config()) {}

MSSQL::MSSQL(const QVariantMap &config)
{
    LongConnection = config.value(QStringLiteral("LongConnection"), false).toBool();
    // A missing LoginGcdID gives "00001" and a null one gives a null QVariant. Any other value is
    // kept as text, so an integer 5 in the file becomes "5".
    if (config.contains(QStringLiteral("LoginGcdID"))) {
        const QVariant gcd = config.value(QStringLiteral("LoginGcdID"));
        CurrentGcdID = gcd.isNull() ? QVariant() : QVariant(gcd.toString());
    } else {
        CurrentGcdID = QStringLiteral("00001");
    }
    // Without multi-database support the type is always MsSqlServer, whatever the file says.
    DatabaseType = guf_function::APP_SUPPORT_MUTIDB()
                       ? config.value(QStringLiteral("DbServerType"), kMsSql).toString()
                       : kMsSql;
    if (DatabaseType != kMsSql && DatabaseType != kMySql)
        return;   // nothing to read: opening fails at its first check

    const QVariant sectionValue = config.value(DatabaseType);
    // The section must be a map containing all four keys, though a key may be null, which
    // unscrambles to an empty text. dbPort and DbServerVersion may be missing.
    if (!sectionValue.isValid() || sectionValue.metaType().id() != QMetaType::QVariantMap)
        fail(QStringLiteral("配置文件缺少设置项：%1").arg(DatabaseType));
    const QVariantMap section = sectionValue.toMap();
    for (const char *key : {"dbHost", "dbUser", "dbPwd", "dbName"}) {
        if (!section.contains(QLatin1String(key)))
            fail(QStringLiteral("配置文件缺少设置项：%1.%2").arg(DatabaseType, QLatin1String(key)));
    }
    const QString defaultVersion = DatabaseType == kMsSql ? QStringLiteral("兼容版本") : QStringLiteral("8.0及以上版本");
    const QVariant version = section.value(QStringLiteral("DbServerVersion"));
    DatabaseVersion = version.isNull() ? defaultVersion : version.toString();
    host = unscramble(section.value(QStringLiteral("dbHost")));
    user = unscramble(section.value(QStringLiteral("dbUser")));
    pwd = unscramble(section.value(QStringLiteral("dbPwd")));
    db = unscramble(section.value(QStringLiteral("dbName")));

    // The port starts at the type's default and changes only when the unscrambled, trimmed text
    // parses as an int. " 3307 " gives 3307, while an empty or missing value keeps 3306 for MySql.
    port = DatabaseType == kMsSql ? 1433 : 3306;
    bool ok = false;
    const int p = unscramble(section.value(QStringLiteral("dbPort"))).trimmed().toInt(&ok);
    if (ok)
        port = p;
}

DbConnectParams MSSQL::params() const
{
    DbConnectParams p;
    p.type = DatabaseType;
    p.host = host;
    p.port = QString::number(port);
    p.user = user;
    p.password = pwd;
    p.database = db;
    p.lockWaitSeconds = lockWaitSeconds;
    return p;
}

// Uses only the values passed in, not the members, and any type other than "MySql" is treated as
// MsSqlServer. It either returns true or throws. When cursor() throws, the connection is closed
// and the original exception is raised again.
bool MSSQL::TestConnect(const QString &host_t, const QString &user_t, const QString &pwd_t, const QString &db_t,
                        const QString &port_t, const QString &db_type_t)
{
    checkValues(db_t, user_t, host_t, QStringLiteral("没有设置服务器"));
    DbConnectParams p;
    p.type = db_type_t == kMySql ? kMySql : kMsSql;
    p.host = host_t;
    p.port = port_t;
    p.user = user_t;
    p.password = pwd_t;
    p.database = db_t;
    std::shared_ptr<DbConnection> conn = dbOpen(p);
    if (!conn)
        fail(QStringLiteral("数据库访问失败"));
    std::shared_ptr<DbCursor> cur;
    try {
        cur = conn->cursor();
    } catch (...) {
        closeQuietly(conn);
        throw;
    }
    if (!cur) {
        closeQuietly(conn);
        fail(QStringLiteral("数据库访问失败"));
    }
    cur->close();
    conn->close();
    return true;
}

// Each call opens a new connection; closing it is left to the caller.
std::shared_ptr<DbConnection> MSSQL::GetConnect()
{
    checkValues(db, user, host, QStringLiteral("没有设置主机名"));
    if (DatabaseType != kMsSql && DatabaseType != kMySql)
        fail(QStringLiteral("数据库类型不支持"));
    std::shared_ptr<DbConnection> conn = dbOpen(params());
    if (!conn)
        fail(QStringLiteral("数据库访问失败"));
    return conn;
}

std::shared_ptr<DbConnection> MSSQL::Conn()
{
    // Replaces the stored connection that the _Conn methods use.
    connect = GetConnect();
    return connect;
}

namespace {

// Runs body(connection, cursor) on a new cursor of the connection that open()
// gives, as the statement families do: a failure to open or to run is logged
// with its line and raised as a DbError with the driver's text; a failure to
// run rolls the connection back. The cursor is always closed, the connection
// too when closeConnection is set (a connection of the statement's own).
template <typename Result, typename Open, typename Body>
Result runOnNewCursor(Open open, bool closeConnection, const QString &openFailLine, const QString &runFailLine,
                      Body body, bool rollbackOnFailure = true)
{
    std::shared_ptr<DbConnection> conn;
    std::shared_ptr<DbCursor> cur;
    try {
        // If open throws, conn stays null, and closeQuietly does nothing with it. If cursor()
        // throws, the connection is closed only when this statement owns it.
        conn = open();
        cur = conn->cursor();
    } catch (const std::exception &e) {
        guf_function::logErr(openFailLine.arg(dbErrorText(e)));
        if (closeConnection)
            closeQuietly(conn);
        throw asDbError(e);
    }
    const auto release = [&] {
        closeQuietly(cur);
        if (closeConnection)
            closeQuietly(conn);
    };
    try {
        // On success the cursor is closed before the result is returned. On failure the rollback,
        // when enabled, comes before release, so it runs while the connection is still open.
        Result result = body(*conn, *cur);
        release();
        return result;
    } catch (const std::exception &e) {
        guf_function::logErr(runFailLine.arg(dbErrorText(e)));
        if (rollbackOnFailure)
            rollbackQuietly(conn);
        release();
        throw asDbError(e);
    }
}

// Commits after each single statement.
bool executeAndCommit(DbConnection &conn, DbCursor &cur, const QString &sql, const QVariantList &values)
{
    cur.execute(sql, values);
    conn.commit();
    return true;
}

DbRows executeAndFetch(DbCursor &cur, const QString &sql, const QVariantList &values)
{
    cur.execute(sql, values);
    return cur.fetchall();
}

} // namespace

std::shared_ptr<DbConnection> MSSQL::storedConnection() const
{
    // Thrown when Conn has not been called. Inside runOnNewCursor this counts as an open failure
    // and is logged as one.
    if (!connect)
        throw DbError(QStringLiteral("没有打开的数据库连接"));
    return connect;
}

bool MSSQL::ExecSql(const QString &sql, const QVariantList &values)
{
    const QString line = QStringLiteral("ExecSql执行时发生了一个错误: %1");
    // Uses a connection of its own for each call, closed afterwards. The same line is logged for
    // both open and run failures.
    return runOnNewCursor<bool>([this] { return GetConnect(); }, true, line, line,
                                [&](DbConnection &c, DbCursor &cur) { return executeAndCommit(c, cur, sql, values); });
}

DbRows MSSQL::ExecQuery(const QString &sql, const QVariantList &values)
{
    const QString line = QStringLiteral("ExecQuery执行时发生了一个错误: %1");
    return runOnNewCursor<DbRows>([this] { return GetConnect(); }, true, line, line,
                                  [&](DbConnection &, DbCursor &cur) { return executeAndFetch(cur, sql, values); });
}

bool MSSQL::ExecSql_Conn(const QString &sql, const QVariantList &values)
{
    // The stored connection stays open afterwards; only the cursor is closed.
    return runOnNewCursor<bool>([this] { return storedConnection(); }, false,
                                QStringLiteral("ExecSql_Conn执行生成新游标时发生了一个错误: %1"),
                                QStringLiteral("ExecSql_Conn发生了一个错误: %1"),
                                [&](DbConnection &c, DbCursor &cur) { return executeAndCommit(c, cur, sql, values); });
}

DbRows MSSQL::ExecQuery_Conn(const QString &sql, const QVariantList &values)
{
    // The read ends its transaction, unless it runs inside a scope's work.
    const bool inScopeWork = scopeWorkOpen(connect.get());
    return runOnNewCursor<DbRows>(
        [this] { return storedConnection(); }, false, QStringLiteral("ExecQuery_Conn执行生成新游标时发生了一个错误: %1"),
        QStringLiteral("ExecQuery_Conn发生了一个错误: %1"),
        [&](DbConnection &c, DbCursor &cur) {
            DbRows rows = executeAndFetch(cur, sql, values);
            if (!inScopeWork)
                c.rollback();
            return rows;
        },
        !inScopeWork);
}

void MSSQL::endRead(DbConnection &conn)
{
    if (!scopeWorkOpen(&conn))
        conn.rollback();
}

void MSSQL::beginScopeWork(const DbConnection *conn)
{
    // A null connection is ignored. The same connection may be added more than once, and because
    // endScopeWork removes one entry per call, the work stays open until every begin has its end.
    if (conn)
        m_scopeWork.append(conn);
}

void MSSQL::endScopeWork(const DbConnection *conn)
{
    m_scopeWork.removeOne(conn);
}

bool MSSQL::scopeWorkOpen(const DbConnection *conn) const
{
    return conn && m_scopeWork.contains(conn);
}

bool MSSQL::ExecNonQuery_Auto(const QString &sql, const QVariantList &values)
{
    return LongConnection ? ExecSql_Conn(sql, values) : ExecSql(sql, values);
}

qint64 MSSQL::ExecNonQuery_AutoRows(const QString &sql, const QVariantList &values)
{
    // The row count is read before the commit.
    const auto body = [&](DbConnection &c, DbCursor &cur) {
        cur.execute(sql, values);
        const qint64 rows = cur.rowcount();
        c.commit();
        return rows;
    };
    // Logs under the same lines as ExecSql_Conn and ExecSql.
    if (LongConnection)
        return runOnNewCursor<qint64>([this] { return storedConnection(); }, false,
                                      QStringLiteral("ExecSql_Conn执行生成新游标时发生了一个错误: %1"),
                                      QStringLiteral("ExecSql_Conn发生了一个错误: %1"), body);
    const QString line = QStringLiteral("ExecSql执行时发生了一个错误: %1");
    return runOnNewCursor<qint64>([this] { return GetConnect(); }, true, line, line, body);
}

DbRows MSSQL::ExecQuery_Auto(const QString &sql, const QVariantList &values)
{
    return LongConnection ? ExecQuery_Conn(sql, values) : ExecQuery(sql, values);
}

bool MSSQL::ExecNonQuery_ForCursor(DbCursor *db_Cursor, const QString &sql, const QVariantList &values)
{
    // Runs on the caller's cursor, with no commit, rollback or close. A null cursor gives false
    // here and empty rows below, without throwing.
    if (!db_Cursor)
        return false;
    try {
        db_Cursor->execute(sql, values);
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("ExecNonQuery_ForCursor发生了一个错误: %1").arg(dbErrorText(e)));
        throw asDbError(e);
    }
    return true;
}

DbRows MSSQL::ExecQuery_ForCursor(DbCursor *db_Cursor, const QString &sql, const QVariantList &values)
{
    if (!db_Cursor)
        return {};
    try {
        db_Cursor->execute(sql, values);
        return db_Cursor->fetchall();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("ExecQuery_ForCursor发生了一个错误: %1").arg(dbErrorText(e)));
        throw asDbError(e);
    }
}
