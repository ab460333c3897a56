#pragma once
// Bounds on database work, and how the GUI thread waits for it.
//
// Every connection that dbOpen() gives runs its calls (statements, commit,
// rollback) through this layer; opening a connection counts as a call too.
//
// DbWorkBound: while one lives on a thread, the database calls of that thread
// are bounded together:
// - their time: the calls may take `total` in all (the time between them, a
//   question that waits for the clerk, say, does not count). A call that is
//   still running when the time is spent is interrupted: it fails as a lost
//   connection ("Lost connection to MySQL server: ..." / "Not connected to SQL
//   Server: ..."), so that a frozen or unreachable server ends the work in
//   that time, not after the read time-out. A connection opened meanwhile
//   waits at most the time left for the server's answer.
// - their lock waits: with `locks` given, the statements together wait for
//   locks at most that long (the time the work has spent counts against it),
//   so that two rows held one after the other do not make the clerk wait
//   twice. Each statement's wait is what is left, as the server counts it
//   (DbConnection::setLockWait: never more, except on a MySQL server, which
//   waits at least a second).
// Bounds nest: a call's time counts against every bound around it, and a call
// may take what the tightest of them has left, so that work bounded as a
// whole (a desk action) stays within its bound whatever inner bounds its
// steps set. A bound made `Alone` (the check of an unanswered commit, whose
// own time begins when the work's is spent) neither counts against nor is
// held by the bounds around it. The lock wait is the innermost bound's.
//
//   const DbWorkBound bound(std::chrono::seconds(15), std::chrono::seconds(5));
//   ... statements, commit ...
//
// DbCallWaiter: how a call made on a thread is waited for, while a
// DbWaiterScope installs one there (the busy notice of the widgets runs the
// call on a worker thread and keeps the window drawn meanwhile). Without one
// the call goes to the program's default waiter (the widgets make every
// call of the GUI thread one action of the clerk's, see process_status.h),
// and without that it runs right where it is made.
//
// DbWorkWords: what the work under way does, in the clerk's words
// ("正在查询，请稍候..."), for a notice that a waiter shows; without one a
// call says what it does by its kind (a read, a save, a delete ...).
#include "commonpack/dbclient.h"

#include <chrono>
#include <functional>
#include <memory>

class DbWorkBound {
public:
    enum Nesting { Within, Alone };
    explicit DbWorkBound(std::chrono::milliseconds total, std::chrono::milliseconds locks = {},
                         Nesting nesting = Within);
    ~DbWorkBound();
    DbWorkBound(const DbWorkBound &) = delete;
    DbWorkBound &operator=(const DbWorkBound &) = delete;

    // The innermost bound of this thread, or nullptr.
    static DbWorkBound *current();

    // The call time left (zero when spent): of this bound and of those it
    // is within.
    std::chrono::milliseconds left() const;
    // The lock wait that the next statement may have: what is left of
    // `locks` (at least a millisecond); zero when the bound has no `locks`.
    std::chrono::milliseconds lockWait() const;
    std::chrono::milliseconds total() const { return m_total; }
    // Adds the time of a call, to the bounds it is within too.
    void charge(std::chrono::milliseconds used);

private:
    DbWorkBound *m_outer;
    DbWorkBound *m_within;   // the bound this one counts against (nullptr: alone)
    std::chrono::milliseconds m_total;
    std::chrono::milliseconds m_locks;
    std::chrono::milliseconds m_used{0};
};

class DbCallWaiter {
public:
    virtual ~DbCallWaiter() = default;
    // Runs call and returns once it has ended; what it throws is thrown here.
    virtual void wait(const std::function<void()> &call) = 0;
};

class DbWorkWords {
public:
    explicit DbWorkWords(const QString &words);
    ~DbWorkWords();
    DbWorkWords(const DbWorkWords &) = delete;
    DbWorkWords &operator=(const DbWorkWords &) = delete;

private:
    const QString m_words;
    const DbWorkWords *m_outer;
    friend QString dbCallWords();
};

// What the call under way on this thread does: the innermost DbWorkWords,
// else the words of the call's kind. For a waiter.
QString dbCallWords();

class DbWaiterScope {
public:
    explicit DbWaiterScope(DbCallWaiter &waiter);
    ~DbWaiterScope();
    DbWaiterScope(const DbWaiterScope &) = delete;
    DbWaiterScope &operator=(const DbWaiterScope &) = delete;

private:
    DbCallWaiter *m_outer;
};

namespace dbbound {

// The waiter of calls made where no DbWaiterScope is: one for the program
// (nullptr: none). It is called on every thread and decides itself.
void setDefaultWaiter(DbCallWaiter *waiter);
// Runs call as a call without a waiter of its own: through the default
// waiter, or right here. For a waiter that leaves a call to others.
void waitByDefault(const std::function<void()> &call);

// Opens a connection through open (a back end's), as a bounded and waited-for
// call, and gives it back with its later calls bounded and waited for.
std::shared_ptr<DbConnection> open(const DbConnectParams &params,
                                   const std::function<std::shared_ptr<DbConnection>(const DbConnectParams &)> &open);

}  // namespace dbbound
