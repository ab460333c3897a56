#include "commonpack/dbbound.h"

#include <algorithm>
#include <atomic>
#include <utility>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

thread_local DbWorkBound *t_bound = nullptr;
thread_local DbCallWaiter *t_waiter = nullptr;
thread_local const DbWorkWords *t_words = nullptr;
std::atomic<DbCallWaiter *> g_defaultWaiter{nullptr};

// What a call does, by its kind: an opening, a statement (by its first
// word), a commit or a rollback.
enum class CallKind { Open, Statement, Commit, Rollback, Other };

QString wordsOf(CallKind kind, const QString *sql)
{
    switch (kind) {
    case CallKind::Open:
        return QStringLiteral("正在连接数据库，请稍候...");
    case CallKind::Commit:
        return QStringLiteral("正在保存，请稍候...");
    case CallKind::Rollback:
        return QStringLiteral("正在撤销未完成的修改，请稍候...");
    case CallKind::Other:
        return QStringLiteral("正在处理，请稍候...");
    case CallKind::Statement:
        break;
    }
    const QString text = sql ? sql->trimmed() : QString();
    const auto startsWith = [&text](const char *word) {
        return text.startsWith(QLatin1String(word), Qt::CaseInsensitive);
    };
    if (startsWith("delete"))
        return QStringLiteral("正在删除，请稍候...");
    if (startsWith("insert") || startsWith("update") || startsWith("replace") || startsWith("merge"))
        return QStringLiteral("正在保存，请稍候...");
    if (text.contains(QLatin1String("for update"), Qt::CaseInsensitive)
        || text.contains(QLatin1String("updlock"), Qt::CaseInsensitive))
        return QStringLiteral("正在等待记录，请稍候...");
    if (startsWith("select") || startsWith("with") || startsWith("exec") || startsWith("show"))
        return QStringLiteral("正在读取数据，请稍候...");
    return QStringLiteral("正在处理，请稍候...");
}

// The kind (and statement) of the call under way on this thread, for its
// words, which are made only when a notice asks for them.
struct CallUnderWay {
    CallKind kind = CallKind::Other;
    const QString *sql = nullptr;
};
thread_local CallUnderWay t_call;

// The call under way for as long as it runs (calls do not nest on a thread,
// but one that does puts back the call around it).
class CallWords {
public:
    CallWords(CallKind kind, const QString *sql) : m_outer(std::exchange(t_call, CallUnderWay{kind, sql})) {}
    ~CallWords() { t_call = m_outer; }

private:
    CallUnderWay m_outer;
};

// Interrupts the calls that outlive their bound's time. One thread for the
// whole program, started with the first bounded call.
class Watchdog {
public:
    struct Call {
        Clock::time_point deadline;
        DbConnection *connection = nullptr;
        bool interrupted = false;
    };

    static Watchdog &instance()
    {
        // Never destroyed: calls may still end while the program ends.
        static Watchdog *const watchdog = new Watchdog;
        return *watchdog;
    }

    void add(Call *call)
    {
        std::lock_guard lock(m_mutex);
        if (!m_started) {
            m_started = true;
            std::thread([this] { watch(); }).detach();
        }
        m_calls.push_back(call);
        // The watcher is woken only when this call ends its sleep sooner: a
        // statement of bounded work costs it nothing else.
        if (call->deadline < m_wakeAt)
            m_changed.notify_one();
    }

    // Once this returns, the call is interrupted no more: its connection may
    // be closed. Whether it was interrupted.
    bool remove(Call *call)
    {
        std::lock_guard lock(m_mutex);
        m_calls.remove(call);
        return call->interrupted;
    }

private:
    void watch()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            const Clock::time_point now = Clock::now();
            Clock::time_point next = Clock::time_point::max();
            for (Call *call : m_calls) {
                if (call->interrupted)
                    continue;
                if (call->deadline <= now) {
                    call->interrupted = true;
                    call->connection->interrupt();
                } else {
                    next = std::min(next, call->deadline);
                }
            }
            m_wakeAt = next;
            if (next == Clock::time_point::max())
                m_changed.wait(lock);
            else
                m_changed.wait_until(lock, next);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::list<Call *> m_calls;
    // When the watcher wakes next by itself (max: only when woken).
    Clock::time_point m_wakeAt = Clock::time_point::min();
    bool m_started = false;
};

// Rounded up: a call is never counted shorter than it took, so that calls
// of less than a millisecond still count against the bounds.
Ms since(Clock::time_point start)
{
    return std::chrono::ceil<Ms>(Clock::now() - start);
}

// The failure of a call that its bound interrupted, or of an opening that
// the bound left no time for: a lost connection for the lost-connection
// policy, in words the log and the clerk can read.
DbError notAnswered(const QString &serverType, const DbWorkBound &bound)
{
    const QString words =
        QStringLiteral("数据库服务器在限定的%1秒内没有应答").arg(QString::number(double(bound.total().count()) / 1000.0));
    if (serverType == QLatin1String("MsSqlServer"))
        return DbError(QStringLiteral("Not connected to SQL Server: ") + words);
    return DbError(QStringLiteral("Lost connection to MySQL server: ") + words, 2013 /* CR_SERVER_LOST */);
}

// How much sooner than the read time-out that a bound gave a connection at
// its opening the watchdog ends a call on it: the bound's refusal, not the
// client's own time-out, is what ends the call.
constexpr Ms kBeforeReadTimeout{500};

// Runs one call of connection (nullptr: an opening) under the thread's bound
// and waiter. `readTimeout`: the read time-out that a bound gave the
// connection when it was opened (zero: its own).
void runCall(DbConnection *connection, const QString &serverType, const std::function<void()> &body, CallKind kind,
             const QString *sql = nullptr, Ms readTimeout = Ms::zero())
{
    DbWorkBound *const bound = t_bound;
    DbCallWaiter *const waiter = t_waiter ? t_waiter : g_defaultWaiter.load();
    const CallWords words(kind, sql);
    const Clock::time_point start = Clock::now();
    Watchdog::Call watched;
    const bool watching = bound && connection;
    if (watching) {
        Ms allowed = bound->left();
        if (readTimeout > Ms::zero())
            allowed = std::min(allowed, readTimeout - kBeforeReadTimeout);
        watched.deadline = start + allowed;
        watched.connection = connection;
        Watchdog::instance().add(&watched);
    }
    std::exception_ptr failure;
    try {
        if (waiter)
            waiter->wait(body);
        else
            body();
    } catch (...) {
        failure = std::current_exception();
    }
    const bool interrupted = watching && Watchdog::instance().remove(&watched);
    if (bound)
        bound->charge(since(start));
    // Interrupted, the connection is gone even when the call got through.
    if (interrupted)
        throw notAnswered(serverType, *bound);
    if (failure)
        std::rethrow_exception(failure);
}

class BoundCursor : public DbCursor {
public:
    BoundCursor(std::shared_ptr<DbCursor> inner, std::shared_ptr<DbConnection> connection, Ms readTimeout)
        : m_inner(std::move(inner)), m_connection(std::move(connection)), m_readTimeout(readTimeout)
    {
    }
    void execute(const QString &sql, const QVariantList &values) override
    {
        const DbWorkBound *bound = DbWorkBound::current();
        m_connection->setLockWait(bound ? bound->lockWait() : Ms::zero());
        runCall(m_connection.get(), m_connection->serverType(), [&] { m_inner->execute(sql, values); },
                CallKind::Statement, &sql, m_readTimeout);
    }
    DbRows fetchall() override { return m_inner->fetchall(); }
    std::optional<DbRow> fetchone() override { return m_inner->fetchone(); }
    qint64 rowcount() const override { return m_inner->rowcount(); }
    QStringList description() const override { return m_inner->description(); }
    void close() override { m_inner->close(); }
    QString serverType() const override { return m_inner->serverType(); }

private:
    std::shared_ptr<DbCursor> m_inner;
    std::shared_ptr<DbConnection> m_connection;
    Ms m_readTimeout;
};

class BoundConnection : public DbConnection {
public:
    BoundConnection(std::shared_ptr<DbConnection> inner, Ms readTimeout)
        : m_inner(std::move(inner)), m_readTimeout(readTimeout)
    {
    }
    // Closed when it goes out of scope, also while cursors of it live on.
    ~BoundConnection() override
    {
        try {
            m_inner->close();
        } catch (...) {
        }
    }

    std::shared_ptr<DbCursor> cursor() override
    {
        return std::make_shared<BoundCursor>(m_inner->cursor(), m_inner, m_readTimeout);
    }
    void commit() override { call([&] { m_inner->commit(); }, CallKind::Commit); }
    void rollback() override { call([&] { m_inner->rollback(); }, CallKind::Rollback); }
    void close() override { m_inner->close(); }
    bool isOpen() const override { return m_inner->isOpen(); }
    QString serverType() const override { return m_inner->serverType(); }
    QStringList executeScript(const QString &script) override
    {
        QStringList errors;
        call([&] { errors = m_inner->executeScript(script); });
        return errors;
    }
    qint64 maxValueBytes() override
    {
        qint64 bytes = 0;
        call([&] { bytes = m_inner->maxValueBytes(); });
        return bytes;
    }
    DbSessionMark sessionMark() override
    {
        DbSessionMark mark;
        call([&] { mark = m_inner->sessionMark(); });
        return mark;
    }
    void interrupt() override { m_inner->interrupt(); }
    void setLockWait(Ms wait) override { m_inner->setLockWait(wait); }

private:
    void call(const std::function<void()> &body, CallKind kind = CallKind::Other)
    {
        runCall(m_inner.get(), m_inner->serverType(), body, kind, nullptr, m_readTimeout);
    }

    std::shared_ptr<DbConnection> m_inner;
    Ms m_readTimeout;
};

}  // namespace

DbWorkBound::DbWorkBound(Ms total, Ms locks, Nesting nesting)
    : m_outer(t_bound), m_within(nesting == Within ? t_bound : nullptr), m_total(total), m_locks(locks)
{
    t_bound = this;
}

DbWorkBound::~DbWorkBound()
{
    t_bound = m_outer;
}

DbWorkBound *DbWorkBound::current()
{
    return t_bound;
}

Ms DbWorkBound::left() const
{
    const Ms own = std::max(Ms::zero(), m_total - m_used);
    return m_within ? std::min(own, m_within->left()) : own;
}

void DbWorkBound::charge(Ms used)
{
    for (DbWorkBound *b = this; b; b = b->m_within)
        b->m_used += used;
}

Ms DbWorkBound::lockWait() const
{
    if (m_locks <= Ms::zero())
        return Ms::zero();
    return std::max(Ms(1), m_locks - m_used);
}

DbWorkWords::DbWorkWords(const QString &words) : m_words(words), m_outer(t_words)
{
    t_words = this;
}

DbWorkWords::~DbWorkWords()
{
    t_words = m_outer;
}

QString dbCallWords()
{
    if (t_words)
        return t_words->m_words;
    return wordsOf(t_call.kind, t_call.sql);
}

DbWaiterScope::DbWaiterScope(DbCallWaiter &waiter) : m_outer(t_waiter)
{
    t_waiter = &waiter;
}

DbWaiterScope::~DbWaiterScope()
{
    t_waiter = m_outer;
}

namespace dbbound {

void setDefaultWaiter(DbCallWaiter *waiter)
{
    g_defaultWaiter.store(waiter);
}

void waitByDefault(const std::function<void()> &call)
{
    if (DbCallWaiter *waiter = g_defaultWaiter.load())
        waiter->wait(call);
    else
        call();
}

std::shared_ptr<DbConnection> open(const DbConnectParams &params,
                                   const std::function<std::shared_ptr<DbConnection>(const DbConnectParams &)> &open)
{
    DbConnectParams p = params;
    // The read time-out that the bound gives the connection for its life
    // (the client cannot change it later): later calls on it end by the
    // bound's watchdog before it, so that they are refused in the bound's
    // words, not the client's.
    Ms readTimeout = Ms::zero();
    if (const DbWorkBound *bound = DbWorkBound::current()) {
        // An opening cannot be interrupted: it waits at most the whole
        // seconds left, and is not begun with less than one.
        const auto seconds = std::chrono::floor<std::chrono::seconds>(bound->left()).count();
        if (seconds < 1)
            throw notAnswered(p.type, *bound);
        p.connectTimeoutSeconds = int(std::min<qint64>(seconds, p.connectTimeoutSeconds));
        if (p.type == QLatin1String("MySql") && p.readWriteTimeoutSeconds > seconds) {
            p.readWriteTimeoutSeconds = int(seconds);
            readTimeout = std::chrono::seconds(seconds);
        }
    }
    std::shared_ptr<DbConnection> connection;
    runCall(nullptr, p.type, [&] { connection = open(p); }, CallKind::Open);
    return std::make_shared<BoundConnection>(connection, readTimeout);
}

}  // namespace dbbound
