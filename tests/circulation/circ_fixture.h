#pragma once
// A small library on the private test server for the circulation tests: a
// library database made by the program's creation code, a few locations, staff users,
// reader roles, readers and copies, a pinned server clock and workstation date.
#include "circulation/circulation_engine.h"
#include "circulation/desk_action.h"
#include "commonpack/dbbound.h"
#include "commonpack/connecttype.h"
#include "commonpack/workdate.h"
#include "libraryschema.h"
#include "testdb.h"

#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

namespace circtest {

// The moment at which every desk session's server clock stands.
inline const QString kNow = QStringLiteral("2026-03-10 10:00:00");
inline const QDate kToday(2026, 3, 10);

struct Desk {
    std::shared_ptr<DbConnection> conn;
    std::shared_ptr<DbCursor> cur;
};

// A home folder of the test's own while it lives, so that the settings file
// that the desk writes as its options change is the test's alone.
class OwnHome {
public:
    OwnHome()
    {
        qputenv("HOME", m_dir.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (m_dir.path() + QStringLiteral("/.config")).toLocal8Bit());
    }

private:
    QTemporaryDir m_dir;
};

// While it lives, every desk action has spent its whole bound by the time its
// commit returns, as a return does that met a server that stopped answering
// for most of its time and then went on.
struct BoundSpentAtCommit {
    int commits = 0;
    BoundSpentAtCommit() {
        setDeskCommittedHook([this] {
            ++commits;
            if (DbWorkBound *bound = DbWorkBound::current())
                bound->charge(bound->left());
        });
    }
    ~BoundSpentAtCommit() { setDeskCommittedHook({}); }
};

// What an operation gave: its result or its refusal.
struct Outcome {
    bool ok = false;
    QString text;        // result text or refusal message
    qint64 code = -1;    // refusal code, -1 when none
    QString borrower;    // return: the borrower (result or refusal)
};

// Answers the return's questions from a list and records what was asked.
class ScriptedPrompter : public CirculationPrompter {
public:
    bool overdueAnswer = true;
    bool paymentAnswer = true;
    QStringList asked;   // "overdue:<text>" / "payment:<text>"
    // Runs while a question is up, before it is answered: what other
    // sessions do while the clerk reads.
    std::function<void(Question)> whileAsked;
    bool confirm(Question q, const QString &text) override
    {
        if (whileAsked)
            whileAsked(q);
        if (q == Question::Overdue) {
            asked << QStringLiteral("overdue:") + text;
            return overdueAnswer;
        }
        asked << QStringLiteral("payment:") + text;
        return paymentAnswer;
    }
};

class Library {
public:
    explicit Library(const QString &testName)
        : m_db(vktest::createLibraryDatabase(testName)), m_ms(m_db->settings())
    {
        seed();
        reset();
        WorkDate::setOverride(kToday);
    }
    ~Library() { WorkDate::clearOverride(); }

    vktest::TestDb &db() { return *m_db; }
    MSSQL *ms() { return &m_ms; }

    void exec(const QString &sql, const QVariantList &values = {}) { m_db->exec(sql, values); }
    qint64 scalar(const QString &sql, const QVariantList &values = {}) { return m_db->scalar(sql, values); }
    QString text(const QString &sql, const QVariantList &values = {})
    {
        const DbRows rows = m_db->query(sql, values);
        if (rows.isEmpty() || rows.first().isEmpty() || rows.first().first().isNull())
            return QString();
        const QVariant v = rows.first().first();
        if (v.userType() == qMetaTypeId<Decimal>())
            return v.value<Decimal>().toString();
        if (v.typeId() == QMetaType::QDateTime)
            return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        return v.toString();
    }

    // A desk session: its own connection, the server clock pinned at `now`.
    // It waits for a row that another desk holds as long as a race of the
    // tests needs (the program's desks give up after a few seconds, and a
    // loaded machine can hold the other desk of a race longer than that).
    Desk openDesk(const QString &now = kNow)
    {
        Desk d;
        DbConnectParams params = m_db->params();
        params.lockWaitSeconds = 600;
        d.conn = dbOpen(params);
        d.cur = d.conn->cursor();
        d.cur->execute(QStringLiteral("SET @@timestamp = UNIX_TIMESTAMP(%s)"), {now});
        return d;
    }

    // The base rows of every case: readers R1, R2 (role 1, balance 100.00, valid
    // to 2030), R3 (role 2: no location restriction); book copies B1..B9 at
    // "00001" and B20 at "00002", all in the library; no loans, reservations,
    // log or charge rows; no reader-role parameters.
    void reset()
    {
        static const char *const deletes[] = {
            "DELETE FROM tb_account", "DELETE FROM tb_borrowed", "DELETE FROM tb_borrowpre",
            "DELETE FROM tb_bookborrow", "DELETE FROM tb_magzborrow", "DELETE FROM tb_bookstore",
            "DELETE FROM tb_magzstore", "DELETE FROM tb_reader", "DELETE FROM tb_ReaderRoleActionRight",
            "DELETE FROM tb_ReaderRoleAreaRight", "DELETE FROM tb_roleactionrightsub",
            "DELETE FROM tb_rolearearight WHERE roleid <> 1", "DELETE FROM tb_roleactionright WHERE roleid <> 1",
        };
        for (const char *sql : deletes)
            exec(QString::fromLatin1(sql));
        exec(QStringLiteral("DROP TRIGGER IF EXISTS trg_account_fail"));
        exec(QStringLiteral("UPDATE tb_info SET bk_pric = '25.00元' WHERE bk_id = 1"));
        exec(QStringLiteral("UPDATE tb_info SET bk_pric = '10.00' WHERE bk_id = 2"));
        exec(QStringLiteral("UPDATE tb_place SET share = NULL WHERE id = '00001'"));
        exec(QStringLiteral("INSERT INTO tb_roleactionright (roleid, rightid, allow) VALUES (2, 1025, 1), (3, 1025, 0)"));
        exec(QStringLiteral("INSERT INTO tb_rolearearight (roleid, areaid, allow) VALUES (2, '00001', 1), (2, '00003', 1)"));
        exec(QStringLiteral("INSERT INTO tb_ReaderRoleAreaRight (roleid, areaid, allow, limit_cnt) "
                            "VALUES (1, '00001', 1, NULL), (1, '00002', 1, NULL)"));
        exec(QStringLiteral(
            "INSERT INTO tb_reader (rd_id, rd_name, rd_state, rd_roleid, rd_mny, rd_over) VALUES "
            "('R1', '张三', 0, 1, 100.00, '2030-12-31 00:00:00'), ('R2', '李四', 0, 1, 100.00, '2030-12-31 00:00:00'), "
            "('R3', '王五', 0, 2, 100.00, '2030-12-31 00:00:00')"));
        QStringList copies;
        for (int i = 1; i <= 9; ++i)
            copies << QStringLiteral("('B%1', 1, 'I242/%1', '00001', 1, 0)").arg(i);
        copies << QStringLiteral("('B20', 2, 'I242/20', '00002', 1, 0)");
        exec(QStringLiteral("INSERT INTO tb_bookstore (barid, bk_id, place, store, status, state) VALUES ")
             + copies.join(QStringLiteral(", ")));
    }

    // A book copy in the library at "00001", written straight (as another
    // client would, whatever its spelling).
    void addCopy(const QString &barid)
    {
        exec(QStringLiteral("INSERT INTO tb_bookstore (barid, bk_id, place, store, status, state) "
                            "VALUES (%s, 1, 'I242/9', '00001', 1, 0)"),
             {barid});
    }

    void setRoleValue(int roleid, int code, const QString &value)
    {
        exec(QStringLiteral("REPLACE INTO tb_ReaderRoleActionRight (roleid, rightid, valueset) VALUES (%s, %s, %s)"),
             {roleid, code, value});
    }

    // A loan row written straight, relative to the pinned clock (days may be negative).
    void addLoan(const QString &barid, const QString &rdid, int borDays, int rtnDays, int contCnt = 0,
                 const QString &time = QStringLiteral("10:00:00"))
    {
        const QString bor = kToday.addDays(borDays).toString(Qt::ISODate) + QLatin1Char(' ') + time;
        const QString rtn = kToday.addDays(rtnDays).toString(Qt::ISODate) + QLatin1Char(' ') + time;
        exec(QStringLiteral("INSERT INTO tb_bookborrow (zl_id, rd_id, bor_date, rtn_date, cont_cnt, username) "
                            "VALUES (%s, %s, %s, %s, %s, 'desk')"),
             {barid, rdid, bor, rtn, contCnt});
        exec(QStringLiteral("UPDATE tb_bookstore SET status = 0, share_gcd = NULL WHERE barid = %s"), {barid});
    }

    // A loan relative to the server's own clock, for a desk that does not pin it.
    void addLoanByServerClock(const QString &barid, const QString &rdid, int borDays, int rtnDays)
    {
        exec(QStringLiteral("INSERT INTO tb_bookborrow (zl_id, rd_id, bor_date, rtn_date, cont_cnt, username) "
                            "VALUES (%s, %s, DATE_ADD(NOW(), INTERVAL %s DAY), DATE_ADD(NOW(), INTERVAL %s DAY), 0, "
                            "'desk')"),
             {barid, rdid, borDays, rtnDays});
        exec(QStringLiteral("UPDATE tb_bookstore SET status = 0, share_gcd = NULL WHERE barid = %s"), {barid});
    }

    void addReservation(const QString &barid, const QString &rdid, const QString &ctrl, const QString &over,
                        const QVariant &start = QVariant())
    {
        exec(QStringLiteral("INSERT INTO tb_borrowpre (zl_id, zl_kind, rd_id, ctrl_date, start_date, over_date, username) "
                            "VALUES (%s, 1, %s, %s, %s, %s, 'desk')"),
             {barid, rdid, ctrl, start, over});
    }

    // Runs one operation on a fresh desk and commits or rolls back as a desk does.
    Outcome run(const std::function<Outcome(DbCursor *)> &op, const QString &now = kNow)
    {
        Desk d = openDesk(now);
        Outcome o = op(d.cur.get());
        if (o.ok)
            d.conn->commit();
        else
            d.conn->rollback();
        d.conn->close();
        return o;
    }

    Outcome borrow(const QString &rd, const QString &bar, const QString &user = QStringLiteral("desk"),
                   const QString &now = kNow)
    {
        return run([&](DbCursor *cur) { return borrowOn(cur, rd, bar, user); }, now);
    }
    Outcome renew(const QString &rd, const QString &bar, const QString &user = QStringLiteral("desk"),
                  const QString &now = kNow)
    {
        return run([&](DbCursor *cur) { return renewOn(cur, rd, bar, user); }, now);
    }
    Outcome giveBack(const QString &rd, const QString &bar, bool askOverdue = false, bool askPayment = false,
                     const QString &user = QStringLiteral("desk"), const QString &now = kNow)
    {
        return run([&](DbCursor *cur) { return returnOn(cur, rd, bar, askOverdue, askPayment, user); }, now);
    }

    Outcome borrowOn(DbCursor *cur, const QString &rd, const QString &bar, const QString &user = QStringLiteral("desk"))
    {
        return capture([&] {
            const CirculationResult r = guf_DbControl::guf_Circulation_Borrow(cur, rd, bar, 1, QStringLiteral("书籍"),
                                                                              user, &m_ms);
            return Outcome{r.status == 1, r.text, -1, QString()};
        });
    }
    Outcome renewOn(DbCursor *cur, const QString &rd, const QString &bar, const QString &user = QStringLiteral("desk"))
    {
        return capture([&] {
            const CirculationResult r = guf_DbControl::guf_Circulation_ReNew(cur, rd, bar, 1, QStringLiteral("书籍"),
                                                                             user, &m_ms);
            return Outcome{r.status == 1, r.text, -1, QString()};
        });
    }
    Outcome returnOn(DbCursor *cur, const QString &rd, const QString &bar, bool askOverdue, bool askPayment,
                     const QString &user = QStringLiteral("desk"), const QString &gcd = QStringLiteral("00001"))
    {
        return capture([&] {
            const CirculationReturnResult r = guf_DbControl::guf_Circulation_Return(
                cur, rd, bar, 1, QStringLiteral("书籍"), user, gcd, true, askOverdue, askPayment, &m_ms);
            return Outcome{r.status == 1, r.text, -1, r.borrower};
        });
    }

    static Outcome capture(const std::function<Outcome()> &f)
    {
        try {
            return f();
        } catch (const CirculationError &e) {
            return Outcome{false, e.message(), e.code().value_or(-1), e.borrower()};
        } catch (const DbError &e) {
            return Outcome{false, QStringLiteral("DbError:") + e.text(), -1, QString()};
        }
    }

private:
    void seed()
    {
        exec(QStringLiteral("INSERT INTO tb_place (id, gcd, oth, share) VALUES ('00002', '二号馆', '', 0), ('00003', '三号馆', '', 1)"));
        exec(QStringLiteral("INSERT INTO tb_userrole (roleid, rolename, admin) VALUES (2, '流通员', 0), (3, '无权限', 0)"));
        exec(QStringLiteral("INSERT INTO tb_user (username, password, roleid, user_sgn, user_onl) VALUES "
                            "('desk', NULL, 2, 1, 0), ('noright', NULL, 3, 1, 0)"));
        exec(QStringLiteral("INSERT INTO tb_ReaderRole (roleid, rolename, admin) VALUES (1, '学生', 0), (2, '馆员', 1)"));
        // The periodical parameter codes exist only at edition levels above 0.
        exec(QStringLiteral("INSERT IGNORE INTO tb_ActionReader (right_id, right_name, default_value, scaleunit) VALUES "
                            "(1011, '期刊默认借阅天数', '15', '(天)'), (1014, '期刊默认日租金', '0.00', '(元)'), "
                            "(1017, '期刊非默认日租金折扣', '100', '(%)'), (1022, '期刊最多可借数量', '3', '(本)'), "
                            "(1026, '合计可外借总数量', '3', '(本)'), (1028, '归还期刊每过期一天罚款', '0.00', '(元)')"));
        exec(QStringLiteral("INSERT INTO tb_info (bk_id, bk_name, bk_pric, updatetimes) VALUES "
                            "(1, '红楼梦', '25.00元', 0), (2, '水浒传', '10.00', 0)"));
    }

    std::unique_ptr<vktest::TestDb> m_db;
    MSSQL m_ms;
};

} // namespace circtest
