// SQL Server back end over FreeTDS db-lib: TDS 7.0, client character set
// UTF-8, automatic commit off through implicit transactions. Values reach the
// server only as literals made by dbquote::mssqlLiteral.
#define MSDBLIB 1
#include "commonpack/dbclient_backends.h"
#include "commonpack/dbsession.h"
#include "commonpack/decimal.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTime>

#include <sybfront.h>
#include <sybdb.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include <sys/socket.h>

namespace {

// One message of the server (its error number) or of db-lib (its own number).
struct Message {
    int number = 0;
    QString text;
};
using Messages = QList<Message>;

// db-lib's handlers are process-wide: messages are filed per DBPROCESS, and
// those raised before a DBPROCESS exists (the login) per thread.
std::mutex g_mutex;
QHash<DBPROCESS *, Messages> g_messages;
thread_local Messages t_loginMessages;
// While dbopen() runs on this thread, every message belongs to that login, also
// those that db-lib raises on the DBPROCESS it is building (and frees again
// when the login fails).
thread_local bool t_inLogin = false;
// Connections whose read or write ran past the time-out (dbsettime).
QSet<DBPROCESS *> g_timedOut;

void file(DBPROCESS *proc, int number, const QString &text)
{
    if (!proc || t_inLogin) {
        t_loginMessages << Message{number, text};
        return;
    }
    std::lock_guard lock(g_mutex);
    g_messages[proc] << Message{number, text};
}

// The failure of a batch or a login: the texts of all its messages, and the
// number of the first one, which names the failure (1801 database exists,
// 18456 login failed, 20009 server unreachable ...).
// A batch that met a lock held elsewhere: 1222, the session's lock time-out
// ran out; 1205, the server ended a deadlock by choosing this session.
DbError failureOf(const Messages &messages, const QString &prefix, const QString &fallback)
{
    if (messages.isEmpty())
        return DbError(prefix + fallback);
    QStringList texts;
    DbError::Kind kind = DbError::Kind::Other;
    for (const Message &m : messages) {
        texts << m.text;
        if (m.number == 1222 || m.number == 1205)
            kind = DbError::Kind::LockConflict;
    }
    return DbError(prefix + texts.join(u'\n'), messages.first().number, kind);
}

int errHandler(DBPROCESS *proc, int severity, int dberr, int oserr, char *dberrstr, char *oserrstr)
{
    // "General SQL Server error: Check messages from the SQL Server" only
    // points at the server's message, which the message handler files.
    if (dberr == SYBESMSG)
        return INT_CANCEL;
    if (dberr == SYBETIME && proc && !t_inLogin) {
        // The server stopped answering: the statement is given up and the
        // connection counted as dead (see Process::fail).
        std::lock_guard lock(g_mutex);
        g_timedOut.insert(proc);
    }
    QString text = QStringLiteral("DB-Lib error message %1, severity %2: %3")
                       .arg(dberr)
                       .arg(severity)
                       .arg(QString::fromUtf8(dberrstr ? dberrstr : ""));
    if (oserr != DBNOERR && oserr != 0 && oserrstr)
        text += QStringLiteral(" (OS error %1: %2)").arg(oserr).arg(QString::fromUtf8(oserrstr));
    file(proc, dberr, text);
    return INT_CANCEL;
}

int msgHandler(DBPROCESS *proc, DBINT msgno, int msgstate, int severity, char *msgtext, char *, char *, int line)
{
    if (severity <= 10)
        return 0;   // informational ("Changed database context", ...)
    file(proc, int(msgno), QStringLiteral("Msg %1, Level %2, State %3, Line %4: %5")
                   .arg(msgno)
                   .arg(severity)
                   .arg(msgstate)
                   .arg(line)
                   .arg(textFromServer(msgtext)));
    return 0;
}

void initOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (dbinit() == FAIL)
            throw DbError(QStringLiteral("FreeTDS db-lib could not be initialised"));
        dberrhandle(errHandler);
        dbmsghandle(msgHandler);
    });
}

Messages takeMessages(DBPROCESS *proc)
{
    std::lock_guard lock(g_mutex);
    return g_messages.take(proc);
}

bool hasTimedOut(DBPROCESS *proc)
{
    std::lock_guard lock(g_mutex);
    return g_timedOut.contains(proc);
}

bool takeTimedOut(DBPROCESS *proc)
{
    std::lock_guard lock(g_mutex);
    return g_timedOut.remove(proc);
}

// A fixed-size value of a column, copied out of db-lib's (unaligned) buffer.
template <typename T>
T readRaw(const BYTE *data)
{
    T v;
    std::memcpy(&v, data, sizeof v);
    return v;
}

QVariant columnValue(DBPROCESS *proc, int col)
{
    BYTE *data = dbdata(proc, col);
    const DBINT len = dbdatlen(proc, col);
    if (!data || len < 0)
        return QVariant();
    const int type = dbcoltype(proc, col);
    switch (type) {
    case SYBINT1:
        return qint64(*reinterpret_cast<const DBTINYINT *>(data));
    case SYBINT2:
        return qint64(readRaw<DBSMALLINT>(data));
    case SYBINT4:
        return qint64(readRaw<DBINT>(data));
    case SYBINT8:
        return qint64(readRaw<DBBIGINT>(data));
    case SYBBIT:
        return bool(*data);
    case SYBFLT8:
        return double(readRaw<DBFLT8>(data));
    case SYBREAL:
        return double(readRaw<DBREAL>(data));
    case SYBDATETIME:
    case SYBDATETIME4: {
        // smalldatetime has a layout of its own: crack by the column's type.
        DBDATEREC2 rec;
        if (dbanydatecrack(proc, &rec, type, data) == FAIL)
            return QVariant();
        return QDateTime(QDate(rec.year, rec.month, rec.day),
                         QTime(rec.hour, rec.minute, rec.second, rec.nanosecond / 1000000));
    }
    case SYBBINARY:
    case SYBVARBINARY:
    case SYBIMAGE:
        return QByteArray(reinterpret_cast<const char *>(data), len);
    case SYBCHAR:
    case SYBVARCHAR:
    case SYBTEXT:
    case SYBNVARCHAR:
    case SYBNTEXT:
        return textFromServer(reinterpret_cast<const char *>(data), len);
    default:
        break;
    }
    // Money, decimals and anything else: converted to text by db-lib, in a
    // buffer large enough for the whole value.
    QByteArray buf(qsizetype(std::max<DBINT>(256, len * 4 + 64)), '\0');
    const DBINT n = dbconvert(proc, type, data, len, SYBCHAR, reinterpret_cast<BYTE *>(buf.data()), DBINT(buf.size()));
    if (n < 0)
        return QVariant();
    const QString text = textFromServer(buf.constData(), std::min<qsizetype>(n, buf.size())).trimmed();
    if (type == SYBMONEY || type == SYBMONEY4 || type == SYBDECIMAL || type == SYBNUMERIC) {
        if (const auto d = Decimal::parse(text))
            return QVariant::fromValue(*d);
    }
    return text;
}

struct Process {
    DBPROCESS *proc = nullptr;
    bool closed = false;
    // The connection's socket, for interrupt() from another thread; -1 once
    // the connection is closed.
    std::atomic<int> socket{-1};
    dbclient_detail::MsSqlLockWait lockWait;

    ~Process() { shut(); }

    void shut()
    {
        socket = -1;
        if (proc) {
            dbclose(proc);
            takeMessages(proc);
            takeTimedOut(proc);
            proc = nullptr;
        }
        closed = true;
    }

    void ensureUsable()
    {
        if (closed || !proc)
            throw DbError(QStringLiteral("Not connected to SQL Server: the connection is closed"));
        if (DBDEAD(proc))
            throw DbError(QStringLiteral("Not connected to SQL Server: the connection is dead"));
    }

    [[noreturn]] void fail(const Messages &messages)
    {
        QString prefix;
        if (proc && takeTimedOut(proc)) {
            // A connection that timed out may still carry the unfinished
            // statement: it is closed and reported like a dead one.
            shut();
            prefix = QStringLiteral("Not connected to SQL Server: ");
        } else if (proc && DBDEAD(proc)) {
            prefix = QStringLiteral("Not connected to SQL Server: ");
        }
        throw failureOf(messages, prefix, QStringLiteral("SQL Server statement failed"));
    }

    // Runs one batch; rows of its first result set go to rows/names.
    void run(const QString &sql, DbRows *rows, QStringList *names, qint64 *rowcount)
    {
        ensureUsable();
        takeMessages(proc);
        // dbcmd() appends to the command buffer: start from an empty one, so
        // that a batch that was never sent cannot run again with this one.
        dbfreebuf(proc);
        const QByteArray text = sql.toUtf8();
        if (dbcmd(proc, text.constData()) == FAIL || dbsqlexec(proc) == FAIL) {
            const Messages msgs = takeMessages(proc);
            if (!DBDEAD(proc) && !hasTimedOut(proc))
                dbcancel(proc);
            fail(msgs);
        }
        bool taken = false;
        bool failed = false;
        RETCODE rc;
        while ((rc = dbresults(proc)) != NO_MORE_RESULTS) {
            if (rc == FAIL) {
                failed = true;
                break;
            }
            const int cols = dbnumcols(proc);
            if (cols > 0 && !taken && rows) {
                taken = true;
                for (int c = 1; c <= cols; ++c) {
                    *names << textFromServer(dbcolname(proc, c));
                }
                STATUS row;
                while ((row = dbnextrow(proc)) != NO_MORE_ROWS) {
                    if (row == FAIL) {
                        failed = true;
                        break;
                    }
                    if (row != REG_ROW)
                        continue;   // a compute row: not part of the result
                    DbRow r;
                    r.reserve(cols);
                    for (int c = 1; c <= cols; ++c)
                        r << columnValue(proc, c);
                    *rows << r;
                }
                if (failed)
                    break;
            } else if (cols > 0) {
                dbcanquery(proc);
            }
            if (rowcount && DBCOUNT(proc) >= 0 && (!taken || cols > 0))
                *rowcount = DBCOUNT(proc);
        }
        if (failed && !DBDEAD(proc) && !hasTimedOut(proc))
            dbcancel(proc);   // nothing of this batch stays pending on the connection
        const Messages msgs = takeMessages(proc);
        if (failed || !msgs.isEmpty() || DBDEAD(proc))
            fail(msgs);
    }

    // A statement (or script) in a batch with the lock wait it needs.
    void runWithLockWait(const QString &statement, DbRows *rows, QStringList *names, qint64 *rowcount)
    {
        const qint64 before = lockWait.setMs;
        const QString batch = dbclient_detail::mssqlBatch(statement, lockWait);
        try {
            run(batch, rows, names, rowcount);
        } catch (...) {
            // A batch refused as a whole (not compiled) did not set its bound.
            if (lockWait.setMs != before)
                lockWait.setMs = -2;
            throw;
        }
    }

    // A transaction ended: its next one starts as a plain read.
    void endTransaction(const QString &sql)
    {
        lockWait.writing = false;
        run(sql, nullptr, nullptr, nullptr);
    }
};

class TdsCursor : public dbclient_detail::BufferedCursor {
public:
    explicit TdsCursor(std::shared_ptr<Process> p) : m_p(std::move(p)) {}
    ~TdsCursor() override { close(); }
    QString serverType() const override { return QStringLiteral("MsSqlServer"); }

    void execute(const QString &sql, const QVariantList &values) override
    {
        beginExecute();
        const QString statement = dbquote::mssqlRenderStatement(sql, values);
        m_p->ensureUsable();
        m_p->runWithLockWait(statement, &m_rows, &m_names, &m_rowcount);
        if (!m_names.isEmpty())
            m_rowcount = m_rows.size();
    }

private:
    std::shared_ptr<Process> m_p;
};

class TdsConnection : public DbConnection {
public:
    explicit TdsConnection(std::shared_ptr<Process> p) : m_p(std::move(p)) {}
    ~TdsConnection() override { close(); }

    std::shared_ptr<DbCursor> cursor() override
    {
        m_p->ensureUsable();
        return std::make_shared<TdsCursor>(m_p);
    }
    void commit() override { m_p->endTransaction(QStringLiteral("IF @@TRANCOUNT > 0 COMMIT TRANSACTION")); }
    void rollback() override { m_p->endTransaction(QStringLiteral("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION")); }
    void close() override { m_p->shut(); }
    bool isOpen() const override { return !m_p->closed && m_p->proc && !DBDEAD(m_p->proc); }
    void interrupt() override
    {
        // db-lib's read returns at once and the connection is dead.
        const int fd = m_p->socket;
        if (fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
    }
    void setLockWait(std::chrono::milliseconds wait) override
    {
        // LOCK_TIMEOUT counts milliseconds: the wait is what the work has
        // left, to the millisecond (the bound goes in the statement's own
        // batch, so a new one costs no round trip).
        m_p->lockWait.workMs = wait.count() > 0 ? std::min<qint64>(wait.count(), m_p->lockWait.ownMs) : 0;
    }
    QString serverType() const override { return QStringLiteral("MsSqlServer"); }
    qint64 maxValueBytes() override { return kMsSqlMaxValueBytes; }
    DbSessionMark sessionMark() override
    {
        if (m_mark.id <= 0)
            m_mark = dbsession::readMark(cursor().get());
        return m_mark;
    }

    QStringList executeScript(const QString &script) override
    {
        try {
            m_p->ensureUsable();
            m_p->runWithLockWait(script, nullptr, nullptr, nullptr);
        } catch (const DbError &e) {
            return e.text().split(u'\n');
        }
        return {};
    }

private:
    std::shared_ptr<Process> m_p;
    DbSessionMark m_mark;   // sessionMark(), once asked
};

} // namespace

namespace dbclient_detail {

QString mssqlSessionSetup()
{
    return QStringLiteral("SET TEXTSIZE 2147483647;\n"
                          "SET ANSI_NULLS, ANSI_WARNINGS, ANSI_PADDING, CONCAT_NULL_YIELDS_NULL, QUOTED_IDENTIFIER ON;\n"
                          "SET NOCOUNT OFF;\n"
                          "SET IMPLICIT_TRANSACTIONS ON;");
}

namespace {

// The batch as the server reads its code: each text ('...', N'...') as '',
// each quoted name ([...], "...") as [], each comment (-- to the end of the
// line, /* */, which nest) as a blank. What stands inside them says nothing
// of what the batch does, and a quote inside a comment opens no text.
QString codeOf(const QString &sql)
{
    QString code;
    code.reserve(sql.size());
    const qsizetype n = sql.size();
    const auto at = [&](qsizetype i) { return i < n ? sql.at(i) : QChar(); };
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql.at(i);
        if (c == u'-' && at(i + 1) == u'-') {
            i = sql.indexOf(u'\n', i);
            if (i < 0)
                i = n;
            code += u' ';
        } else if (c == u'/' && at(i + 1) == u'*') {
            int depth = 0;
            while (i < n) {
                if (sql.at(i) == u'/' && at(i + 1) == u'*') {
                    ++depth;
                    i += 2;
                } else if (sql.at(i) == u'*' && at(i + 1) == u'/') {
                    i += 2;
                    if (--depth == 0)
                        break;
                } else {
                    ++i;
                }
            }
            code += u' ';
        } else if (c == u'\'' || c == u'"' || c == u'[') {
            // Ended by its closing mark; a doubled one stands for itself.
            const QChar close = c == u'[' ? QChar(u']') : c;
            for (++i; i < n; ++i) {
                if (sql.at(i) != close)
                    continue;
                if (at(i + 1) != close)
                    break;
                ++i;
            }
            ++i;
            code += c == u'\'' ? QStringLiteral("''") : QStringLiteral("[]");
        } else {
            code += c;
            ++i;
        }
    }
    return code;
}

}  // namespace

MsSqlBatchKind mssqlBatchKind(const QString &sql)
{
    constexpr auto ci = QRegularExpression::CaseInsensitiveOption;
    // A session option: SET NOCOUNT ON, SET ANSI_NULLS, ANSI_PADDING ON, SET
    // TEXTSIZE 2147483647, SET LANGUAGE N'...', SET IDENTITY_INSERT t ON, or
    // an isolation level whose reads take no lock beyond their reading. A SET
    // of anything more (a variable, a write after it without a semicolon, the
    // REPEATABLE READ or SERIALIZABLE level) is no option.
    static const QRegularExpression option(
        QStringLiteral("^SET\\s+(?:\\w+(?:\\s*,\\s*\\w+)*\\s+(?:N?''|-?\\w+)|\\w+\\s+[\\w.\\[\\]]+\\s+(?:ON|OFF)|"
                       "TRANSACTION\\s+ISOLATION\\s+LEVEL\\s+(?:READ\\s+(?:UN)?COMMITTED|SNAPSHOT))\\s*$"),
        ci);
    static const QRegularExpression paging(QStringLiteral("^exec\\s+tb_pro_PageList\\b"), ci);
    static const QRegularExpression read(QStringLiteral("^(?:SELECT|WITH)\\b"), ci);
    // What writes (a common table before an UPDATE, say), fills a table,
    // locks beyond its reading or runs a procedure.
    static const QRegularExpression notRead(
        QStringLiteral("\\b(?:INSERT|UPDATE|DELETE|MERGE|INTO|UPDLOCK|XLOCK|HOLDLOCK|TABLOCK|TABLOCKX|PAGLOCK|"
                       "SERIALIZABLE|REPEATABLEREAD|EXEC|EXECUTE)\\b"),
        ci);
    bool reads = false;
    for (const QString &part : codeOf(sql).split(u';')) {
        const QString statement = part.trimmed();
        if (statement.isEmpty() || option.match(statement).hasMatch())
            continue;
        const QRegularExpressionMatch page = paging.match(statement);
        if (!page.hasMatch() && !read.match(statement).hasMatch())
            return MsSqlBatchKind::Locking;
        if (notRead.match(statement, page.hasMatch() ? page.capturedEnd() : 0).hasMatch())
            return MsSqlBatchKind::Locking;
        reads = true;
    }
    return reads ? MsSqlBatchKind::PlainRead : MsSqlBatchKind::Options;
}

QString mssqlBatch(const QString &statement, MsSqlLockWait &state)
{
    const MsSqlBatchKind kind = mssqlBatchKind(statement);
    // Session options change no data and wait for no lock: the batch goes as
    // it is, and the transaction is no writing one for it.
    if (kind == MsSqlBatchKind::Options)
        return statement;
    if (kind == MsSqlBatchKind::Locking)
        state.writing = true;
    const qint64 wanted = state.workMs > 0 ? state.workMs : state.writing ? state.ownMs : -1;
    if (wanted == state.setMs)
        return statement;
    state.setMs = wanted;
    return QStringLiteral("SET LOCK_TIMEOUT %1;\n").arg(wanted) + statement;
}

QString mssqlServerName(const QString &host, const QString &port)
{
    const QString portText = port.trimmed();
    if (portText.isEmpty())
        return host;
    bool ok = false;
    const uint number = portText.toUInt(&ok);
    if (!ok || number == 0 || number > 65535)
        throw DbError(QStringLiteral("Invalid port number: '%1'").arg(port));
    const qsizetype instance = host.indexOf(u'\\');
    if (instance < 0)
        return host + u':' + QString::number(number);
    // HOST\INSTANCE: the server's browser service tells the instance's port;
    // a port of its own reaches the instance directly on HOST.
    if (number == kMsSqlDefaultPort)
        return host;
    return host.left(instance) + u':' + QString::number(number);
}

std::shared_ptr<DbConnection> openMsSql(const DbConnectParams &params)
{
    initOnce();
    const QString server = mssqlServerName(params.host, params.port);

    LOGINREC *login = dblogin();
    if (!login)
        throw DbError(QStringLiteral("FreeTDS could not allocate a login record"));
    const QByteArray user = params.user.toUtf8();
    const QByteArray pwd = params.password.toUtf8();
    const QByteArray db = params.database.toUtf8();
    DBSETLUSER(login, user.constData());
    DBSETLPWD(login, pwd.constData());
    DBSETLAPP(login, "VkBookMngSys");
    DBSETLCHARSET(login, "UTF-8");
    DBSETLVERSION(login, DBVERSION_70);
    if (!db.isEmpty())
        DBSETLDBNAME(login, db.constData());
    dbsetlogintime(std::max(1, params.connectTimeoutSeconds));
    // db-lib keeps one time-out for all its connections; every connection of
    // this program asks for the same one.
    dbsettime(std::max(0, params.readWriteTimeoutSeconds));

    t_loginMessages.clear();
    t_inLogin = true;
    DBPROCESS *proc = dbopen(login, server.toUtf8().constData());
    t_inLogin = false;
    dbloginfree(login);
    const Messages msgs = t_loginMessages;
    t_loginMessages.clear();
    if (!proc)
        throw failureOf(msgs, QString(), QStringLiteral("Unable to connect to SQL Server %1").arg(server));
    auto p = std::make_shared<Process>();
    p->proc = proc;
    p->socket = dbiordesc(proc);
    p->lockWait.ownMs = qint64(std::max(1, params.lockWaitSeconds)) * 1000;
    p->run(mssqlSessionSetup(), nullptr, nullptr, nullptr);
    return std::make_shared<TdsConnection>(p);
}

} // namespace dbclient_detail
