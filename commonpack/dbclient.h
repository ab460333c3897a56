#pragma once
// The thin client layer under MSSQL: connections with automatic commit off and
// cursors over MariaDB Connector/C (MySQL) and FreeTDS db-lib (SQL Server).
//
// Statements carry one %s marker per value. Values are QVariants: QString,
// whole numbers (int/qint64), Decimal, bool (sent as 1/0), QDate, QDateTime,
// QByteArray (raw bytes) and a null QVariant (NULL). A value never changes the
// structure of a statement; without values the text reaches the server as is.
//
// Rows are QVariantLists in select order, typed: QString, qint64, Decimal
// (DECIMAL/NUMERIC/MONEY columns), QDateTime (datetime), QDate (date),
// QByteArray (binary/blob), null QVariant for NULL. tinyint(1) flags read as
// qint64 1/0 on MySQL and bool on SQL Server; callers test them for truth.
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

using DbRow = QVariantList;
using DbRows = QList<DbRow>;

// A failure of the client or the server. text() is the driver's own text; a
// lost MySQL connection reads "Lost connection to MySQL ..." and a dead SQL
// Server connection "Not connected ...".
class DbError : public std::runtime_error {
public:
    enum class Kind {
        Other,
        // The statement met a lock that another session holds and gave up:
        // the session's lock wait ran out (MySQL 1205, SQL Server 1222), or
        // the server ended a deadlock by choosing this session (MySQL 1213,
        // SQL Server 1205). Nothing of the statement stays; the caller rolls
        // its transaction back, and the same work may succeed a little later.
        LockConflict,
    };
    explicit DbError(const QString &text, int nativeCode = 0, Kind kind = Kind::Other);
    QString text() const { return m_text; }
    int nativeCode() const { return m_code; }
    Kind kind() const { return m_kind; }
    bool isLockConflict() const { return m_kind == Kind::LockConflict; }

private:
    QString m_text;
    int m_code;
    Kind m_kind;
};

// The text of any failure: the driver's own text for a DbError, else what().
QString dbErrorText(const std::exception &e);
// Whether a failure is a DbError of the kind LockConflict.
bool dbLockConflict(const std::exception &e);
// Whether a failure's text tells of a connection that is gone: lost ("Lost
// connection to MySQL ..."), or a SQL Server connection that is dead ("Not
// connected ..."), also when a bound ended a call to a server that stopped
// answering. Work that was not committed is not on the server.
bool dbConnectionLost(const QString &errorText);

// How long a session waits for a lock that another session holds before the
// statement fails as a lock conflict. MySQL/MariaDB: the session's
// innodb_lock_wait_timeout (row locks) and lock_wait_timeout (the table
// locks that a table change takes and queues every later use of the table
// behind), for every statement. SQL Server: SET LOCK_TIMEOUT, for the
// statements of a transaction from its first statement that writes or locks
// on, and for every statement of bounded work (dbbound.h); a plain read
// outside those waits for a writer as long as the writer takes, as it always
// has, rather than fail. The servers' own defaults are 50 s (a year for table
// locks) and forever: a desk would stand frozen that long behind another
// desk's open transaction or a queued table change. Every session waits a
// few seconds, long enough for any other desk's action to finish.
inline constexpr int kLockWaitSeconds = 5;
// Database creation and the schema upgrade: their table changes wait for the
// transactions of every desk still working on those tables.
inline constexpr int kLongLockWaitSeconds = 60;

struct DbConnectParams {
    QString type;             // "MySql" or "MsSqlServer"
    QString host;
    QString port;             // text: converted to a whole number where the server needs one
    QString user;
    QString password;
    QString database;         // empty: connect without selecting a database
    bool multiStatements = false;  // MySQL: allow a whole script in one call
    int connectTimeoutSeconds = 15;
    // A server that stops answering frees the client after this long: the
    // statement fails as a lost connection ("Lost connection to MySQL" /
    // "Not connected"), so that the lost-connection policy takes over. Long
    // enough for the slowest list page of a large library; 0: wait forever.
    int readWriteTimeoutSeconds = 120;
    // The session's wait for a lock (see kLockWaitSeconds); at least 1.
    int lockWaitSeconds = kLockWaitSeconds;
};

class DbCursor {
public:
    virtual ~DbCursor() = default;
    virtual void execute(const QString &sql, const QVariantList &values = {}) = 0;
    virtual DbRows fetchall() = 0;
    virtual std::optional<DbRow> fetchone() = 0;
    virtual qint64 rowcount() const = 0;
    virtual QStringList description() const = 0;
    virtual void close() = 0;
    // The server of the connection the cursor runs on, whose dialect its
    // statements must speak: "MySql" or "MsSqlServer"; empty when not known
    // (a stand-in cursor of a test).
    virtual QString serverType() const { return QString(); }
};

// A connection's session on the server, by which another connection finds it
// again (dbsession.h). The id alone is not enough: the server gives it out
// again, SQL Server as soon as the session is gone, MySQL from the bottom up
// after a restart.
struct DbSessionMark {
    qint64 id = 0;
    QString loginTime;     // SQL Server: the session's login time (style 121 text); empty on MySQL
    qint64 serverStart = 0;   // MySQL: when the server started (seconds since the epoch); 0 when unknown
};

class DbConnection {
public:
    virtual ~DbConnection() = default;
    virtual std::shared_ptr<DbCursor> cursor() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual QString serverType() const = 0;   // "MySql" or "MsSqlServer"
    // Runs a script of several statements in one call (MySQL opened with
    // multiStatements; SQL Server as one batch). Returns the errors of the
    // statements that failed, in order; an empty list when all succeeded.
    virtual QStringList executeScript(const QString &script) = 0;
    // The largest byte value (a picture) that one statement on this
    // connection can store and read back. MySQL: the session's
    // max_allowed_packet, asked once per connection, less kStatementRoomBytes;
    // SQL Server: kMsSqlMaxValueBytes. Throws DbError.
    virtual qint64 maxValueBytes() = 0;
    // Ends the call that runs on this connection now (on another thread) at
    // once: the call fails as a lost connection, and so does the connection
    // from then on. Thread-safe; does nothing when no call runs or the
    // connection is closed. The bound of a piece of work (dbbound.h) uses it.
    virtual void interrupt() {}
    // The longest wait for a lock of the statements from now on, in place of
    // the session's own (DbConnectParams::lockWaitSeconds), and never more
    // than that; zero: the session's own again. MySQL/MariaDB count whole
    // seconds, rounded down so as not to wait longer than asked (0, no wait,
    // on MariaDB from 10.3 on; MySQL and older MariaDB wait at least a
    // second); SQL Server milliseconds. Applied with the next statement, in
    // the same round trip where the server allows it.
    virtual void setLockWait(std::chrono::milliseconds wait) { (void)wait; }
    // This connection's session on the server, asked once per connection.
    // MySQL: the connection id the server gave at the login (CONNECTION_ID())
    // and the server's start (dbsession::readServerStart); SQL Server: the
    // session id and its login time (dbsession::readMark). Throws DbError.
    virtual DbSessionMark sessionMark() = 0;
};

// Room kept in a MySQL packet for the statement and the row around a value.
inline constexpr qint64 kStatementRoomBytes = 64 * 1024;
// SQL Server: byte values travel as 0x.. literals in the statement text, four
// bytes on the wire per byte, so one value stays far below the server's
// batch limit (65536 network packets).
inline constexpr qint64 kMsSqlMaxValueBytes = 16 * 1024 * 1024;

// Opens a connection (automatic commit off). Throws DbError with the client's
// text when the server cannot be reached or refuses the login. The opening and
// the connection's calls keep to the bound of the work under way and are
// waited for as the thread's waiter says (dbbound.h).
std::shared_ptr<DbConnection> dbOpen(const DbConnectParams &params);

// Quoting by the server's rules, for the few places where a value or a name must
// stand in SQL text (database names, the SQL Server paging procedure's text).
namespace dbquote {
QString identifier(const QString &serverType, const QString &name);   // `a``b` / [a]]b]
// A value as T-SQL reads it back exactly: N'..' (quotes doubled; a NUL, and a
// line break right after a backslash, joined in as NCHAR(n)), 0x.., NULL, 12. An invalid
// date, date-time or time and a number that is not finite throw DbError.
QString mssqlLiteral(const QVariant &value);

// Marker handling shared by both servers. With values, each %s marker outside
// quoted literals, quoted names and comments stands for the next value and
// "%%" there stands for one "%"; markers inside literals are left alone. The
// number of markers must equal the number of values (else DbError). Without
// values the text is returned unchanged.
//
// MySQL: the markers become "?" placeholders of a prepared statement.
QString mysqlPlaceholders(const QString &sql, int valueCount);
// SQL Server: the markers become the values' literals (mssqlLiteral). This is
// the only way values reach SQL Server text.
QString mssqlRenderStatement(const QString &sql, const QVariantList &values);
}

// A text as a server sent it (UTF-8), character for character. A leading
// U+FEFF belongs to the text: QString::fromUtf8 would drop it as a byte-order
// mark, so that a key stored as EF BB BF 'B5' would come back as "B5", and
// every statement that used it afterwards would miss its row.
QString textFromServer(const char *utf8, qsizetype size);
// The same for a text that ends at its NUL (a message, a name); empty for
// nullptr.
QString textFromServer(const char *utf8);
