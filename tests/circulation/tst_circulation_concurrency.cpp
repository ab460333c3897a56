// Two desks on two connections (two threads) working on the same copy or the
// same reader at the same moment. A gate in each desk's cursor holds both
// operations at the same statement until both have reached it, so the race is
// forced rather than hoped for.
#include "circ_fixture.h"

#include <QtTest>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace circtest;
using namespace std::chrono_literals;

namespace {

class Gate {
public:
    // Waits until both desks arrived or the time is up; true when both arrived.
    bool arrive(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        ++m_arrived;
        m_cv.notify_all();
        return m_cv.wait_for(lock, timeout, [&] { return m_arrived >= 2; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_arrived = 0;
};

// Forwards to a real cursor; at the first statement containing `pattern` it
// waits at the gate (before running it, or after when `after` is set).
class GateCursor : public DbCursor {
public:
    GateCursor(std::shared_ptr<DbCursor> inner, Gate *gate, QString pattern, bool after,
               std::chrono::milliseconds timeout)
        : m_inner(std::move(inner)), m_gate(gate), m_pattern(std::move(pattern)), m_after(after), m_timeout(timeout)
    {
    }
    void execute(const QString &sql, const QVariantList &values) override
    {
        const bool hit = !m_used && sql.contains(m_pattern);
        if (hit)
            m_used = true;
        if (hit && !m_after)
            m_gate->arrive(m_timeout);
        m_inner->execute(sql, values);
        if (hit && m_after)
            m_gate->arrive(m_timeout);
    }
    DbRows fetchall() override { return m_inner->fetchall(); }
    std::optional<DbRow> fetchone() override { return m_inner->fetchone(); }
    qint64 rowcount() const override { return m_inner->rowcount(); }
    QStringList description() const override { return m_inner->description(); }
    void close() override { m_inner->close(); }

private:
    std::shared_ptr<DbCursor> m_inner;
    Gate *m_gate;
    QString m_pattern;
    bool m_after;
    std::chrono::milliseconds m_timeout;
    bool m_used = false;
};

} // namespace

class tst_circulation_concurrency : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Library> lib;

    // Runs op on two desks at once, each in its own thread on its own
    // connection; each desk commits on success and rolls back on refusal.
    std::pair<Outcome, Outcome> race(const QString &pattern, bool after, std::chrono::milliseconds timeout,
                                     const std::function<Outcome(Library &, DbCursor *, int desk)> &op)
    {
        Gate gate;
        Desk desks[2] = {lib->openDesk(), lib->openDesk()};
        Outcome out[2];
        std::thread threads[2];
        for (int i = 0; i < 2; ++i) {
            threads[i] = std::thread([&, i] {
                GateCursor cur(desks[i].cur, &gate, pattern, after, timeout);
                out[i] = op(*lib, &cur, i);
                try {
                    if (out[i].ok)
                        desks[i].conn->commit();
                    else
                        desks[i].conn->rollback();
                } catch (const DbError &e) {
                    out[i] = Outcome{false, QStringLiteral("DbError:") + e.text(), -1, {}};
                }
                desks[i].conn->close();
            });
        }
        for (auto &t : threads)
            t.join();
        return {out[0], out[1]};
    }

private slots:
    void initTestCase()
    {
        VK_REQUIRE_TEST_DB();
        lib = std::make_unique<Library>(QStringLiteral("circrace"));
        setCirculationPrompter(std::make_shared<ScriptedPrompter>());
    }
    void cleanupTestCase()
    {
        setCirculationPrompter(nullptr);
        lib.reset();
    }
    void init() { lib->reset(); }

    // Two desks lend the same copy to two readers: one loan.
    void sameCopyLentTwice()
    {
        // Both desks reach the copy's read together; the copy's row lock makes the
        // second wait until the first has committed, then see it as lent.
        const auto [a, b] = race(QStringLiteral("SELECT status, state"), false, 10s,
                                 [](Library &l, DbCursor *cur, int desk) {
                                     return l.borrowOn(cur, desk == 0 ? QStringLiteral("R1") : QStringLiteral("R2"),
                                                       QStringLiteral("B1"));
                                 });
        QVERIFY2(a.ok != b.ok, qPrintable(a.text + QStringLiteral(" / ") + b.text));
        const Outcome &refused = a.ok ? b : a;
        QVERIFY2(refused.text.endsWith(QStringLiteral("资料处于不在馆状态，请更换资料！")), qPrintable(refused.text));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT count(*) FROM tb_bookborrow")), qint64(1));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT count(*) FROM tb_borrowed")), qint64(1));
    }

    // Two desks return the same loan, both having read it: one debit, one charge row.
    void sameLoanReturnedTwice()
    {
        lib->setRoleValue(1, 1027, QStringLiteral("0.10"));
        lib->addLoan(QStringLiteral("B1"), QStringLiteral("R1"), -10, -3);
        const auto [a, b] = race(QStringLiteral("UPDATE tb_reader SET rd_mny"), false, 10s,
                                 [](Library &l, DbCursor *cur, int) {
                                     return l.returnOn(cur, QStringLiteral("R1"), QStringLiteral("B1"), false, false);
                                 });
        QVERIFY2(a.ok != b.ok, qPrintable(a.text + QStringLiteral(" / ") + b.text));
        const Outcome &refused = a.ok ? b : a;
        QCOMPARE(refused.text, QStringLiteral("当前编号为B1的书籍资料未被借出，操作已被取消！"));
        QCOMPARE(lib->text(QStringLiteral("SELECT rd_mny FROM tb_reader WHERE rd_id = 'R1'")), QStringLiteral("99.70"));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT count(*) FROM tb_account")), qint64(1));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT count(*) FROM tb_borrowed")), qint64(1));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT count(*) FROM tb_bookborrow")), qint64(0));
    }

    // Two desks renew the same loan, both having read its count: counted once.
    void sameLoanRenewedTwice()
    {
        lib->addLoan(QStringLiteral("B1"), QStringLiteral("R1"), -3, 4);
        const auto [a, b] = race(QStringLiteral("cont_cnt = cont_cnt + 1"), false, 10s,
                                 [](Library &l, DbCursor *cur, int) {
                                     return l.renewOn(cur, QStringLiteral("R1"), QStringLiteral("B1"));
                                 });
        QVERIFY2(a.ok != b.ok, qPrintable(a.text + QStringLiteral(" / ") + b.text));
        const Outcome &refused = a.ok ? b : a;
        QCOMPARE(refused.text, QStringLiteral("编号为B1的书籍资料的借阅记录已被其他操作更改，续借操作已被取消！"));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT cont_cnt FROM tb_bookborrow WHERE zl_id = 'B1'")), qint64(1));
        QCOMPARE(lib->text(QStringLiteral("SELECT rtn_date FROM tb_bookborrow WHERE zl_id = 'B1'")),
                 QStringLiteral("2026-03-21 10:00:00"));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT count(*) FROM tb_borrowed")), qint64(1));
    }

    // One reader one below the limit, two desks lend two copies at once: the
    // second desk waits for the first and is then refused by the limit.
    void twoCopiesAtTheLimit()
    {
        lib->addLoan(QStringLiteral("B3"), QStringLiteral("R1"), -1, 10);
        lib->addLoan(QStringLiteral("B4"), QStringLiteral("R1"), -1, 10);
        const auto [a, b] = race(QStringLiteral("rd_over FROM tb_reader WHERE rd_id = %s"), true, 1500ms,
                                 [](Library &l, DbCursor *cur, int desk) {
                                     return l.borrowOn(cur, QStringLiteral("R1"),
                                                       desk == 0 ? QStringLiteral("B1") : QStringLiteral("B2"));
                                 });
        QVERIFY2(a.ok != b.ok, qPrintable(a.text + QStringLiteral(" / ") + b.text));
        const Outcome &refused = a.ok ? b : a;
        QCOMPARE(refused.text, QStringLiteral("因权限限制，读者借阅(含预借)的书籍总量超过权限限制3本(已借出书籍量：3；已预借书籍量：0；"
                                              "当前将要借出量：1)，操作已被取消！"));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT count(*) FROM tb_bookborrow WHERE rd_id = 'R1'")), qint64(3));
    }
};

QTEST_MAIN(tst_circulation_concurrency)
#include "tst_circulation_concurrency.moc"
