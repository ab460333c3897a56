#include "commonpack/dbsession.h"

#include "commonpack/dbbound.h"
#include "commonpack/guf_def.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QThread>
#include <algorithm>
#include <optional>
#include <thread>

namespace dbsession {

namespace {

const QString kMySql = QStringLiteral("MySql");

// How often a session that is still there is looked for again.
constexpr unsigned long kPollMs = 50;

std::function<void()> &beforeEndHook()
{
    static std::function<void()> hook;
    return hook;
}

}  // namespace

QString markSql()
{
    return QStringLiteral("SELECT @@SPID, CONVERT(varchar(23), login_time, 121) FROM sys.dm_exec_sessions "
                          "WHERE session_id = @@SPID");
}

QString presenceSql(const QString &serverType)
{
    if (serverType == kMySql)
        return QStringLiteral("SELECT 1, COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = %s");
    return QStringLiteral("SELECT HAS_PERMS_BY_NAME(NULL, NULL, 'VIEW SERVER STATE'), COUNT(*) "
                          "FROM sys.dm_exec_sessions WHERE session_id = %s "
                          "AND CONVERT(varchar(23), login_time, 121) = %s");
}

QVariantList presenceValues(const QString &serverType, const DbSessionMark &mark)
{
    if (serverType == kMySql)
        return {mark.id};
    return {mark.id, mark.loginTime};
}

QString endSql(const QString &serverType)
{
    return serverType == kMySql ? QStringLiteral("KILL CONNECTION %s") : QStringLiteral("KILL %s");
}

QStringList serverStartSqls(bool mariaDb)
{
    // UNIX_TIMESTAMP() and Uptime are both taken at the statement's start,
    // so their difference is the start itself, not one second either side.
    // A run is told from the one before it only when it started in a later
    // second: a restart after a run that lasted under one second looks like
    // the same run.
    const QString sql = QStringLiteral("SELECT UNIX_TIMESTAMP() - CAST(VARIABLE_VALUE AS SIGNED) FROM %1 "
                                       "WHERE VARIABLE_NAME = 'Uptime'");
    const QString mariaTable = QStringLiteral("information_schema.GLOBAL_STATUS");
    const QString mysqlTable = QStringLiteral("performance_schema.global_status");
    return mariaDb ? QStringList{sql.arg(mariaTable), sql.arg(mysqlTable)}
                   : QStringList{sql.arg(mysqlTable), sql.arg(mariaTable)};
}

qint64 readServerStart(DbConnection &conn, bool mariaDb)
{
    for (const QString &sql : serverStartSqls(mariaDb)) {
        try {
            const auto cursor = conn.cursor();
            cursor->execute(sql);
            const qint64 start = cursor->fetchall().value(0).value(0).toLongLong();
            cursor->close();
            if (start > 0)
                return start;
        } catch (const DbError &e) {
            if (!conn.isOpen())
                throw;
            guf_function::logErr(QStringLiteral("读取数据库服务器启动时间失败"), e.text());
        }
    }
    return 0;
}

DbSessionMark readMark(DbCursor *cursor)
{
    cursor->execute(markSql());
    const DbRows rows = cursor->fetchall();
    if (rows.isEmpty() || rows.first().isEmpty())
        throw DbError(QStringLiteral("没有读到数据库会话编号"));
    DbSessionMark mark;
    mark.id = rows.first().at(0).toLongLong();
    mark.loginTime = rows.first().value(1).toString();
    if (mark.id <= 0)
        throw DbError(QStringLiteral("没有读到数据库会话编号"));
    return mark;
}

bool endSession(DbConnection &check, const DbSessionMark &mark, std::chrono::milliseconds bound)
{
    const QString type = check.serverType();
    const QDeadlineTimer deadline(bound);
    // MySQL: whether a session found under the id can be told to be the
    // marked one (the server has run on since the mark).
    bool sameRun = true;
    if (type == kMySql) {
        const qint64 start = mark.serverStart > 0 ? check.sessionMark().serverStart : 0;
        if (start > 0 && start != mark.serverStart) {
            guf_function::logErr(QStringLiteral("数据库服务器已重新启动，原会话已不存在"), mark.id);
            return true;
        }
        sameRun = start > 0;
    }
    const auto cursor = check.cursor();
    bool ended = false;
    for (;;) {
        cursor->execute(presenceSql(type), presenceValues(type, mark));
        const DbRows rows = cursor->fetchall();
        // Each look in a transaction of its own: SQL Server ends no session
        // from inside an open one.
        check.commit();
        const DbRow row = rows.value(0);
        if (row.size() < 2 || !row.at(0).toBool()) {
            guf_function::logErr(QStringLiteral("无法查看其他数据库会话，不能确认会话已结束"), mark.id);
            return false;
        }
        if (row.at(1).toLongLong() == 0)
            return true;
        if (!sameRun) {
            guf_function::logErr(QStringLiteral("无法确认数据库会话是否为原会话，不能结束它"), mark.id);
            return false;
        }
        if (!ended) {
            ended = true;
            if (beforeEndHook())
                beforeEndHook()();
            try {
                cursor->execute(endSql(type), {mark.id});
                check.commit();
            } catch (const std::exception &e) {
                // Gone meanwhile, or not ours to end: the waiting below decides.
                guf_function::logErr(QStringLiteral("结束数据库会话失败"), mark.id, dbErrorText(e));
                try {
                    check.rollback();
                } catch (...) {
                }
            }
            continue;
        }
        if (deadline.hasExpired()) {
            guf_function::logErr(QStringLiteral("数据库会话在限定时间内没有结束"), mark.id);
            return false;
        }
        QThread::msleep(kPollMs);
    }
}

void setBeforeEndHook(std::function<void()> hook)
{
    beforeEndHook() = std::move(hook);
}

namespace {

// How long the check of an unanswered commit may take in all: reaching the
// server again and waiting for the work's session to end there.
constexpr std::chrono::milliseconds kCheckBound{10000};
// The pause between two attempts to reach the server.
constexpr std::chrono::milliseconds kCheckRetryPause{250};
// How long the work's own session may take to answer the check's first
// question (whether it still answers at all).
constexpr std::chrono::milliseconds kAnswerProbe{2000};
std::chrono::milliseconds g_checkBound = kCheckBound;

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds timeLeft(Clock::time_point deadline)
{
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

// One look from a fresh connection; nullopt when the session's end could not
// be made sure by the deadline. Throws when the server cannot be reached or a
// look fails.
std::optional<bool> lookOnce(const std::function<std::shared_ptr<DbConnection>()> &connect, const DbSessionMark &mark,
                             bool sessionAnswers, const WorkRecorded &recorded, Clock::time_point deadline)
{
    // Every call of the check, the connection attempt of a host that does
    // not answer included, ends by the deadline.
    const DbWorkBound bound(timeLeft(deadline), {}, DbWorkBound::Alone);
    const std::shared_ptr<DbConnection> conn = connect();
    if (!conn)
        throw DbError(QStringLiteral("没有打开的数据库连接"));
    struct Closer {
        std::shared_ptr<DbConnection> c;
        ~Closer()
        {
            try {
                c->rollback();
                c->close();
            } catch (...) {
            }
        }
    } closer{conn};
    if (!sessionAnswers && !endSession(*conn, mark, timeLeft(deadline)))
        return std::nullopt;
    const auto cursor = conn->cursor();
    return recorded(*cursor);
}

}  // namespace

CommitOutcome learnCommitOutcome(const std::function<std::shared_ptr<DbConnection>()> &connect, DbConnection &work,
                                 const DbSessionMark &mark, const WorkRecorded &recorded)
{
    // The check's bound runs from here. Whether the work's session still
    // answers is asked briefly: a session that does not answer at once (a
    // frozen server) is looked for and ended from a fresh connection.
    const Clock::time_point deadline = Clock::now() + g_checkBound;
    bool sessionAnswers = true;
    try {
        const DbWorkBound probe(std::min(kAnswerProbe, g_checkBound), {}, DbWorkBound::Alone);
        work.rollback();
    } catch (...) {
        sessionAnswers = false;
    }
    for (;;) {
        try {
            const std::optional<bool> found = lookOnce(connect, mark, sessionAnswers, recorded, deadline);
            if (!found)
                return CommitOutcome::Unknown;
            return *found ? CommitOutcome::Committed : CommitOutcome::NotCommitted;
        } catch (const std::exception &e) {
            if (timeLeft(deadline) <= kCheckRetryPause) {
                guf_function::logErr(QStringLiteral("核对操作结果失败"), dbErrorText(e));
                return CommitOutcome::Unknown;
            }
        } catch (...) {
            guf_function::logErr(QStringLiteral("核对操作结果失败"));
            return CommitOutcome::Unknown;
        }
        std::this_thread::sleep_for(kCheckRetryPause);
    }
}

void setCommitCheckBound(std::chrono::milliseconds bound)
{
    g_checkBound = bound > bound.zero() ? bound : kCheckBound;
}

namespace {

// A value as a bit holds it: a bool, the whole number 0 or 1, or their text
// ("0", "1", "true", "false"). Anything else is no bit.
std::optional<bool> asBit(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong: {
        const qlonglong n = v.toLongLong();
        return n == 0 || n == 1 ? std::optional<bool>(n == 1) : std::nullopt;
    }
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong n = v.toULongLong();
        return n <= 1 ? std::optional<bool>(n == 1) : std::nullopt;
    }
    case QMetaType::QString: {
        const QString t = v.toString();
        if (t == QLatin1String("1") || t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (t == QLatin1String("0") || t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

}  // namespace

bool storedAsWritten(const QVariant &stored, const QVariant &written)
{
    const bool storedNull = !stored.isValid() || stored.isNull();
    const bool writtenNull = !written.isValid() || written.isNull();
    if (storedNull || writtenNull)
        return storedNull == writtenNull;
    // A bit column comes back from SQL Server as a bool, from MariaDB
    // (tinyint) as a number, and is written as 1 or 0: compared as a bit when
    // either side is a bool, and never equal to a number other than 0 or 1.
    if (stored.metaType().id() == QMetaType::Bool || written.metaType().id() == QMetaType::Bool) {
        const std::optional<bool> s = asBit(stored);
        const std::optional<bool> w = asBit(written);
        return s && w && *s == *w;
    }
    if (written.metaType().id() == QMetaType::QDateTime)
        return stored.toDateTime() == written.toDateTime();
    return stored.toString() == written.toString();
}

}  // namespace dbsession
