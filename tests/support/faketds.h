#pragma once
// A stand-in for a SQL Server on 127.0.0.1, for the FreeTDS back end: it
// accepts TDS 7.0 logins, records the text of every batch it receives and
// answers each batch by the test's rule, with success (no rows) or with one
// server error (number, text), or with rows of one text column, or with rows
// of columns typed as a table's (nvarchar, int, bit). Connections are served
// one after another on a thread of its own; the recorded batches are complete
// before the client sees the answer, so a test reads them right after its
// call returns.
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

// A column of a typed result, declared as a creation script declares it.
struct FakeTdsColumn {
    enum class Type { NVarChar, Int, Bit };
    QString name;
    Type type;
    bool nullable = true;
    int length = 50;   // nvarchar: its length in characters (up to 4000)
};

// The answer to a batch.
struct FakeTdsReply {
    int error;      // 0: success; else the server error's number
    QString text;   // the error's text
    // Success: the rows of one nvarchar column "v", one per text (each up to
    // 100 UTF-16 units); none: no result.
    QStringList rows = {};
    // Success with `columns`: a result of these columns, and its rows, a
    // value per column (a null QVariant: NULL; an int and a bit are taken
    // from a number, a bit from a bool too). Takes the place of `rows`.
    QList<FakeTdsColumn> columns = {};
    QList<QVariantList> values = {};
};

class FakeTdsServer {
public:
    using Reply = FakeTdsReply;
    using Rule = std::function<Reply(const QString &batch)>;

    // rule: the answer to each batch (none: every batch succeeds).
    // loginReply: an error refuses every login with it.
    explicit FakeTdsServer(Rule rule = {}, Reply loginReply = {});
    ~FakeTdsServer();
    FakeTdsServer(const FakeTdsServer &) = delete;
    FakeTdsServer &operator=(const FakeTdsServer &) = delete;

    quint16 port() const { return m_port; }
    // Every batch received so far, in order, over all connections.
    QStringList batches() const;

private:
    void serve();
    void serveConnection(int fd);

    Rule m_rule;
    Reply m_loginReply;
    int m_listenFd = -1;
    std::atomic<int> m_clientFd{-1};
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    QStringList m_batches;
    std::thread m_thread;
};
