// Desks on connections of their own (one thread each) working on the same copy
// or the same reader at the same moment. A gate in each desk's cursor holds the
// operations at chosen statements until both have reached them (or, when one
// desk waits for the other's lock and cannot arrive, until a short time is up),
// so the race is forced rather than hoped for. Then the lock waits of one desk
// action behind two rows held one after the other. Last, a few desks run
// random operations on a small library and the books must balance afterwards.
#include "circ_fixture.h"
#include "circulation/desk_action.h"

#include <QtTest>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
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
    // connection, desk i held at the first statement containing patterns[i];
    // each desk commits on success and rolls back on refusal.
    std::pair<Outcome, Outcome> race(const QStringList &patterns, bool after, std::chrono::milliseconds timeout,
                                     const std::function<Outcome(Library &, DbCursor *, int desk)> &op)
    {
        Gate gate;
        Desk desks[2] = {lib->openDesk(), lib->openDesk()};
        Outcome out[2];
        std::thread threads[2];
        for (int i = 0; i < 2; ++i) {
            threads[i] = std::thread([&, i] {
                GateCursor cur(desks[i].cur, &gate, patterns.value(i, patterns.first()), after, timeout);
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
    std::pair<Outcome, Outcome> race(const QString &pattern, bool after, std::chrono::milliseconds timeout,
                                     const std::function<Outcome(Library &, DbCursor *, int desk)> &op)
    {
        return race(QStringList{pattern}, after, timeout, op);
    }

    static QString both(const Outcome &a, const Outcome &b) { return a.text + QStringLiteral(" / ") + b.text; }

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

    // Two desks return the same loan, both having read it: the second waits for
    // the borrower's row, then finds the loan gone. One debit, one charge row.
    void sameLoanReturnedTwice()
    {
        lib->setRoleValue(1, 1027, QStringLiteral("0.10"));
        lib->addLoan(QStringLiteral("B1"), QStringLiteral("R1"), -10, -3);
        const auto [a, b] = race(QStringLiteral("UPDATE tb_reader SET rd_mny"), false, 1500ms,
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

    // Two desks renew the same loan at once: the second waits for the reader's
    // row and then renews what the first left, so each renewal counts once.
    void sameLoanRenewedTwice()
    {
        lib->addLoan(QStringLiteral("B1"), QStringLiteral("R1"), -3, 4);
        const auto [a, b] = race(QStringLiteral("cont_cnt = cont_cnt + 1"), false, 1500ms,
                                 [](Library &l, DbCursor *cur, int) {
                                     return l.renewOn(cur, QStringLiteral("R1"), QStringLiteral("B1"));
                                 });
        QVERIFY2(a.ok && b.ok, qPrintable(both(a, b)));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT cont_cnt FROM tb_bookborrow WHERE zl_id = 'B1'")), qint64(2));
        QCOMPARE(lib->text(QStringLiteral("SELECT rtn_date FROM tb_bookborrow WHERE zl_id = 'B1'")),
                 QStringLiteral("2026-03-28 10:00:00"));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT count(*) FROM tb_borrowed")), qint64(2));
    }

    // A renewal held after its loan update, a return of the same loan held after
    // its debit: both lock the reader first, so one waits for the other instead
    // of the two deadlocking. The return always ends in its result; the renewal
    // either came first or finds the loan returned.
    void renewalRacesReturn()
    {
        lib->setRoleValue(1, 1013, QStringLiteral("0.50"));
        lib->addLoan(QStringLiteral("B1"), QStringLiteral("R1"), -3, 4);
        const auto [renewal, giveBack] =
            race(QStringList{QStringLiteral("cont_cnt = cont_cnt + 1"), QStringLiteral("UPDATE tb_reader SET rd_mny")},
                 true, 1500ms, [](Library &l, DbCursor *cur, int desk) {
                     return desk == 0 ? l.renewOn(cur, QStringLiteral("R1"), QStringLiteral("B1"))
                                      : l.returnOn(cur, QStringLiteral("R1"), QStringLiteral("B1"), false, false);
                 });
        QVERIFY2(giveBack.ok, qPrintable(both(renewal, giveBack)));
        QCOMPARE(giveBack.text, QStringLiteral("已从余额中扣除租金1.50元(持有3天)"));
        if (!renewal.ok)
            QCOMPARE(renewal.text, QStringLiteral("编号为R1的读者没有借阅过编号为B1的书籍资料，操作已被取消！"));
        QCOMPARE(lib->text(QStringLiteral("SELECT rd_mny FROM tb_reader WHERE rd_id = 'R1'")), QStringLiteral("98.50"));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT count(*) FROM tb_account")), qint64(1));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT count(*) FROM tb_bookborrow")), qint64(0));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT count(*) FROM tb_borrowed")), qint64(renewal.ok ? 2 : 1));
        if (renewal.ok)   // the charge row names the due time that the renewal set
            QCOMPARE(lib->text(QStringLiteral("SELECT rtn_date FROM tb_account")), QStringLiteral("2026-03-21 10:00:00"));
    }

    // A lending of a copy to the reader who still has it, held after the reader's
    // lock, against the return of that copy held after it put the copy back: the
    // return always succeeds; the lending is refused when it came first and lends
    // the returned copy when it came second. Never a deadlock.
    void returnRacesLendingToTheBorrower()
    {
        lib->addLoan(QStringLiteral("B1"), QStringLiteral("R1"), -3, 4);
        const auto [lending, giveBack] =
            race(QStringList{QStringLiteral("rd_over FROM tb_reader WHERE rd_id = %s"),
                             QStringLiteral("UPDATE tb_bookstore SET status = 1")},
                 true, 1500ms, [](Library &l, DbCursor *cur, int desk) {
                     return desk == 0 ? l.borrowOn(cur, QStringLiteral("R1"), QStringLiteral("B1"))
                                      : l.returnOn(cur, QStringLiteral("R1"), QStringLiteral("B1"), false, false);
                 });
        QVERIFY2(giveBack.ok, qPrintable(both(lending, giveBack)));
        if (!lending.ok)
            QCOMPARE(lending.text, QStringLiteral("当前编号为B1【名称:红楼梦】的书籍资料处于不在馆状态，请更换资料！"));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT count(*) FROM tb_bookborrow WHERE rd_id = 'R1'")),
                 qint64(lending.ok ? 1 : 0));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT status FROM tb_bookstore WHERE barid = 'B1'")),
                 qint64(lending.ok ? 0 : 1));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT count(*) FROM tb_borrowed")), qint64(lending.ok ? 2 : 1));
    }

    // Two returns of one reader, each costing 0.50, against a balance of 0.60,
    // both held where they debit: the second reads the balance only after the
    // first committed and is refused. The balance never goes below zero.
    void twoReturnsCannotOverdraw()
    {
        lib->setRoleValue(1, 1013, QStringLiteral("0.50"));
        lib->exec(QStringLiteral("UPDATE tb_reader SET rd_mny = 0.60 WHERE rd_id = 'R1'"));
        lib->addLoan(QStringLiteral("B1"), QStringLiteral("R1"), 0, 7);
        lib->addLoan(QStringLiteral("B2"), QStringLiteral("R1"), 0, 7);
        const auto [a, b] = race(QStringLiteral("UPDATE tb_reader SET rd_mny"), false, 1500ms,
                                 [](Library &l, DbCursor *cur, int desk) {
                                     return l.returnOn(cur, QStringLiteral("R1"),
                                                       desk == 0 ? QStringLiteral("B1") : QStringLiteral("B2"), false,
                                                       false);
                                 });
        QVERIFY2(a.ok != b.ok, qPrintable(both(a, b)));
        const Outcome &refused = a.ok ? b : a;
        QCOMPARE(refused.code, qint64(5009));
        QCOMPARE(refused.text, QStringLiteral("当前读者余额0.10元，本次归还应支付租金费用0.50元，读者充值余额不足，归还操作已被取消！"));
        QCOMPARE(refused.borrower, QStringLiteral("R1"));
        QCOMPARE(lib->text(QStringLiteral("SELECT rd_mny FROM tb_reader WHERE rd_id = 'R1'")), QStringLiteral("0.10"));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT count(*) FROM tb_account")), qint64(1));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT count(*) FROM tb_bookborrow")), qint64(1));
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

    // A lending at the desk while another session holds the reader's row and
    // frees it some time into the action, and a third holds the copy's row
    // throughout: the action's lock waits together stay within its lock wait,
    // however late the reader's row comes free (each wait is what is left of
    // it, in the whole seconds the server counts, never rounded past it); the
    // refusal is in the clerk's words, with nothing written. A lock wait of
    // 3 s stands in for the desk's 5 s.
    void heldRowsOneAfterTheOther_data()
    {
        QTest::addColumn<int>("freedAtMs");
        QTest::newRow("reader's row freed with 1.6 s left") << 1400;
        QTest::newRow("reader's row freed with 0.3 s left") << 2700;
    }
    void heldRowsOneAfterTheOther()
    {
        QFETCH(int, freedAtMs);
        using Clock = std::chrono::steady_clock;
        constexpr auto kLockWait = 3s;
        // What the refusal itself takes past the wait (its answer, the
        // rollback, the log), on a loaded machine.
        constexpr auto kTolerance = 250ms;
        MSSQL ms(lib->db().settings());
        ms.lockWaitSeconds = int(kLockWait.count());
        const std::shared_ptr<DbConnection> conn = ms.Conn();
        auto cursor = conn->cursor();
        DeskActionRequest req;
        req.op = DeskOp::Borrow;
        req.reader = QStringLiteral("R1");
        req.barcode = QStringLiteral("B1");
        req.kindText = QStringLiteral("书籍");
        req.userName = QStringLiteral("desk");

        vktest::HeldRows reader(lib->db(), QStringLiteral("SELECT rd_id FROM tb_reader WHERE rd_id = 'R1' FOR UPDATE"));
        vktest::HeldRows copy(lib->db(), QStringLiteral("SELECT barid FROM tb_bookstore WHERE barid = 'B1' FOR UPDATE"));
        QCOMPARE(reader.count(), 1);
        QCOMPARE(copy.count(), 1);
        const Clock::time_point start = Clock::now();
        Clock::time_point freed;
        std::thread freeing([&] {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(freedAtMs));
            reader.release();
            freed = Clock::now();
        });
        const DeskActionOutcome out = runDeskAction(&ms, conn.get(), cursor.get(), req);
        const Clock::time_point refused = Clock::now();
        freeing.join();
        conn->close();
        const auto at = [&](Clock::time_point t) {
            return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(t - start).count());
        };
        qInfo("reader's row freed after %lld ms, refused after %lld ms", at(freed), at(refused));
        QVERIFY(out.lockConflict);
        QCOMPARE(out.text, QStringLiteral("该书籍或读者正被其他操作占用，请稍后重试！"));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookborrow")), 0);
        QVERIFY2(refused - start <= kLockWait + kTolerance, qPrintable(QString::number(at(refused))));
    }

    // Four desks, 250 random lendings, renewals and returns each, on 50 copies
    // and 10 readers with small balances, binding limits, rent and fines, the
    // server clock moving on. Whatever the interleaving: no operation ends in a
    // database error, a copy is lent at most once and marked so, every balance is
    // its start less its charges to the cent and never below zero, no reader is
    // over his limit, and the log holds exactly the operations that succeeded.
    void randomDesks()
    {
        constexpr int kDesks = 4, kOps = 250, kCopies = 50, kReaders = 10;
        lib->setRoleValue(1, 1010, QStringLiteral("2"));
        lib->setRoleValue(1, 1013, QStringLiteral("0.05"));
        lib->setRoleValue(1, 1016, QStringLiteral("85"));
        lib->setRoleValue(1, 1020, QStringLiteral("3"));
        lib->setRoleValue(1, 1027, QStringLiteral("0.05"));
        lib->setRoleValue(1, 1040, QStringLiteral("2"));
        lib->setRoleValue(1, 1060, QStringLiteral("0.10"));
        QStringList readers, copies;
        for (int i = 1; i <= kReaders; ++i)
            readers << QStringLiteral("('D%1', '读者', 0, 1, %2, '2030-12-31 00:00:00')").arg(i, 2, 10, QLatin1Char('0'))
                           .arg((i % 5) * 0.60, 0, 'f', 2);
        for (int i = 1; i <= kCopies; ++i)   // every fifth copy has its own rent of 0.30 (0.255 a day at 85 %)
            copies << QStringLiteral("('C%1', %2, 'I242/%1', '00001', 1, 0, %3)")
                          .arg(i, 2, 10, QLatin1Char('0')).arg(1 + i % 2).arg(i % 5 == 0 ? "0.30" : "NULL");
        lib->exec(QStringLiteral("INSERT INTO tb_reader (rd_id, rd_name, rd_state, rd_roleid, rd_mny, rd_over) VALUES ")
                  + readers.join(QStringLiteral(", ")));
        lib->exec(QStringLiteral("INSERT INTO tb_bookstore (barid, bk_id, place, store, status, state, zj_mny) VALUES ")
                  + copies.join(QStringLiteral(", ")));
        lib->exec(QStringLiteral("DROP TEMPORARY TABLE IF EXISTS start_mny"));
        lib->exec(QStringLiteral("CREATE TEMPORARY TABLE start_mny AS SELECT rd_id, rd_mny FROM tb_reader"));

        struct Tally {
            int lent = 0, renewed = 0, returned = 0, refused = 0;
            QStringList dbErrors;
        };
        Tally tallies[kDesks];
        std::thread threads[kDesks];
        for (int d = 0; d < kDesks; ++d) {
            threads[d] = std::thread([&, d] {
                Tally &t = tallies[d];
                std::mt19937 rng(1000 + d);
                Desk desk = lib->openDesk();
                for (int i = 0; i < kOps; ++i) {
                    QString rd = QStringLiteral("D%1").arg(1 + int(rng() % kReaders), 2, 10, QLatin1Char('0'));
                    QString bar = QStringLiteral("C%1").arg(1 + int(rng() % kCopies), 2, 10, QLatin1Char('0'));
                    const unsigned kind = rng() % 10;   // 4 lend, 2 renew, 4 return
                    const unsigned pick = rng();
                    // An hour of server time passes per operation: loans fall due and overdue.
                    const QString now = QDateTime::fromString(kNow, QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                            .addSecs(qint64(i) * 3600)
                                            .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                    Outcome o;
                    try {
                        desk.cur->execute(QStringLiteral("SET @@timestamp = UNIX_TIMESTAMP(%s)"), {now});
                        // Renewals and returns mostly concern a copy that is on loan, as at a
                        // real desk: one of the open loans, as this desk sees them now.
                        if (kind >= 4 && pick % 5 != 0) {
                            desk.cur->execute(QStringLiteral("SELECT zl_id, rd_id FROM tb_bookborrow ORDER BY zl_id"));
                            const DbRows loans = desk.cur->fetchall();
                            if (!loans.isEmpty()) {
                                const DbRow &loan = loans.at(int((pick / 5) % unsigned(loans.size())));
                                bar = loan.value(0).toString();
                                rd = loan.value(1).toString();
                            }
                        }
                        if (kind < 4)
                            o = lib->borrowOn(desk.cur.get(), rd, bar);
                        else if (kind < 6)
                            o = lib->renewOn(desk.cur.get(), rd, bar);
                        else
                            o = lib->returnOn(desk.cur.get(), rd, bar, false, false);
                        if (o.ok)
                            desk.conn->commit();
                        else
                            desk.conn->rollback();
                    } catch (const DbError &e) {
                        o = Outcome{false, QStringLiteral("DbError:") + e.text(), -1, {}};
                    }
                    if (o.text.startsWith(QStringLiteral("DbError:"))) {
                        t.dbErrors << o.text;
                        try {
                            desk.conn->rollback();
                        } catch (const DbError &) {
                        }
                    } else if (!o.ok) {
                        ++t.refused;
                    } else {
                        ++(kind < 4 ? t.lent : kind < 6 ? t.renewed : t.returned);
                    }
                }
                desk.conn->close();
            });
        }
        for (auto &t : threads)
            t.join();

        Tally all;
        for (const Tally &t : tallies) {
            all.lent += t.lent;
            all.renewed += t.renewed;
            all.returned += t.returned;
            all.refused += t.refused;
            all.dbErrors += t.dbErrors;
        }
        qInfo("lent %d, renewed %d, returned %d, refused %d", all.lent, all.renewed, all.returned, all.refused);
        QVERIFY2(all.dbErrors.isEmpty(), qPrintable(all.dbErrors.join(QLatin1Char('\n'))));
        QVERIFY(all.lent > 0 && all.renewed > 0 && all.returned > 0 && all.refused > 0);

        // The log holds exactly the operations that succeeded; loans open = lent - returned.
        QCOMPARE(lib->scalar(QStringLiteral("SELECT count(*) FROM tb_borrowed WHERE logname = '借出操作'")), qint64(all.lent));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT count(*) FROM tb_borrowed WHERE logname = '续借操作'")),
                 qint64(all.renewed));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT count(*) FROM tb_borrowed WHERE logname = '归还操作'")),
                 qint64(all.returned));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT count(*) FROM tb_bookborrow")), qint64(all.lent - all.returned));
        // A copy is on loan exactly when it is marked as lent.
        QCOMPARE(lib->scalar(QStringLiteral("SELECT count(*) FROM tb_bookstore s LEFT JOIN tb_bookborrow b ON b.zl_id = s.barid "
                                            "WHERE s.barid LIKE 'C%' AND (s.status = 0) <> (b.zl_id IS NOT NULL)")),
                 qint64(0));
        // Balances: start less charges, to the cent, never negative.
        QCOMPARE(lib->scalar(QStringLiteral("SELECT count(*) FROM tb_reader r JOIN start_mny s ON s.rd_id = r.rd_id "
                                            "WHERE r.rd_mny <> s.rd_mny - (SELECT COALESCE(SUM(pay_zj + pay_fkj), 0) "
                                            "FROM tb_account a WHERE a.rd_id = r.rd_id)")),
                 qint64(0));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT count(*) FROM tb_reader WHERE rd_mny < 0")), qint64(0));
        QVERIFY(lib->scalar(QStringLiteral("SELECT count(*) FROM tb_account")) > 0);
        // Limits: at most three loans per reader, at most two renewals per loan.
        QCOMPARE(lib->scalar(QStringLiteral("SELECT count(*) FROM (SELECT rd_id FROM tb_bookborrow GROUP BY rd_id "
                                            "HAVING count(*) > 3) x")),
                 qint64(0));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT count(*) FROM tb_bookborrow WHERE cont_cnt > 2")), qint64(0));
    }
};

QTEST_MAIN(tst_circulation_concurrency)
#include "tst_circulation_concurrency.moc"
