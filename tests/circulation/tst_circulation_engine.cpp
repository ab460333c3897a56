// Lending, renewal and return through the circulation engine on the private
// test server: check order, parameters, copy states, reservations, location
// rights and limits, price limit, renewal rules, fines, rent, questions, codes.
#include "circ_fixture.h"
#include "circulation/circulation_sql.h"
#include "commonpack/guf_def.h"
#include "commonpack/keyfold.h"
#include "countingcursor.h"
#include "legacykeys.h"

#include <QScopeGuard>
#include <QtTest>

using namespace circtest;

// Drives lending, renewal and return against the test database through the Library fixture, which
// restores the same readers, copies, locations and role rows before every test, while a scripted
// prompter answers the engine's questions. Most cases write setup rows in SQL, call borrow, renew
// or giveBack (or the *On forms inside lib->run, so a test can wrap the cursor), then read the
// tables back to prove what was written or, after a refusal, that nothing was. Many data rows
// stack several failing conditions so that only the engine's first check can produce the expected
// text and code. Rule functions are also called directly on a desk connection that is rolled back.
class tst_circulation_engine : public QObject {
    Q_OBJECT

private:
    // Created once in initTestCase and reset in init; every test reaches the database, the engine
    // calls and the role parameters through it.
    std::unique_ptr<Library> lib;
    // Holds the answers the engine gets for its overdue and payment questions and records each
    // question it asks; replaced in init so neither answers nor the record carry over between
    // tests.
    std::shared_ptr<ScriptedPrompter> prompter;

    // Runs the statements in list order, so a later statement may rely on rows an earlier one
    // wrote; an empty list runs nothing.
    void execAll(const QStringList &statements)
    {
        for (const QString &sql : statements)
            lib->exec(sql);
    }

    // Journal 读者文摘, issue 9 priced 12.50, copy M1 at "00001".
    void addPeriodical(int status, int state)
    {
        // Deletes the copy rows first, then the issues, then the journals, the reverse of the
        // inserts below, so each delete finds no remaining row that refers to what it removes. The
        // two arguments land in the copy's status and state columns, read as in copyStates: status
        // 1 on the shelf, 0 out; state 0 normal.
        lib->exec(QStringLiteral("DELETE FROM tb_magzstore"));
        lib->exec(QStringLiteral("DELETE FROM tb_magzcollect"));
        lib->exec(QStringLiteral("DELETE FROM tb_infomagz"));
        lib->exec(QStringLiteral("INSERT INTO tb_infomagz (qk_id, qk_name) VALUES (7, '读者文摘')"));
        lib->exec(QStringLiteral("INSERT INTO tb_magzcollect (clt_id, qk_id, clt_price) VALUES (9, 7, 12.50)"));
        lib->exec(QStringLiteral("INSERT INTO tb_magzstore (barid, clt_id, place, store, status, state, is_bound) "
                                 "VALUES ('M1', 9, 'x', '00001', %s, %s, 0)"),
                  {status, state});
    }

private slots:
    void initTestCase()
    {
        VK_REQUIRE_TEST_DB();
        // One fixture for the whole run; the isolation between tests comes from reset in init, not
        // from a new connection per test.
        lib = std::make_unique<Library>(QStringLiteral("circengine"));
    }
    void cleanupTestCase()
    {
        // The engine's prompter is cleared before the fixture is destroyed, so nothing points at
        // the test's prompter after the run.
        setCirculationPrompter(nullptr);
        lib.reset();
    }
    void init()
    {
        // Puts the reference rows back before each test, so loans, reservations and role values
        // written by one case never reach the next.
        lib->reset();
        prompter = std::make_shared<ScriptedPrompter>();
        // The engine asks this prompter from now on; a fresh one starts with default answers and
        // an empty list of questions asked.
        setCirculationPrompter(prompter);
    }

    // ---- lending --------------------------------------------------------------

    // Each fixture fails several checks at once; the first in the order wins.
    void borrowCheckOrder_data()
    {
        // setup is SQL run before the call; code is the refusal's numeric code, 1404 for a card
        // fault or unknown reader, 2404 for a missing copy and -1 for every other row here.
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("barcode");
        QTest::addColumn<qint64>("code");
        QTest::addColumn<QString>("message");

        // B2 was due 2026-03-09 10:00, the day before today (2026-03-10 in these rows), so a row
        // that holds it also fails the overdue check.
        const QString overdueLoan = QStringLiteral(
            "INSERT INTO tb_bookborrow (zl_id, rd_id, bor_date, rtn_date, cont_cnt, username) "
            "VALUES ('B2', 'R1', '2026-03-01 10:00:00', '2026-03-09 10:00:00', 0, 'desk')");
        // Three loans due 2026-03-20, none overdue; with the copy about to be lent they make four
        // against the role's default limit of 3 named in the loan-limit row.
        const QStringList threeLoans = {
            QStringLiteral("INSERT INTO tb_bookborrow (zl_id, rd_id, bor_date, rtn_date, cont_cnt, username) VALUES "
                           "('B2', 'R1', '2026-03-05 10:00:00', '2026-03-20 10:00:00', 0, 'desk'), "
                           "('B3', 'R1', '2026-03-05 10:00:00', '2026-03-20 10:00:00', 0, 'desk'), "
                           "('B4', 'R1', '2026-03-05 10:00:00', '2026-03-20 10:00:00', 0, 'desk')")};
        // A minimum balance of 200.00 is above the reader's balance, so any row holding it also
        // fails the balance check.
        const QString minBalance = QStringLiteral(
            "INSERT INTO tb_ReaderRoleActionRight (roleid, rightid, valueset) VALUES (1, 1060, '200.00')");
        // A price limit of 5, below B1's price of 25.00, so a row holding it fails the price check
        // as well.
        const QString priceLimit5 = QStringLiteral(
            "INSERT INTO tb_ReaderRoleActionRight (roleid, rightid, valueset) VALUES (1, 1080, '5')");
        // R2's reservation window of B20 ended long ago in 2025, yet the
        // reserved-by-another-reader row below is still refused by it.
        const QString reservedByR2 = QStringLiteral(
            "INSERT INTO tb_borrowpre (zl_id, zl_kind, rd_id, ctrl_date, over_date, username) "
            "VALUES ('B20', 1, 'R2', '2025-01-01 10:00:00', '2025-01-04 10:00:00', 'desk')");
        // Takes location 00002 from the reader role; B20 is held at 二号馆, code 00002, so B20 fails
        // the reader location check too.
        const QString noReaderArea2 = QStringLiteral(
            "UPDATE tb_ReaderRoleAreaRight SET allow = 0 WHERE roleid = 1 AND areaid = '00002'");

        // The card of blanks trims to nothing and is refused with 1404 before the blank barcode or
        // the user without the lending sub-right is looked at.
        QTest::newRow("empty card") << QStringList() << "noright" << "  " << "" << qint64(1404)
                                    << "未检测到正确的读者编号，读者编号错误或者为空！";
        // The barcode of one blank is refused after the card passes its emptiness test but before
        // the staff sub-right and the reader lookup; NOPE never gets looked up.
        QTest::newRow("empty barcode") << QStringList() << "noright" << "NOPE" << " " << qint64(-1) << "图书编号不能为空！";
        QTest::newRow("staff sub-right") << QStringList() << "noright" << "NOPE" << "B1" << qint64(-1)
                                         << "当前用户没有权限进行外借操作，请与管理员联系！";
        // desk holds the sub-right, so the unknown reader is reported before the copy NOCOPY is
        // looked for; the code is 1404 like the empty card.
        QTest::newRow("unknown reader") << QStringList() << "desk" << "NOPE" << "NOCOPY" << qint64(1404)
                                        << "未查询到读者编号为'NOPE'的读者信息！";
        // The reader state wins over the expiry, the overdue loan and the minimum balance set in
        // the same row; the padded card " R1 " is quoted trimmed as R1.
        QTest::newRow("reader state")
            << (QStringList{QStringLiteral("UPDATE tb_reader SET rd_state = 1, rd_over = '2020-01-01', rd_mny = 0 WHERE rd_id = 'R1'"),
                            overdueLoan, minBalance})
            << "desk" << " R1 " << "NOCOPY" << qint64(-1) << "读者编号为'R1'的读者状态为非正常状态，无法借阅书籍资料！";
        // Expiry at 23:59:59 yesterday comes before the overdue loan and the balance in the same
        // row.
        QTest::newRow("expired")
            << (QStringList{QStringLiteral("UPDATE tb_reader SET rd_over = '2026-03-09 23:59:59', rd_mny = 0 WHERE rd_id = 'R1'"),
                            overdueLoan, minBalance})
            << "desk" << "R1" << "NOCOPY" << qint64(-1) << "读者编号为'R1'的读者已过有效期限,操作已被取消！";
        // The overdue loan wins over the minimum balance.
        QTest::newRow("overdue loan") << (QStringList{overdueLoan, minBalance}) << "desk" << "R1" << "NOCOPY"
                                      << qint64(-1) << "读者编号为'R1'的读者有资料逾期未还记录,请先归还,操作已被取消！";
        // The minimum balance wins over the loan limit that the three loans reach.
        QTest::newRow("minimum balance") << (threeLoans + QStringList{minBalance}) << "desk" << "R1" << "NOCOPY"
                                         << qint64(-1)
                                         << "因权限限制，进行当前操作的读者充值余额不能少于200.00元，操作已被取消！";
        // The message counts 3 lent, 0 reserved and 1 about to be lent against the limit 3; the
        // total of 4 exceeds it.
        QTest::newRow("loan limit") << threeLoans << "desk" << "R1" << "NOCOPY" << qint64(-1)
                                    << "因权限限制，读者借阅(含预借)的书籍总量超过权限限制3本(已借出书籍量：3；已预借书籍量：0；"
                                       "当前将要借出量：1)，操作已被取消！";
        // The copy is looked for only after all reader checks pass; the 2404 code marks the
        // missing copy, and R2's reservation of another copy plays no part.
        QTest::newRow("unknown copy") << (QStringList{reservedByR2}) << "desk" << "R1" << "NOCOPY" << qint64(2404)
                                      << "当前编号为NOCOPY的书籍资料不存在，操作已被取消！";
        // The reservation refusal comes before the staff and reader location checks and the price
        // limit that the same row would also fail.
        QTest::newRow("reserved by another reader")
            << (QStringList{reservedByR2, noReaderArea2, priceLimit5}) << "desk" << "R1" << "B20" << qint64(-1)
            << "当前编号为B20的书籍资料已经被其他读者提前预借！";
        // desk has no staff right at 二号馆, and the staff check comes before the reader location and
        // price checks in the row.
        QTest::newRow("staff location right")
            << (QStringList{noReaderArea2, priceLimit5}) << "desk" << "R1" << "B20" << qint64(-1)
            << "因用户馆藏地操作权限限制，不能操作编号为B20【名称:水浒传,馆藏地:二号馆】的书籍资料！";
        // admin passes the staff location check, so the reader's missing right at 00002 is what
        // refuses, still before the price limit.
        QTest::newRow("reader location right")
            << (QStringList{noReaderArea2, priceLimit5}) << "admin" << "R1" << "B20" << qint64(-1)
            << "因读者馆藏地操作权限及馆藏地外借(含预借)册数限制，不能操作编号为B20【名称:水浒传,馆藏地:二号馆】的书籍资料！";
        // Nothing is lent yet, so the total is 0.00 and B1's 25.00 alone exceeds 5.
        QTest::newRow("price limit") << (QStringList{priceLimit5}) << "desk" << "R1" << "B1" << qint64(-1)
                                     << "因权限限制，进行当前操作的读者外借图书价格合计金额不能多于5元，已经外借的资料合计金额0.00元，"
                                        "当前将要外借的书籍资料价格为25.00元，操作已被取消！";
    }
    void borrowCheckOrder()
    {
        QFETCH(QStringList, setup);
        QFETCH(QString, user);
        QFETCH(QString, card);
        QFETCH(QString, barcode);
        QFETCH(qint64, code);
        QFETCH(QString, message);
        execAll(setup);
        // Counted before the call so the check afterwards proves the refusal added no loan; the
        // log table starts empty after reset, so it must stay at 0.
        const qint64 loansBefore = lib->scalar(QStringLiteral("SELECT count(*) FROM tb_bookborrow"));
        const Outcome o = lib->borrow(card, barcode, user);
        QVERIFY(!o.ok);
        QCOMPARE(o.text, message);
        QCOMPARE(o.code, code);
        QCOMPARE(lib->scalar(QStringLiteral("SELECT count(*) FROM tb_bookborrow")), loansBefore);
        QCOMPARE(lib->scalar(QStringLiteral("SELECT count(*) FROM tb_borrowed")), qint64(0));
    }

    // The loan period from the role (or the fallback 7), parsed as a number.
    void borrowLoanPeriod_data()
    {
        QTest::addColumn<QString>("value");   // empty: no parameter row
        QTest::addColumn<int>("days");        // -1: refused
        // No 1010 row for the role: the loan period falls back to 7 days.
        QTest::newRow("fallback") << QString() << 7;
        QTest::newRow("role value") << "15" << 15;
        // Blanks around the value are trimmed before it is read as a number.
        QTest::newRow("padded") << " 20 " << 20;
        // A unit after the digits makes the whole value unreadable; there is no partial parse to
        // 15.
        QTest::newRow("not a number") << "15天" << -1;
        // Text shaped like a piece of a statement is refused as not a number like any other text.
        QTest::newRow("statement text") << "1 DAY), rd_id = ('x" << -1;
    }
    void borrowLoanPeriod()
    {
        QFETCH(QString, value);
        QFETCH(int, days);
        // A null value leaves the role without a 1010 row, which is what the fallback row needs.
        if (!value.isNull())
            lib->setRoleValue(1, 1010, value);
        // R1's own reservation of B1; the lending must consume it, which the empty reservation
        // table checks below.
        lib->addReservation(QStringLiteral("B1"), QStringLiteral("R1"), QStringLiteral("2026-03-08 09:00:00"),
                            QStringLiteral("2026-03-11 09:00:00"));
        // Card and barcode both arrive padded and are trimmed before use.
        const Outcome o = lib->borrow(QStringLiteral(" R1 "), QStringLiteral(" B1 "));
        if (days < 0) {
            QVERIFY(!o.ok);
            // The refusal quotes the trimmed value, and no loan row is written.
            QCOMPARE(o.text, QStringLiteral("读者角色参数1010的设置值'%1'不是有效的数值，操作已被取消！").arg(value.trimmed()));
            QCOMPARE(lib->scalar(QStringLiteral("SELECT count(*) FROM tb_bookborrow")), qint64(0));
            return;
        }
        QVERIFY2(o.ok, qPrintable(o.text));
        // The due date is today plus the period; with 15 days and today 2026-03-10 it reads
        // 2026-03-25.
        QCOMPARE(o.text, QStringLiteral("【书籍名称：红楼梦,馆藏地:默认馆藏地,应还日期：%1】")
                             .arg(kToday.addDays(days).toString(Qt::ISODate)));
        QCOMPARE(lib->text(QStringLiteral("SELECT bor_date FROM tb_bookborrow WHERE zl_id = 'B1' AND rd_id = 'R1'")), kNow);
        // The due time keeps the lending's time of day, 10:00:00, on the later date.
        QCOMPARE(lib->text(QStringLiteral("SELECT rtn_date FROM tb_bookborrow WHERE zl_id = 'B1'")),
                 kToday.addDays(days).toString(Qt::ISODate) + QStringLiteral(" 10:00:00"));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT cont_cnt FROM tb_bookborrow WHERE zl_id = 'B1'")), qint64(0));
        QCOMPARE(lib->text(QStringLiteral("SELECT username FROM tb_bookborrow WHERE zl_id = 'B1'")), QStringLiteral("desk"));
        // Status 0 marks the copy out; share_gcd is emptied on lending.
        QCOMPARE(lib->scalar(QStringLiteral("SELECT status FROM tb_bookstore WHERE barid = 'B1'")), qint64(0));
        QCOMPARE(lib->text(QStringLiteral("SELECT share_gcd FROM tb_bookstore WHERE barid = 'B1'")), QString());
        QCOMPARE(lib->scalar(QStringLiteral("SELECT count(*) FROM tb_borrowpre")), qint64(0));
        // One log row per lending: action, time, reader, copy, kind 1 for books and the staff
        // user.
        QCOMPARE(lib->text(QStringLiteral("SELECT concat(logname, '|', logtime, '|', rd_id, '|', zl_id, '|', zl_kind, '|', username) "
                                          "FROM tb_borrowed")),
                 QStringLiteral("借出操作|") + kNow + QStringLiteral("|R1|B1|1|desk"));
    }

    // Expiry against the workstation's date; overdue loans by the server's
    // calendar day (a loan due yesterday evening is overdue this morning).
    void readerDates_data()
    {
        // over is the reader's expiry written to rd_over; now is the moment handed to the engine
        // as the workstation's time.
        QTest::addColumn<QString>("over");
        QTest::addColumn<QString>("due");   // an existing loan's due time, empty: none
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("message");
        const QString overdue = QStringLiteral("读者编号为'R1'的读者有资料逾期未还记录,请先归还,操作已被取消！");
        // An expiry of 00:00 today still lets the reader borrow, while 23:59:59 yesterday has
        // expired: only the calendar date is compared.
        QTest::newRow("expires today") << "2026-03-10 00:00:00" << QString() << kNow << QString();
        QTest::newRow("expired yesterday") << "2026-03-09 23:59:59" << QString() << kNow
                                           << "读者编号为'R1'的读者已过有效期限,操作已被取消！";
        // The loan was due at 18:00 on the 9th and it is 09:00 on the 10th, so the loan is overdue
        // by date even though fewer than 24 hours have passed.
        QTest::newRow("due yesterday 18:00, now 09:00") << "2030-12-31 00:00:00" << "2026-03-09 18:00:00"
                                                         << "2026-03-10 09:00:00" << overdue;
        // The due time 08:00 has passed an hour ago, but the due day is today, so the loan is not
        // yet overdue.
        QTest::newRow("due today 08:00, now 09:00") << "2030-12-31 00:00:00" << "2026-03-10 08:00:00"
                                                    << "2026-03-10 09:00:00" << QString();
    }
    void readerDates()
    {
        QFETCH(QString, over);
        QFETCH(QString, due);
        QFETCH(QString, now);
        QFETCH(QString, message);
        // The expiry is bound as a statement parameter rather than written into the text.
        lib->exec(QStringLiteral("UPDATE tb_reader SET rd_over = %s WHERE rd_id = 'R1'"), {over});
        if (!due.isEmpty()) {
            lib->exec(QStringLiteral("INSERT INTO tb_bookborrow (zl_id, rd_id, bor_date, rtn_date, cont_cnt, username) "
                                     "VALUES ('B2', 'R1', '2026-03-01 10:00:00', %s, 0, 'desk')"),
                      {due});
        }
        // The fourth argument sets the moment the engine treats as now.
        const Outcome o = lib->borrow(QStringLiteral("R1"), QStringLiteral("B1"), QStringLiteral("desk"), now);
        if (message.isEmpty()) {
            QVERIFY2(o.ok, qPrintable(o.text));
        } else {
            QVERIFY(!o.ok);
            QCOMPARE(o.text, message);
        }
    }

    void copyStates_data()
    {
        // status 1 means on the shelf and 0 out; state 0 is normal, 1 withdrawn, 2 not for loan, 3
        // unknown, as the rows' messages show.
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("loanRow");
        QTest::addColumn<QString>("message");   // empty: lent
        QTest::newRow("normal") << 1 << 0 << false << QString();
        // State 5 lends: only states 1, 2 and 3 produce a refusal here.
        QTest::newRow("other state value") << 1 << 5 << false << QString();
        QTest::newRow("withdrawn") << 1 << 1 << false << "当前编号为B1【名称:红楼梦】的书籍资料处于注销状态,不能外借！";
        QTest::newRow("not for loan") << 1 << 2 << false << "当前编号为B1【名称:红楼梦】的书籍资料处于停借状态,不能外借！";
        QTest::newRow("unknown state") << 1 << 3 << false << "当前编号为B1【名称:红楼梦】书籍资料处于未知状态,不能外借！";
        // Status is checked before state: a withdrawn copy that is also out is reported as not in
        // the library.
        QTest::newRow("not in library") << 0 << 0 << false << "当前编号为B1【名称:红楼梦】的书籍资料处于不在馆状态，请更换资料！";
        QTest::newRow("withdrawn and not in library")
            << 0 << 1 << false << "当前编号为B1【名称:红楼梦】的书籍资料处于不在馆状态，请更换资料！";
        // The copy's status says on the shelf, but a loan row to R2 exists; the loan row is what
        // refuses.
        QTest::newRow("in library but a loan row") << 1 << 0 << true << "当前编号为B1【名称:红楼梦】的书籍资料已经被借出，请更换资料！";
    }
    void copyStates()
    {
        QFETCH(int, status);
        QFETCH(int, state);
        QFETCH(bool, loanRow);
        QFETCH(QString, message);
        lib->exec(QStringLiteral("UPDATE tb_bookstore SET status = %s, state = %s WHERE barid = 'B1'"), {status, state});
        if (loanRow)
            lib->exec(QStringLiteral("INSERT INTO tb_bookborrow (zl_id, rd_id, bor_date, rtn_date, cont_cnt, username) "
                                     "VALUES ('B1', 'R2', '2026-03-09 10:00:00', '2026-03-20 10:00:00', 0, 'desk')"));
        // B1 is lent to R1 when no message is expected; refusals carry code -1 in every row.
        const Outcome o = lib->borrow(QStringLiteral("R1"), QStringLiteral("B1"));
        if (message.isEmpty()) {
            QVERIFY2(o.ok, qPrintable(o.text));
        } else {
            QVERIFY(!o.ok);
            QCOMPARE(o.text, message);
            QCOMPARE(o.code, qint64(-1));
        }
    }

    // The reader's own reservation of the copy counts neither in the limit of
    // the kind nor in the location's limit, and lending consumes it.
    void ownReservationLeavesTheLimits()
    {
        // Two loans of R1 lent one day ago and due in ten, both at location 00001 like B1.
        lib->addLoan(QStringLiteral("B2"), QStringLiteral("R1"), -1, 10);
        lib->addLoan(QStringLiteral("B3"), QStringLiteral("R1"), -1, 10);
        // The role value 1026 is set to 1 so that the total limit applies; the existing comment
        // states why.
        lib->setRoleValue(1, 1026, QStringLiteral("1"));   // the total limit is not tested at edition level 0
        // Location 00001 now allows 3 for R1's role; with 2 loans held, lending B1 stays within it
        // only because R1's own reservation of B1 is not counted a second time.
        lib->exec(QStringLiteral("UPDATE tb_ReaderRoleAreaRight SET limit_cnt = 3 WHERE roleid = 1 AND areaid = '00001'"));
        lib->addReservation(QStringLiteral("B1"), QStringLiteral("R1"), QStringLiteral("2026-03-09 09:00:00"),
                            QStringLiteral("2026-03-12 09:00:00"));
        // Lends despite the location limit and the reservation; the reservation is then consumed.
        const Outcome o = lib->borrow(QStringLiteral("R1"), QStringLiteral("B1"));
        QVERIFY2(o.ok, qPrintable(o.text));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT count(*) FROM tb_borrowpre")), qint64(0));
        // A reservation of another copy counts: 3 loans + 1 + 1 reservation > 4.
        lib->exec(QStringLiteral("UPDATE tb_ReaderRoleAreaRight SET limit_cnt = NULL"));
        // Loan limit 4 for books; R1 now holds B1, B2 and B3.
        lib->setRoleValue(1, 1020, QStringLiteral("4"));
        lib->addReservation(QStringLiteral("B6"), QStringLiteral("R1"), QStringLiteral("2026-03-09 09:00:00"),
                            QStringLiteral("2026-03-12 09:00:00"));
        // Lending B4 would make 3 loans plus the reservation of B6 plus 1 = 5, over 4, and the
        // message lists each part.
        const Outcome refused = lib->borrow(QStringLiteral("R1"), QStringLiteral("B4"));
        QVERIFY(!refused.ok);
        QCOMPARE(refused.text, QStringLiteral("因权限限制，读者借阅(含预借)的书籍总量超过权限限制4本(已借出书籍量：3；已预借书籍量：1；"
                                              "当前将要借出量：1)，操作已被取消！"));
    }

    void readerAreaRules_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("place");
        // The row column holds allow and limit_cnt for the role's row at the place; an empty
        // column writes no row.
        QTest::addColumn<QString>("row");     // "" no row, else "allow,limit" (limit "N" = NULL)
        QTest::addColumn<qint64>("count");
        QTest::addColumn<bool>("right");
        QTest::addColumn<bool>("withinLimit");
        // R3's role is not bound by location rows: any place, even the empty one, with any count
        // passes both functions.
        QTest::newRow("unrestricted role, any place") << "R3" << "00003" << "" << qint64(100) << true << true;
        QTest::newRow("unrestricted role, empty place") << "R3" << "" << "" << qint64(100) << true << true;
        QTest::newRow("no row") << "R1" << "00003" << "" << qint64(0) << false << false;
        QTest::newRow("empty place") << "R1" << "" << "" << qint64(0) << false << false;
        // A row that would allow the place does not help a reader who does not exist.
        QTest::newRow("unknown reader") << "NOPE" << "00003" << "1,N" << qint64(0) << false << false;
        QTest::newRow("not allowed") << "R1" << "00003" << "0,N" << qint64(0) << false << false;
        // With a NULL limit, a count of 5 is still within and 6 is not.
        QTest::newRow("NULL limit, 5") << "R1" << "00003" << "1,N" << qint64(5) << true << true;
        QTest::newRow("NULL limit, 6") << "R1" << "00003" << "1,N" << qint64(6) << true << false;
        // With a limit, the count must stay below it: limit 2 admits count 1 but not 2, and limit
        // 0 admits nothing.
        QTest::newRow("limit 0") << "R1" << "00003" << "1,0" << qint64(0) << true << false;
        QTest::newRow("limit 2, 1") << "R1" << "00003" << "1,2" << qint64(1) << true << true;
        QTest::newRow("limit 2, 2") << "R1" << "00003" << "1,2" << qint64(2) << true << false;
    }
    void readerAreaRules()
    {
        QFETCH(QString, reader);
        QFETCH(QString, place);
        QFETCH(QString, row);
        QFETCH(qint64, count);
        QFETCH(bool, right);
        QFETCH(bool, withinLimit);
        if (!row.isEmpty()) {
            const QStringList parts = row.split(QLatin1Char(','));
            // parts[0] goes to allow; "N" in parts[1] writes NULL to limit_cnt, otherwise its
            // number.
            lib->exec(QStringLiteral("INSERT INTO tb_ReaderRoleAreaRight (roleid, areaid, allow, limit_cnt) VALUES (1, %s, %s, %s)"),
                      {place, parts[0].toInt(), parts[1] == QLatin1String("N") ? QVariant() : QVariant(parts[1].toInt())});
        }
        // The rule functions are called directly on a desk connection, and the rollback at the end
        // discards the inserted row.
        Desk d = lib->openDesk();
        // Whether the reader's role may act at the place at all.
        QCOMPARE(guf_DbControl::guf_getright_readerarea(d.cur.get(), reader, place), right);
        // Whether count stays within the place's limit, as the rows above show case by case.
        QCOMPARE(guf_DbControl::guf_getCountLimitRight_readerarea(d.cur.get(), reader, place, count), withinLimit);
        d.conn->rollback();
    }

    void priceLimit_data()
    {
        QTest::addColumn<QString>("limit");
        QTest::addColumn<QString>("balance");
        QTest::addColumn<int>("loans");          // loans of record 2
        QTest::addColumn<QString>("loanPrice");  // record 2's price text
        QTest::addColumn<QString>("price");      // record 1's price text (the copy lent)
        QTest::addColumn<QString>("message");    // empty: lent
        const QString m = QStringLiteral("因权限限制，进行当前操作的读者外借图书价格合计金额不能多于%1元，已经外借的资料合计金额%2元，"
                                         "当前将要外借的书籍资料价格为%3元，操作已被取消！");
        // 无限制 and a limit of 99999 both switch the check off: 2 loans at 9999 plus 99999 would
        // exceed any real limit, yet the copy is lent.
        QTest::newRow("无限制") << "无限制" << "0.00" << 2 << "9999" << "99999" << QString();
        QTest::newRow("99999 or more") << "99999" << "0.00" << 2 << "9999" << "99999" << QString();
        // The limit is the reader's balance, 50.00; four loans at 10.00 hold 40.00, so 10.01
        // brings 50.01 and is refused, while 10.00 reaches exactly 50.00 and lends.
        QTest::newRow("充值余额, over") << "充值余额" << "50.00" << 4 << "10.00" << "10.01元" << m.arg("50.00", "40.00", "10.01");
        QTest::newRow("充值余额, exact") << "充值余额" << "50.00" << 4 << "10.00" << "10.00" << QString();
        // The loan text "¥10.00" counts 10.00 and the price "25.00元" counts 25.00; 35 exceeds 30,
        // while the padded " 35 " limit is read as 35 and lends.
        QTest::newRow("custom, over") << "30" << "0.00" << 1 << "¥10.00" << "25.00元" << m.arg("30", "10.00", "25.00");
        QTest::newRow("custom, within") << " 35 " << "0.00" << 1 << "10.00" << "25.00元" << QString();
        // A negative limit is offset by the balance: -50 with 12.50 becomes -37.50, so even 0.01
        // is refused.
        QTest::newRow("negative") << "-50" << "12.50" << 0 << "10.00" << "0.01" << m.arg("-37.50", "0.00", "0.01");
        // A whole-number price text keeps its form in the message: 25, not 25.00.
        QTest::newRow("whole number price") << "20" << "0.00" << 0 << "10.00" << "25" << m.arg("20", "0.00", "25");
        // Thousands separators are dropped: "1,234.56" counts 1234.56, over 1000 with nothing
        // lent.
        QTest::newRow("thousands separator") << "1000" << "0.00" << 0 << "10.00" << "1,234.56" << m.arg("1000", "0.00", "1234.56");
        QTest::newRow("separators in loans") << "1000" << "0.00" << 1 << "1,000.00" << "0.01" << m.arg("1000", "1000.00", "0.01");
        // Price texts without a number count as nothing, so the limit 5 is never reached.
        QTest::newRow("no number") << "5" << "0.00" << 2 << "未定价" << "暂无" << QString();
        // Three loans at 10.5 sum to 31.50, already over 30; the copy's 0.125 keeps its three
        // places in the message.
        QTest::newRow("places differ") << "30" << "0.00" << 3 << "10.5" << "0.125元" << m.arg("30", "31.50", "0.125");
        // "CNY 1,0.0001" reads as 10.0001, so five loans hold 50.0005, just over 50 before the
        // copy's 1 is even added.
        QTest::newRow("places differ, separator") << "50" << "0.00" << 5 << "CNY 1,0.0001" << "1"
                                                  << m.arg("50", "50.0005", "1");
    }
    void priceLimit()
    {
        QFETCH(QString, limit);
        QFETCH(QString, balance);
        QFETCH(int, loans);
        QFETCH(QString, loanPrice);
        QFETCH(QString, price);
        QFETCH(QString, message);
        lib->setRoleValue(1, 1080, limit);
        // A loan limit of 10 keeps the count check out of the way for up to five loans.
        lib->setRoleValue(1, 1020, QStringLiteral("10"));
        lib->exec(QStringLiteral("UPDATE tb_reader SET rd_mny = %s WHERE rd_id = 'R1'"), {balance});
        // B1's title is record 1, so the copy lent is priced by this text; the copies lent
        // beforehand are of record 2.
        lib->exec(QStringLiteral("UPDATE tb_info SET bk_pric = %s WHERE bk_id = 1"), {price});
        lib->exec(QStringLiteral("UPDATE tb_info SET bk_pric = %s WHERE bk_id = 2"), {loanPrice});
        for (int i = 0; i < loans; ++i) {
            const QString bar = QStringLiteral("P%1").arg(i);
            // Each loan needs its own copy of record 2 on the shelf before addLoan lends it to R1.
            lib->exec(QStringLiteral("INSERT INTO tb_bookstore (barid, bk_id, place, store, status, state) VALUES (%s, 2, 'x', '00001', 1, 0)"),
                      {bar});
            // Lent one day ago and due in ten, so none of these loans is overdue.
            lib->addLoan(bar, QStringLiteral("R1"), -1, 10);
        }
        const Outcome o = lib->borrow(QStringLiteral("R1"), QStringLiteral("B1"));
        if (message.isEmpty()) {
            QVERIFY2(o.ok, qPrintable(o.text));
        } else {
            QVERIFY(!o.ok);
            QCOMPARE(o.text, message);
        }
    }

    // R1's loans for the loan-reading tests: one copy per price text (records
    // 10 and on), each due `dueDays` from today (negative: overdue), and two
    // periodicals priced 12.50 and NULL; R2 holds a loan that never counts.
    // Returns the price texts' sum as the lending message shows it.
    QString addPricedLoans(bool someOverdue)
    {
        // Thirteen price texts for records 10 to 22, chosen to catch merging or dropping of rows:
        // both duplicate texts and the case and blank variants must each count.
        const QVariantList texts = {
            QStringLiteral("25.00元"), QStringLiteral("25.00元"),   // duplicates
            QStringLiteral("25.00 "), QStringLiteral(" 25.00"),     // blanks
            QStringLiteral("a1.50"), QStringLiteral("A1.50"),       // case
            QStringLiteral("未定价"), QString(""), QVariant(),        // no number, empty, NULL
            QStringLiteral("１２.５元 8"), QStringLiteral("1,234.56"), QStringLiteral("0.125元"),
            QStringLiteral("CNY 1,0.0001")};
        // Clears earlier records 10 and on so the inserts below cannot collide.
        lib->exec(QStringLiteral("DELETE FROM tb_info WHERE bk_id >= 10"));
        for (int i = 0; i < texts.size(); ++i) {
            const int record = 10 + i;
            const QString bar = QStringLiteral("P%1").arg(record);
            lib->exec(QStringLiteral("INSERT INTO tb_info (bk_id, bk_name, bk_pric, updatetimes) VALUES (%s, 'x', %s, 0)"),
                      {record, texts.at(i)});
            lib->exec(QStringLiteral("INSERT INTO tb_bookstore (barid, bk_id, place, store, status, state) "
                                     "VALUES (%s, %s, 'x', '00001', 1, 0)"),
                      {bar, record});
            // Due yesterday (overdue), today (not yet) or later.
            lib->addLoan(bar, QStringLiteral("R1"), -20, someOverdue ? (i % 3) - 1 : 10);
        }
        // The periodical M1 of issue 9, priced 12.50, marked out.
        addPeriodical(0, 0);
        // Issue 10 with a NULL price: its loan counts as a loan but adds nothing to the price
        // total.
        lib->exec(QStringLiteral("INSERT INTO tb_magzcollect (clt_id, qk_id, clt_price) VALUES (10, 7, NULL)"));
        lib->exec(QStringLiteral("INSERT INTO tb_magzstore (barid, clt_id, place, store, status, state, is_bound) "
                                 "VALUES ('M2', 10, 'x', '00001', 0, 0, 0)"));
        // M1 is overdue only when someOverdue is set, due 23:59:59 yesterday; M2 is due later.
        lib->exec(QStringLiteral("INSERT INTO tb_magzborrow (zl_id, rd_id, bor_date, rtn_date, cont_cnt, username) VALUES "
                                 "('M1', 'R1', '2026-03-01 10:00:00', %s, 0, 'desk'), "
                                 "('M2', 'R1', '2026-03-01 10:00:00', '2026-03-20 10:00:00', 0, 'desk')"),
                  {someOverdue ? QStringLiteral("2026-03-09 23:59:59") : QStringLiteral("2026-03-20 10:00:00")});
        // An overdue loan of R2, which must appear in none of R1's counts.
        lib->addLoan(QStringLiteral("B9"), QStringLiteral("R2"), -20, -5);
        // 4 x 25.00 + 2 x 1.50 + 8 + 1234.56 + 0.125 + 10.0001 + 12.50
        return QStringLiteral("1368.1851");
    }

    // Lending reads the reader's loans in one statement: counts of both kinds,
    // overdue counts and (under a price limit) the prices agree with the
    // separate counts and the price union that they stand for, on texts that
    // differ only in case or blanks, duplicates, texts without a number, the
    // empty text and NULL.
    void loanReadAgreesWithSeparateQueries()
    {
        // The loans are written with overdue ones, so the overdue counts below are not zero.
        const QString expectedTotal = addPricedLoans(true);
        Desk d = lib->openDesk();
        // Builds the engine's statements for the server's database type.
        const CirculationSql sql(lib->ms()->DatabaseType);
        // The price union of the loans, summed text by text.
        d.cur->execute(QStringLiteral(
                           "SELECT tb_info.bk_pric FROM tb_bookborrow, tb_bookstore, tb_info "
                           "WHERE tb_bookborrow.rd_id = %s AND tb_bookstore.barid = tb_bookborrow.zl_id "
                           "AND tb_info.bk_id = tb_bookstore.bk_id UNION ALL "
                           "SELECT CAST(tb_magzcollect.clt_price AS CHAR(20)) FROM tb_magzborrow, tb_magzstore, tb_magzcollect "
                           "WHERE tb_magzborrow.rd_id = %s AND tb_magzstore.barid = tb_magzborrow.zl_id "
                           "AND tb_magzcollect.clt_id = tb_magzstore.clt_id"),
                       {"R1", "R1"});
        // Starts at zero with two places; the total keeps more places when a text has them, as
        // 1368.1851 shows.
        Decimal unionTotal = Decimal::fromParts(0, 2);
        for (const DbRow &row : d.cur->fetchall())
            unionTotal += circulation_detail::priceFromText(row.at(0).isNull() ? QString() : row.at(0).toString());
        QCOMPARE(unionTotal.toString(), expectedTotal);

        using namespace guf_DbControl;
        // Reading with and without prices must give the same counts; only the price total depends
        // on the flag.
        for (const bool withPrices : {false, true}) {
            const circulation_detail::ReaderLoans held =
                circulation_detail::readReaderLoans(d.cur.get(), sql, QStringLiteral("R1"), withPrices);
            // Each count from the single read must equal the matching separate rule query on the
            // same cursor.
            QCOMPARE(held.loans1, uf_getborrow_count(d.cur.get(), "R1", 1));
            QCOMPARE(held.loans2, uf_getborrow_count(d.cur.get(), "R1", 2));
            QCOMPARE(held.overdue1, uf_getborrowover_count(d.cur.get(), "R1", 1, lib->ms()));
            QCOMPARE(held.overdue2, uf_getborrowover_count(d.cur.get(), "R1", 2, lib->ms()));
            // Thirteen book loans and two periodical loans of R1; R2's B9 is left out.
            QCOMPARE(held.loans1, qint64(13));
            QCOMPARE(held.loans2, qint64(2));
            QCOMPARE(held.overdue1, qint64(5));   // due yesterday: records 10, 13, 16, 19, 22
            QCOMPARE(held.overdue2, qint64(1));
            // Without prices the total stays 0.00 even though the loans have prices.
            QCOMPARE(held.priceTotal.toString(), withPrices ? expectedTotal : QStringLiteral("0.00"));
        }
        // A reader without loans: zeros, no price.
        const auto none = circulation_detail::readReaderLoans(d.cur.get(), sql, QStringLiteral("R3"), true);
        QCOMPARE(none.loans1 + none.loans2 + none.overdue1 + none.overdue2, qint64(0));
        QCOMPARE(none.priceTotal.toString(), QStringLiteral("0.00"));
        // Discards the desk's work before the lending below runs on its own transaction.
        d.conn->rollback();

        // Under a price limit the overdue loans still refuse first.
        lib->setRoleValue(1, 1080, QStringLiteral("1"));
        lib->setRoleValue(1, 1020, QStringLiteral("100"));
        const Outcome o = lib->borrow(QStringLiteral("R1"), QStringLiteral("B1"));
        QVERIFY(!o.ok);
        QCOMPARE(o.text, QStringLiteral("读者编号为'R1'的读者有资料逾期未还记录,请先归还,操作已被取消！"));
    }

    // The price limit at its boundary with those loans: loans plus the copy's
    // price equal to the limit lend, one unit of the last place over refuses.
    void priceLimitBoundary_data()
    {
        QTest::addColumn<QString>("limit");
        QTest::addColumn<QString>("message");   // empty: lent
        // The loans hold 1368.1851 and B1 costs 25.00, so 1393.1851 is exactly reached and lends.
        QTest::newRow("equal") << "1393.1851" << QString();
        // One unit of the fourth place less and the same sum is refused.
        QTest::newRow("one over") << "1393.1850"
                                  << "因权限限制，进行当前操作的读者外借图书价格合计金额不能多于1393.1850元，已经外借的资料合计金额"
                                     "1368.1851元，当前将要外借的书籍资料价格为25.00元，操作已被取消！";
    }
    void priceLimitBoundary()
    {
        QFETCH(QString, limit);
        QFETCH(QString, message);
        // No overdue loans here, so only the price check can refuse.
        addPricedLoans(false);
        lib->setRoleValue(1, 1080, limit);
        lib->setRoleValue(1, 1020, QStringLiteral("100"));
        // Raises every location limit of the role so that 13 loans at 00001 cannot refuse first.
        lib->exec(QStringLiteral("UPDATE tb_ReaderRoleAreaRight SET limit_cnt = 100 WHERE roleid = 1"));
        const Outcome o = lib->borrow(QStringLiteral("R1"), QStringLiteral("B1"));
        if (message.isEmpty()) {
            QVERIFY2(o.ok, qPrintable(o.text));
            // Thirteen book loans plus B1 make 14 rows in the book loan table; the periodical
            // loans are in their own table.
            QCOMPARE(lib->scalar(QStringLiteral("SELECT count(*) FROM tb_bookborrow WHERE rd_id = 'R1'")), qint64(14));
        } else {
            QVERIFY(!o.ok);
            QCOMPARE(o.text, message);
        }
    }

    // A periodical copy goes the whole road: lent, renewed, returned.
    void periodicalRoundTrip()
    {
        // Rebuilds the periodical rows like addPeriodical, but with the copy's own rent of 0.10
        // per day.
        lib->exec(QStringLiteral("DELETE FROM tb_magzstore"));
        lib->exec(QStringLiteral("DELETE FROM tb_magzcollect"));
        lib->exec(QStringLiteral("DELETE FROM tb_infomagz"));
        lib->exec(QStringLiteral("INSERT INTO tb_infomagz (qk_id, qk_name) VALUES (7, '读者文摘')"));
        lib->exec(QStringLiteral("INSERT INTO tb_magzcollect (clt_id, qk_id, clt_price) VALUES (9, 7, 12.50)"));
        lib->exec(QStringLiteral("INSERT INTO tb_magzstore (barid, clt_id, place, store, status, state, is_bound, zj_mny) "
                                 "VALUES ('M1', 9, 'x', '00001', 1, 0, 0, 0.10)"));
        // Price limit 20 for the later refusal; 1011 set to 10, which gives the 10-day due dates
        // below.
        lib->setRoleValue(1, 1080, QStringLiteral("20"));
        lib->setRoleValue(1, 1011, QStringLiteral("10"));
        // Runs an engine call in a transaction and captures a refusal as an outcome; the lambdas
        // build ok true, so the not-ok outcome below can only come from the refusal.
        auto call = [&](auto op) {
            return lib->run([&](DbCursor *cur) { return Library::capture([&] { return op(cur); }); });
        };
        Outcome o = call([&](DbCursor *cur) {
            // Kind 2 is the periodical kind, with its label passed for the messages.
            const auto r = guf_DbControl::guf_Circulation_Borrow(cur, "R1", QStringLiteral("M1"), 2, "期刊", "desk", lib->ms());
            return Outcome{true, r.text, -1, {}};
        });
        QVERIFY2(o.ok, qPrintable(o.text));
        // Lent today and due ten days later, 2026-03-20.
        QCOMPARE(o.text, QStringLiteral("【期刊名称：读者文摘,馆藏地:默认馆藏地,应还日期：2026-03-20】"));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT status FROM tb_magzstore WHERE barid = 'M1'")), qint64(0));
        o = call([&](DbCursor *cur) {
            const auto r = guf_DbControl::guf_Circulation_ReNew(cur, "R1", QStringLiteral("M1"), 2, "期刊", "desk", lib->ms());
            return Outcome{true, r.text, -1, {}};
        });
        QVERIFY2(o.ok, qPrintable(o.text));
        // The renewal adds the same ten days to the old due date: 2026-03-30.
        QCOMPARE(o.text, QStringLiteral("【期刊名称：读者文摘,馆藏地:默认馆藏地,最新应还日期：2026-03-30】"));
        // A second copy of the same issue is priced 12.50 against the loan's 12.50: over 20.
        lib->exec(QStringLiteral("INSERT INTO tb_magzstore (barid, clt_id, place, store, status, state, is_bound) "
                                 "VALUES ('M2', 9, 'x', '00001', 1, 0, 0)"));
        o = call([&](DbCursor *cur) {
            const auto r = guf_DbControl::guf_Circulation_Borrow(cur, "R1", QStringLiteral("M2"), 2, "期刊", "desk", lib->ms());
            return Outcome{true, r.text, -1, {}};
        });
        QVERIFY(!o.ok);
        // 12.50 already lent plus 12.50 makes 25.00, over the limit of 20.
        QCOMPARE(o.text, QStringLiteral("因权限限制，进行当前操作的读者外借图书价格合计金额不能多于20元，已经外借的资料合计金额12.50元，"
                                        "当前将要外借的期刊资料价格为12.50元，操作已被取消！"));
        o = call([&](DbCursor *cur) {
            // No card is given: the engine finds the borrower from the loan. The return is at
            // 00001, the copy's home.
            const auto r = guf_DbControl::guf_Circulation_Return(cur, "", "M1", 2, "期刊", "desk", "00001", true, false,
                                                                 false, lib->ms());
            return Outcome{true, r.text, -1, r.borrower};
        });
        QVERIFY2(o.ok, qPrintable(o.text));
        // Lent and returned the same day counts as one day held, so the rent is 0.10.
        QCOMPARE(o.text, QStringLiteral("已从余额中扣除租金0.10元(持有1天)"));
        // The borrower is reported even though no card was given.
        QCOMPARE(o.borrower, QStringLiteral("R1"));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT status FROM tb_magzstore WHERE barid = 'M1'")), qint64(1));
        // Three periodical log rows: lending, renewal and return; the refused lending wrote none.
        QCOMPARE(lib->scalar(QStringLiteral("SELECT count(*) FROM tb_borrowed WHERE zl_kind = 2")), qint64(3));
    }

    // The periodical forms of the copy refusals differ from the book forms.
    void periodicalCopyStates_data()
    {
        QTest::addColumn<QString>("barcode");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("loanRow");
        QTest::addColumn<QString>("message");
        // A missing periodical copy carries code -1, unlike the book form's 2404.
        QTest::newRow("no copy") << "M9" << 1 << 0 << false << "当前编号为M9的期刊资料不存在，操作已被取消！";
        QTest::newRow("withdrawn") << "M1" << 1 << 1 << false << "当前编号为M1【名称:读者文摘】的期刊资料处于注销状态,不能外借！";
        QTest::newRow("not for loan") << "M1" << 1 << 2 << false << "当前编号为M1【名称:读者文摘】的资料处于停借状态,不能外借！";
        QTest::newRow("unknown state") << "M1" << 1 << 3 << false << "当前编号为M1【名称:读者文摘】的期刊资料处于未知状态,不能外借！";
        QTest::newRow("not in library") << "M1" << 0 << 1 << false
                                        << "当前编号为M1【名称:读者文摘】的期刊资料处于不在馆状态，请更换期刊资料！";
        QTest::newRow("a loan row") << "M1" << 1 << 0 << true
                                    << "当前编号为M1【名称:读者文摘】的期刊资料已经被借出，请更换期刊资料！";
    }
    void periodicalCopyStates()
    {
        QFETCH(QString, barcode);
        QFETCH(int, status);
        QFETCH(int, state);
        QFETCH(bool, loanRow);
        QFETCH(QString, message);
        // The single copy M1 with the row's status and state.
        addPeriodical(status, state);
        if (loanRow)
            lib->exec(QStringLiteral("INSERT INTO tb_magzborrow (zl_id, rd_id, bor_date, rtn_date, cont_cnt, username) "
                                     "VALUES ('M1', 'R2', '2026-03-09 10:00:00', '2026-03-20 10:00:00', 0, 'desk')"));
        // The periodical borrow has no fixture shortcut, so it runs inside lib->run with capture.
        const Outcome o = lib->run([&](DbCursor *cur) {
            return Library::capture([&] {
                const auto r = guf_DbControl::guf_Circulation_Borrow(cur, "R1", barcode, 2, "期刊", "desk", lib->ms());
                return Outcome{true, r.text, -1, {}};
            });
        });
        QVERIFY(!o.ok);
        QCOMPARE(o.text, message);
        QCOMPARE(o.code, qint64(-1));
    }

    // The periodical loan limit (1022) with the periodical counts in its message.
    void periodicalLoanLimit()
    {
        addPeriodical(1, 0);
        // The periodical loan limit is 1.
        lib->setRoleValue(1, 1022, QStringLiteral("1"));
        // M2 is already lent to R1, so lending M1 makes 2 against the limit 1.
        lib->exec(QStringLiteral("INSERT INTO tb_magzstore (barid, clt_id, place, store, status, state, is_bound) "
                                 "VALUES ('M2', 9, 'x', '00001', 0, 0, 0)"));
        lib->exec(QStringLiteral("INSERT INTO tb_magzborrow (zl_id, rd_id, bor_date, rtn_date, cont_cnt, username) "
                                 "VALUES ('M2', 'R1', '2026-03-09 10:00:00', '2026-03-20 10:00:00', 0, 'desk')"));
        const Outcome o = lib->run([&](DbCursor *cur) {
            return Library::capture([&] {
                const auto r = guf_DbControl::guf_Circulation_Borrow(cur, "R1", QStringLiteral("M1"), 2, "期刊", "desk", lib->ms());
                return Outcome{true, r.text, -1, {}};
            });
        });
        QVERIFY(!o.ok);
        QCOMPARE(o.text, QStringLiteral("因权限限制，读者借阅(含预借)的期刊总量超过权限限制1本(已借出期刊量：1；已预借期刊量：0；"
                                        "当前将要借出量：1)，操作已被取消！"));
    }

    // The shared-return rule: equal codes pass unread; otherwise the current
    // place is tested first, then the copy's home.
    void sharedReturnRule_data()
    {
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("message");   // empty: passes
        // The shared start of every refusal in this rule.
        const QString head = QStringLiteral("资料原始所属馆藏地和当前归还馆藏地不一致，并且");
        // Equal codes pass without a place row being read, so even the unknown NOPE on both sides
        // passes.
        QTest::newRow("equal, not shared") << "00002" << "00002" << QString();
        QTest::newRow("equal, unknown") << "NOPE" << "NOPE" << QString();
        // 00001 is made shared by the test and 00003 passes as shared, so a return between them
        // passes.
        QTest::newRow("both shared") << "00001" << "00003" << QString();
        // The current place is tested before the home: the unknown current is reported even though
        // the home 00002 is not shared either.
        QTest::newRow("current unknown") << "00002" << "NOPE"
                                         << head + "当前归还地代码为NOPE的馆藏地不存在，操作已被取消！";
        QTest::newRow("current not shared") << "00003" << "00002"
                                            << head + "当前归还地(代码为00002的馆藏地不支持通借通还功能)，操作已被取消！";
        QTest::newRow("home not shared") << "00002" << "00003"
                                         << head + "资料原始所属馆藏地(代码为00002的馆藏地不支持通借通还功能)，操作已被取消！";
        // A NULL share value counts as not shared.
        QTest::newRow("home share NULL") << "00004" << "00003"
                                         << head + "资料原始所属馆藏地(代码为00004的馆藏地不支持通借通还功能)，操作已被取消！";
        // Codes stored with an invisible character are quoted with it named.
        for (const vktest::QuotedInvisible &q : vktest::quotedInvisibles()) {
            QTest::addRow("current unknown, %s", q.name)
                << "00002" << "N" + q.character + "O" << head + "当前归还地代码为N" + q.shown + "O的馆藏地不存在，操作已被取消！";
            QTest::addRow("current not shared, %s", q.name)
                << "00003" << "0" + q.character + "5"
                << head + "当前归还地(代码为0" + q.shown + "5的馆藏地不支持通借通还功能)，操作已被取消！";
            QTest::addRow("home not shared, %s", q.name)
                << "0" + q.character + "5" << "00003"
                << head + "资料原始所属馆藏地(代码为0" + q.shown + "5的馆藏地不支持通借通还功能)，操作已被取消！";
        }
    }
    void sharedReturnRule()
    {
        QFETCH(QString, home);
        QFETCH(QString, current);
        QFETCH(QString, message);
        // 00001 is shared in every row; INSERT IGNORE leaves an existing 00004 row alone.
        lib->exec(QStringLiteral("UPDATE tb_place SET share = 1 WHERE id = '00001'"));
        lib->exec(QStringLiteral("INSERT IGNORE INTO tb_place (id, gcd, oth, share) VALUES ('00004', '四号馆', '', NULL)"));
        // Locations without shared circulation whose codes another client
        // stored with an invisible character.
        QStringList invisibleCodes;
        for (const vktest::QuotedInvisible &q : vktest::quotedInvisibles())
            invisibleCodes << QStringLiteral("0") + q.character + QStringLiteral("5");
        for (const QString &code : invisibleCodes)
            lib->exec(QStringLiteral("INSERT INTO tb_place (id, gcd, oth, share) VALUES (%s, '五号馆', '', 0)"), {code});
        // Removes the extra places even when a check returns early from the test.
        const auto placesGone = qScopeGuard([&] {
            for (const QString &code : invisibleCodes)
                lib->exec(QStringLiteral("DELETE FROM tb_place WHERE id = %s"), {code});
        });
        Desk d = lib->openDesk();
        try {
            // The rule returns true when the return may pass and otherwise throws.
            QVERIFY(guf_DbControl::uf_judge_TJTH(d.cur.get(), home, current));
            // Reaching this line means the rule passed, which only the rows without a message
            // expect.
            QVERIFY2(message.isEmpty(), "passed");
        } catch (const CirculationError &e) {
            QCOMPARE(e.message(), message);
            // Refusals of this rule carry no code; the caller's return attaches its own, as the
            // 5004 row of the next test shows.
            QVERIFY(!e.hasCode());
        }
        d.conn->rollback();
    }

    // With shared circulation in force (an edition level that has it), a
    // return at another location than the copy's home: the shared-return
    // rule's refusal (5004), the staff user's and the reader's location right
    // for the current location (5005, 5006), each naming the current
    // location's code with its invisible characters written out; with both
    // rights the copy is back, shared at the current location.
    void sharedReturnAtAnotherLocation_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("refusal");   // 0: returned
        QTest::addColumn<QString>("message");
        const QString copyTag = QStringLiteral("不能操作编号为B1【名称:红楼梦,馆藏地:默认馆藏地】的书籍资料！");
        for (const vktest::QuotedInvisible &q : vktest::quotedInvisibles()) {
            const QString code = QStringLiteral("0") + q.character + QStringLiteral("5");
            const QString shown = QStringLiteral("0") + q.shown + QStringLiteral("5");
            // The refusal quotes the current place's code with its invisible character shown.
            QTest::addRow("not shared 5004, %s", q.name)
                << code << 5004
                << "通借通还操作出错：资料原始所属馆藏地和当前归还馆藏地不一致，并且当前归还地(代码为" + shown
                       + "的馆藏地不支持通借通还功能)，操作已被取消！";
            QTest::addRow("staff location 5005, %s", q.name)
                << code << 5005 << "通借通还操作出错：因用户馆藏地代码为" + shown + "的馆藏地操作权限限制，" + copyTag;
            QTest::addRow("reader location 5006, %s", q.name)
                << code << 5006 << "通借通还操作出错：因读者馆藏地代码为" + shown + "的馆藏地操作权限限制，" + copyTag;
            QTest::addRow("returned, %s", q.name) << code << 0 << QString();
        }
    }
    void sharedReturnAtAnotherLocation()
    {
        QFETCH(QString, code);
        QFETCH(int, refusal);
        QFETCH(QString, message);
        // The override puts shared circulation in force for this test; the guard removes it
        // whatever the outcome.
        guf_function::setEditionLevelOverride(guf_function::FUC_TJTH());
        const auto editionBack = qScopeGuard([] { guf_function::setEditionLevelOverride(-1); });
        lib->exec(QStringLiteral("UPDATE tb_place SET share = 1 WHERE id = '00001'"));
        // The current place is shared in every row but the 5004 one.
        lib->exec(QStringLiteral("INSERT INTO tb_place (id, gcd, oth, share) VALUES (%s, '五号馆', '', %s)"),
                  {code, refusal == 5004 ? 0 : 1});
        // The guard removes the rights rows before the place they refer to.
        const auto placeGone = qScopeGuard([&] {
            lib->exec(QStringLiteral("DELETE FROM tb_rolearearight WHERE areaid = %s"), {code});
            lib->exec(QStringLiteral("DELETE FROM tb_ReaderRoleAreaRight WHERE areaid = %s"), {code});
            lib->exec(QStringLiteral("DELETE FROM tb_place WHERE id = %s"), {code});
        });
        // The staff role 2 gets the right at the current place only in the 5006 and returned rows.
        if (refusal != 5005 && refusal != 5004)
            lib->exec(QStringLiteral("INSERT INTO tb_rolearearight (roleid, areaid, allow) VALUES (2, %s, 1)"), {code});
        // The reader role gets the right only when the return is meant to succeed.
        if (refusal == 0)
            lib->exec(QStringLiteral("INSERT INTO tb_ReaderRoleAreaRight (roleid, areaid, allow, limit_cnt) "
                                     "VALUES (1, %s, 1, NULL)"),
                      {code});
        // Lent three days ago and due in ten, so no fine complicates the outcome.
        lib->addLoan(QStringLiteral("B1"), QStringLiteral("R1"), -3, 10);
        const Outcome o = lib->run([&](DbCursor *cur) {
            // No card, barcode B1, neither question asked, staff user desk, and the current place
            // given as the last argument.
            return lib->returnOn(cur, QString(), QStringLiteral("B1"), false, false, QStringLiteral("desk"), code);
        });
        // The borrower is known in every row, because the loan is found before any of these
        // refusals.
        QCOMPARE(o.borrower, QStringLiteral("R1"));
        if (refusal == 0) {
            QVERIFY2(o.ok, qPrintable(o.text));
            // Returned at another place, the copy is on the shelf with its share_gcd set to the
            // current place's code.
            QCOMPARE(lib->db().query(QStringLiteral("SELECT status, share_gcd FROM tb_bookstore WHERE barid = 'B1'")),
                     (DbRows{{qint64(1), code}}));
            return;
        }
        QVERIFY(!o.ok);
        QCOMPARE(o.text, message);
        QCOMPARE(o.code, qint64(refusal));
        // After a refusal the loan row is still there.
        QCOMPARE(lib->scalar(QStringLiteral("SELECT count(*) FROM tb_bookborrow WHERE zl_id = 'B1'")), qint64(1));
    }

    // Rule queries on rows that are not there: counts give 0, the copy's
    // location is refused.
    void ruleQueriesWithoutRows()
    {
        Desk d = lib->openDesk();
        DbCursor *cur = d.cur.get();
        // Counts for a reader that does not exist are 0, not a refusal.
        QCOMPARE(guf_DbControl::uf_getborrow_count(cur, QStringLiteral("NOPE"), 1), qint64(0));
        QCOMPARE(guf_DbControl::uf_getborrowover_count(cur, QStringLiteral("NOPE"), 2, lib->ms()), qint64(0));
        QCOMPARE(guf_DbControl::uf_getborrowpre_count(cur, QStringLiteral("NOPE"), 1), qint64(0));
        QCOMPARE(guf_DbControl::uf_getborrowpre_count_borrowing(cur, QStringLiteral("NOPE"), 1, QStringLiteral("B1")),
                 qint64(0));
        // B20's place is 00002 with the name 二号馆.
        QCOMPARE(guf_DbControl::uf_getgcdid_from_ziliaoid(cur, QStringLiteral("B20"), 1),
                 std::make_pair(QStringLiteral("00002"), QStringLiteral("二号馆")));
        try {
            // A copy without a row has no place, and the lookup throws rather than returning an
            // empty pair.
            guf_DbControl::uf_getgcdid_from_ziliaoid(cur, QStringLiteral("NOPE"), 1);
            QFAIL("no refusal");
        } catch (const CirculationError &e) {
            QCOMPARE(e.message(), QStringLiteral("未获取到资料的馆藏地信息!"));
        }
        d.conn->rollback();
    }

    // ---- renewal --------------------------------------------------------------

    void renewalCount_data()
    {
        // An empty limit leaves no 1040 row, so the fallback of 3 renewals applies.
        QTest::addColumn<QString>("limit");   // empty: fallback 3
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("ok");
        QTest::newRow("fallback, 0") << QString() << 0 << true;
        QTest::newRow("fallback, 2") << QString() << 2 << true;
        // A count equal to the limit refuses; with 3 allowed, the renewals already made must be
        // fewer than 3.
        QTest::newRow("fallback, 3") << QString() << 3 << false;
        // A limit of 0 refuses even the first renewal.
        QTest::newRow("zero renewals") << "0" << 0 << false;
    }
    void renewalCount()
    {
        QFETCH(QString, limit);
        QFETCH(int, count);
        QFETCH(bool, ok);
        if (!limit.isNull())
            lib->setRoleValue(1, 1040, limit);
        // Lent three days ago, due in four, with count renewals already made.
        lib->addLoan(QStringLiteral("B1"), QStringLiteral("R1"), -3, 4, count);
        const Outcome o = lib->renew(QStringLiteral("R1"), QStringLiteral("B1"));
        QCOMPARE(o.ok, ok);
        if (ok) {
            // Each renewal adds one to cont_cnt and writes one log row.
            QCOMPARE(lib->scalar(QStringLiteral("SELECT cont_cnt FROM tb_bookborrow WHERE zl_id = 'B1'")), qint64(count + 1));
            QCOMPARE(lib->text(QStringLiteral("SELECT concat(logname, '|', rd_id, '|', zl_id) FROM tb_borrowed")),
                     QStringLiteral("续借操作|R1|B1"));
        } else {
            QCOMPARE(o.text, QStringLiteral("当前读者最多可续借%1次当前书籍资料【书籍编号：B1,书籍名称：红楼梦,馆藏地:默认馆藏地】，操作已被取消！")
                                 .arg(limit.isNull() ? QStringLiteral("3") : limit));
            QCOMPARE(lib->scalar(QStringLiteral("SELECT cont_cnt FROM tb_bookborrow WHERE zl_id = 'B1'")), qint64(count));
        }
    }

    void renewalDue_data()
    {
        QTest::addColumn<int>("dueDays");      // due date relative to today
        QTest::addColumn<QString>("dueTime");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("period");   // 1010, empty: fallback 7
        QTest::addColumn<QString>("newDue");   // empty: refused as overdue
        // A loan due today can still be renewed; the new due is today plus the fallback 7:
        // 2026-03-17 10:00:00.
        QTest::newRow("due today") << 0 << "10:00:00" << kNow << QString() << "2026-03-17 10:00:00";
        // Due at 23:59 yesterday and renewed one minute after midnight: overdue by date and
        // refused.
        QTest::newRow("due yesterday, at 00:01") << -1 << "23:59:00" << "2026-03-10 00:01:00" << QString() << QString();
        // The period counts from the old due date and keeps its time: 2026-03-15 18:30 plus 15
        // days is 2026-03-30 18:30.
        QTest::newRow("due in 5 days, period 15") << 5 << "18:30:00" << kNow << "15" << "2026-03-30 18:30:00";
    }
    void renewalDue()
    {
        QFETCH(int, dueDays);
        QFETCH(QString, dueTime);
        QFETCH(QString, now);
        QFETCH(QString, period);
        QFETCH(QString, newDue);
        if (!period.isNull())
            lib->setRoleValue(1, 1010, period);
        // The loan's due day is dueDays from today at dueTime, with no renewals made.
        lib->addLoan(QStringLiteral("B1"), QStringLiteral("R1"), -10, dueDays, 0, dueTime);
        const Outcome o = lib->renew(QStringLiteral("R1"), QStringLiteral("B1"), QStringLiteral("desk"), now);
        if (newDue.isEmpty()) {
            QVERIFY(!o.ok);
            QCOMPARE(o.text, QStringLiteral("当前资料已超期，请及时归还,续借操作已被取消！"));
            return;
        }
        QVERIFY2(o.ok, qPrintable(o.text));
        // The message shows only the date part of the new due.
        QCOMPARE(o.text, QStringLiteral("【书籍名称：红楼梦,馆藏地:默认馆藏地,最新应还日期：%1】").arg(newDue.left(10)));
        QCOMPARE(lib->text(QStringLiteral("SELECT rtn_date FROM tb_bookborrow WHERE zl_id = 'B1'")), newDue);
    }

    void renewalRefusals_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("card");
        QTest::addColumn<qint64>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("user");      // empty: desk
        QTest::addColumn<QString>("barcode");   // empty: B1
        // Each of the first three fails the later checks too; the first in the order wins.
        QTest::newRow("empty card") << QString() << "  " << qint64(1404)
                                    << "未检测到正确的读者编号，读者编号错误或者为空！" << "noright" << " ";
        QTest::newRow("empty barcode") << QString() << "NOPE" << qint64(-1) << "图书编号不能为空！" << "noright" << " ";
        QTest::newRow("staff sub-right") << QString() << "NOPE" << qint64(-1)
                                         << "当前用户没有权限进行续借操作，请与管理员联系！" << "noright" << "";
        // R2 exists but has not borrowed B1, which R1 holds.
        QTest::newRow("lent to another reader") << QString() << "R2" << qint64(-1)
                                                << "编号为R2的读者没有借阅过编号为B1的书籍资料，操作已被取消！" << "" << "";
        QTest::newRow("unknown reader") << QString() << "NOPE" << qint64(1404) << "未查询到读者编号为'NOPE'的读者信息！" << "" << "";
        // A state of 2 is not normal, so renewal is refused like lending.
        QTest::newRow("reader state") << "UPDATE tb_reader SET rd_state = 2 WHERE rd_id = 'R1'" << "R1" << qint64(-1)
                                      << "读者编号为'R1'的读者状态为非正常状态，无法借阅书籍资料！" << "" << "";
        // An expiry of yesterday's date refuses.
        QTest::newRow("expired") << "UPDATE tb_reader SET rd_over = '2026-03-09' WHERE rd_id = 'R1'" << "R1"
                                 << qint64(-1) << "读者编号为'R1'的读者已过有效期限,操作已被取消！" << "" << "";
        // 100.01 is one cent above the reader's balance of 100.00.
        QTest::newRow("minimum balance")
            << "INSERT INTO tb_ReaderRoleActionRight (roleid, rightid, valueset) VALUES (1, 1060, '100.01')" << "R1"
            << qint64(-1) << "因权限限制，进行当前操作的读者充值余额不能少于100.01元，操作已被取消！" << "" << "";
        // Removes the right at 00001 from every reader role; B1 is held there.
        QTest::newRow("reader location")
            << "UPDATE tb_ReaderRoleAreaRight SET allow = 0 WHERE areaid = '00001'" << "R1" << qint64(-1)
            << "因读者馆藏地操作权限限制，不能操作编号为B1【书籍名称：红楼梦,馆藏地:默认馆藏地】的书籍资料！" << "" << "";
        // The staff role 2 loses its right at 00001 while the reader keeps theirs.
        QTest::newRow("staff location")
            << "UPDATE tb_rolearearight SET allow = 0 WHERE roleid = 2 AND areaid = '00001'" << "R1" << qint64(-1)
            << "因用户馆藏地操作权限限制，不能操作编号为B1【书籍名称：红楼梦,馆藏地:默认馆藏地】的书籍资料！" << "" << "";
    }
    void renewalRefusals()
    {
        QFETCH(QString, setup);
        QFETCH(QString, card);
        QFETCH(qint64, code);
        QFETCH(QString, message);
        QFETCH(QString, user);
        QFETCH(QString, barcode);
        // Every row starts from a renewable loan of B1 by R1.
        lib->addLoan(QStringLiteral("B1"), QStringLiteral("R1"), -3, 4);
        if (!setup.isEmpty())
            lib->exec(setup);
        const Outcome o = lib->renew(card, barcode.isEmpty() ? QStringLiteral("B1") : barcode,
                                     user.isEmpty() ? QStringLiteral("desk") : user);
        QVERIFY(!o.ok);
        QCOMPARE(o.text, message);
        QCOMPARE(o.code, code);
        // No refusal may count a renewal.
        QCOMPARE(lib->scalar(QStringLiteral("SELECT cont_cnt FROM tb_bookborrow WHERE zl_id = 'B1'")), qint64(0));
    }

    // Renewal moves the copy's reservation on, whoever made it.
    void renewalMovesReservation()
    {
        // B1 lent to R1 while R2 holds a reservation of it.
        lib->addLoan(QStringLiteral("B1"), QStringLiteral("R1"), -3, 4);
        lib->addReservation(QStringLiteral("B1"), QStringLiteral("R2"), QStringLiteral("2026-03-05 09:00:00"),
                            QStringLiteral("2026-03-12 09:00:00"));
        const Outcome o = lib->renew(QStringLiteral("R1"), QStringLiteral("B1"));
        QVERIFY2(o.ok, qPrintable(o.text));
        // The reservation's window of 2026-03-05 to 2026-03-12 is moved to start at its old end
        // and end on 2026-03-19.
        QCOMPARE(lib->text(QStringLiteral("SELECT start_date FROM tb_borrowpre")), QStringLiteral("2026-03-12 09:00:00"));
        QCOMPARE(lib->text(QStringLiteral("SELECT over_date FROM tb_borrowpre")), QStringLiteral("2026-03-19 09:00:00"));
    }

    // A barcode typed in lower case (or full width, or with an invisible
    // character) finds the copy; the loan, log and charge rows carry the
    // copy's barcode as the copy holds it.
    void rowsCarryTheCopysOwnBarcode()
    {
        // A default rent of 1.00 makes the return write a charge row, whose barcode is checked
        // too.
        lib->setRoleValue(1, 1013, QStringLiteral("1.00"));
        Outcome o = lib->borrow(QStringLiteral("R1"), QStringLiteral("b1"));
        QVERIFY2(o.ok, qPrintable(o.text));
        // Full-width letters and digits fold to B1.
        o = lib->renew(QStringLiteral("R1"), QStringLiteral("\uFF42\uFF11"));   // ｂ１
        QVERIFY2(o.ok, qPrintable(o.text));
        // A zero-width space inside the barcode is ignored when finding the copy.
        o = lib->giveBack(QString(), QStringLiteral("b\u200B1"));
        QVERIFY2(o.ok, qPrintable(o.text));
        QCOMPARE(lib->text(QStringLiteral("SELECT GROUP_CONCAT(CONCAT(logname, ':', zl_id, ':', rd_id) ORDER BY logid "
                                          "SEPARATOR ' ') FROM tb_borrowed")),
                 QStringLiteral("借出操作:B1:R1 续借操作:B1:R1 归还操作:B1:R1"));
        // The binary cast makes the comparison byte for byte, so a lower-case b1 stored in the
        // charge row would not match.
        QCOMPARE(lib->text(QStringLiteral("SELECT CAST(zl_id AS BINARY) FROM tb_account")), QStringLiteral("B1"));
        // The loan row, looked at byte for byte while the copy is out.
        o = lib->borrow(QStringLiteral("R1"), QStringLiteral("b2"));
        QVERIFY2(o.ok, qPrintable(o.text));
        QCOMPARE(lib->text(QStringLiteral("SELECT CAST(zl_id AS BINARY) FROM tb_bookborrow")), QStringLiteral("B2"));
        // No log row holds the lower-case spelling of b2 as typed.
        QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_borrowed WHERE BINARY zl_id = 'b2'")), 0);
    }

    // ---- return ---------------------------------------------------------------

    void returnCharges_data()
    {
        QTest::addColumn<QString>("fine");        // 1027, empty: fallback
        QTest::addColumn<QString>("rentDefault"); // 1013
        QTest::addColumn<QString>("ownRent");     // zj_mny, empty: NULL
        QTest::addColumn<QString>("discount");    // 1016
        QTest::addColumn<int>("borDays");
        QTest::addColumn<int>("rtnDays");
        QTest::addColumn<QString>("balance");
        QTest::addColumn<qint64>("code");         // -1: returned
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("balanceAfter");
        QTest::addColumn<QString>("charge");      // "rent|fine", empty: no charge row

        const QString none;
        // Returned on the due date: no fine, no rent, no charge row and no text.
        QTest::newRow("on the due date") << none << none << none << none << -7 << 0 << "100.00" << qint64(-1) << ""
                                         << "100.00" << "";
        // Due seven days after a lending ten days ago, that is 2026-03-07 10:00, and returned
        // today: three days late at 0.10 is 0.30, leaving 99.70.
        QTest::newRow("fine 0.10 x 3 days") << "0.10" << none << none << none << -10 << -3 << "100.00" << qint64(-1)
                                            << "超期归还罚款0.30元(应还日期：2026-03-07 10:00:00，超期3天)" << "99.70"
                                            << "0.00|0.30";
        // The charge is rounded once (half away from zero) and that amount is both
        // debited and recorded; the text keeps the exact amount.
        QTest::newRow("own rent at 85 %, one day") << none << "0.50" << "0.30" << "85" << 0 << 7 << "10.00"
                                                   << qint64(-1) << "已从余额中扣除租金0.255元(持有1天)" << "9.74"
                                                   << "0.26|0.00";
        // No default, own rent 0.30 for two days at 85 %: 0.510 exactly, 0.51 debited from 100.00.
        QTest::newRow("own rent at 85 %, two days") << none << none << "0.30" << "85" << -2 << 7 << "100.00"
                                                    << qint64(-1) << "已从余额中扣除租金0.510元(持有2天)" << "99.49"
                                                    << "0.51|0.00";
        // Lent today counts as one day held, so the default 0.50 is charged once.
        QTest::newRow("default rent, day of lending") << none << "0.50" << none << none << 0 << 7 << "100.00"
                                                      << qint64(-1) << "已从余额中扣除租金0.50元(持有1天)" << "99.50"
                                                      << "0.50|0.00";
        // The copy's own rent of 0.00 takes the place of the default 0.50, so nothing is charged.
        QTest::newRow("own rent 0.00") << none << "0.50" << "0.00" << none << -5 << 7 << "100.00" << qint64(-1)
                                       << "" << "100.00" << "";
        // Held ten days at 0.20 is 2.00 rent, plus 0.30 fine for three days, 2.30 in one debit.
        QTest::newRow("fine and rent") << "0.10" << "0.20" << none << none << -10 << -3 << "100.00" << qint64(-1)
                                       << "扣款2.30元(租金2.00元,超期罚款0.30元,超期3天;共持有10天)" << "97.70"
                                       << "2.00|0.30";
        // No fine is set, so nothing is charged, but the text still reports the three days late.
        QTest::newRow("overdue without fine") << none << none << none << none << -10 << -3 << "100.00" << qint64(-1)
                                              << "编号为B1【名称:红楼梦,馆藏地:默认馆藏地】的书籍资料已经过期3天！"
                                              << "100.00" << "";
        // A balance equal to the charge is enough and ends at 0.00.
        QTest::newRow("balance equal to the charge") << "1.00" << none << none << none << -8 << -1 << "1.00"
                                                     << qint64(-1)
                                                     << "超期归还罚款1.00元(应还日期：2026-03-09 10:00:00，超期1天)"
                                                     << "0.00" << "0.00|1.00";
        // A charge one cent over the balance is refused with 5009 and the balance is left as it
        // was.
        QTest::newRow("balance short by 0.01") << "1.01" << none << none << none << -8 << -1 << "1.00" << qint64(5009)
                                               << "当前读者余额1.00元，本次归还应支付逾期费用1.01元，读者充值余额不足，归还操作已被取消！"
                                               << "1.00" << "";
        // Each part is rounded on its own: 0.005 rent and 0.005 fine become 0.01 each, so 0.02 is
        // debited, while the text shows the exact 0.010.
        QTest::newRow("half cents, each rounded up") << "0.005" << "0.005" << none << none << -1 << -1 << "0.02"
                                                     << qint64(-1)
                                                     << "扣款0.010元(租金0.005元,超期罚款0.005元,超期1天;共持有1天)"
                                                     << "0.00" << "0.01|0.01";
        // The balance of 0.01 covers the exact 0.010 but not the rounded 0.02, so the return is
        // refused.
        QTest::newRow("half cents, balance short of the rounded amounts")
            << "0.005" << "0.005" << none << none << -1 << -1 << "0.01" << qint64(5009)
            << "当前读者余额0.01元，本次归还应支付逾期费用0.005元和租金费用0.005元，合计0.010元，读者充值余额不足，归还操作已被取消！"
            << "0.01" << "";
        // Both parts appear in the refusal, fine first, then rent and the total.
        QTest::newRow("fine, rent and short")
            << "0.10" << "0.20" << none << none << -10 << -3 << "2.00" << qint64(5009)
            << "当前读者余额2.00元，本次归还应支付逾期费用0.30元和租金费用2.00元，合计2.30元，读者充值余额不足，归还操作已被取消！"
            << "2.00" << "";
    }
    void returnCharges()
    {
        QFETCH(QString, fine);
        QFETCH(QString, rentDefault);
        QFETCH(QString, ownRent);
        QFETCH(QString, discount);
        QFETCH(int, borDays);
        QFETCH(int, rtnDays);
        QFETCH(QString, balance);
        QFETCH(qint64, code);
        QFETCH(QString, text);
        QFETCH(QString, balanceAfter);
        QFETCH(QString, charge);
        if (!fine.isNull())
            lib->setRoleValue(1, 1027, fine);
        if (!rentDefault.isNull())
            lib->setRoleValue(1, 1013, rentDefault);
        if (!discount.isNull())
            lib->setRoleValue(1, 1016, discount);
        // An empty ownRent writes NULL, so the role's default rent applies.
        lib->exec(QStringLiteral("UPDATE tb_bookstore SET zj_mny = %s WHERE barid = 'B1'"),
                  {ownRent.isNull() ? QVariant() : QVariant(ownRent)});
        lib->exec(QStringLiteral("UPDATE tb_reader SET rd_mny = %s WHERE rd_id = 'R1'"), {balance});
        // Lent borDays and due rtnDays from today, both at 10:00:00.
        lib->addLoan(QStringLiteral("B1"), QStringLiteral("R1"), borDays, rtnDays);

        // The two false flags skip both questions, so the charge is taken without asking.
        const Outcome o = lib->giveBack(QStringLiteral("R1"), QStringLiteral("B1"), false, false);
        QCOMPARE(o.text, text);
        QCOMPARE(o.code, code);
        // Every row with a code other than -1 is a refusal.
        QCOMPARE(o.ok, code < 0);
        QCOMPARE(o.borrower, QStringLiteral("R1"));
        QCOMPARE(lib->text(QStringLiteral("SELECT rd_mny FROM tb_reader WHERE rd_id = 'R1'")), balanceAfter);
        // Empty when no charge row was written; otherwise rent and fine as debited.
        QCOMPARE(lib->text(QStringLiteral("SELECT concat(pay_zj, '|', pay_fkj) FROM tb_account")), charge);
        QCOMPARE(lib->scalar(QStringLiteral("SELECT count(*) FROM tb_bookborrow")), qint64(o.ok ? 0 : 1));
        if (!charge.isEmpty())
            QCOMPARE(lib->text(QStringLiteral("SELECT concat(pay_reason, '|', pay_way, '|', pay_pcj, '|', rd_id, '|', zl_id, '|', "
                                              "zl_kind, '|', bor_date, '|', rtn_date, '|', rel_date, '|', pun_oth, '|', username) "
                                              "FROM tb_account")),
                     QStringLiteral("租金或罚金|扣除押金|0.00|R1|B1|1|%1 10:00:00|%2 10:00:00|%3|从充值余额中扣款|desk")
                         .arg(kToday.addDays(borDays).toString(Qt::ISODate), kToday.addDays(rtnDays).toString(Qt::ISODate), kNow));
        if (o.ok) {
            // A returned copy is back on the shelf with one return log row.
            QCOMPARE(lib->scalar(QStringLiteral("SELECT status FROM tb_bookstore WHERE barid = 'B1'")), qint64(1));
            QCOMPARE(lib->text(QStringLiteral("SELECT concat(logname, '|', logtime, '|', rd_id, '|', zl_id, '|', zl_kind, '|', username) "
                                              "FROM tb_borrowed")),
                     QStringLiteral("归还操作|") + kNow + QStringLiteral("|R1|B1|1|desk"));
        }
    }

    void returnQuestions_data()
    {
        QTest::addColumn<bool>("askOverdue");
        QTest::addColumn<bool>("askPayment");
        QTest::addColumn<bool>("overdueAnswer");
        QTest::addColumn<bool>("paymentAnswer");
        QTest::addColumn<qint64>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("questions");
        // Both questions asked and both answered yes: the return goes on and the fine is taken.
        QTest::newRow("both asked, both accepted") << true << true << true << true << qint64(-1)
                                                   << "超期归还罚款0.30元(应还日期：2026-03-07 10:00:00，超期3天)" << 2;
        // A no to the overdue question stops before the payment question, so only one is asked,
        // with code 5007.
        QTest::newRow("overdue declined") << true << true << false << true << qint64(5007)
                                          << "编号为B1【名称:红楼梦,馆藏地:默认馆藏地】的书籍资料已经过期3天！当前系统用户取消了归还操作！" << 1;
        QTest::newRow("payment declined") << true << true << true << false << qint64(5008)
                                          << "归还编号为B1【名称:红楼梦,馆藏地:默认馆藏地】的书籍资料需要支付费用，当前用户取消了归还操作！"
                                          << 2;
        // Only the payment question is asked; a no refuses with 5008.
        QTest::newRow("only payment asked") << false << true << false << false << qint64(5008)
                                            << "归还编号为B1【名称:红楼梦,馆藏地:默认馆藏地】的书籍资料需要支付费用，当前用户取消了归还操作！"
                                            << 1;
        // With no questions the return goes on as if both were answered yes.
        QTest::newRow("nothing asked") << false << false << false << false << qint64(-1)
                                       << "超期归还罚款0.30元(应还日期：2026-03-07 10:00:00，超期3天)" << 0;
    }
    void returnQuestions()
    {
        QFETCH(bool, askOverdue);
        QFETCH(bool, askPayment);
        QFETCH(bool, overdueAnswer);
        QFETCH(bool, paymentAnswer);
        QFETCH(qint64, code);
        QFETCH(QString, message);
        QFETCH(int, questions);
        // A fine of 0.10 a day and a loan three days late make the 0.30 in the messages.
        lib->setRoleValue(1, 1027, QStringLiteral("0.10"));
        lib->addLoan(QStringLiteral("B1"), QStringLiteral("R1"), -10, -3);
        prompter->overdueAnswer = overdueAnswer;
        prompter->paymentAnswer = paymentAnswer;
        // R2's card comes with a loan of R1, and R1 is reported as the borrower.
        const Outcome o = lib->giveBack(QStringLiteral("R2"), QStringLiteral("B1"), askOverdue, askPayment);
        QCOMPARE(o.text, message);
        QCOMPARE(o.code, code);
        QCOMPARE(o.borrower, QStringLiteral("R1"));
        QCOMPARE(prompter->asked.size(), questions);
        const QString overdueQ = QStringLiteral("overdue:编号为B1【名称:红楼梦,馆藏地:默认馆藏地】的书籍资料已经过期3天！确定允许继续归还吗？");
        const QString paymentQ = QStringLiteral("payment:本次归还应支付逾期费用0.30元，确定继续归还并在读者充值余额中直接扣款吗？");
        // The overdue question is always the first one asked when it is asked at all.
        if (askOverdue && questions > 0)
            QCOMPARE(prompter->asked.first(), overdueQ);
        // The payment question is asked last, and only when the overdue question was not asked or
        // was answered yes.
        if (askPayment && questions > 0 && (overdueAnswer || !askOverdue))
            QCOMPARE(prompter->asked.last(), paymentQ);
        // A refusal writes nothing.
        QCOMPARE(lib->text(QStringLiteral("SELECT rd_mny FROM tb_reader WHERE rd_id = 'R1'")),
                 QString::fromLatin1(code < 0 ? "99.70" : "100.00"));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT count(*) FROM tb_bookborrow")), qint64(code < 0 ? 0 : 1));
    }

    void returnRefusals_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("barcode");
        QTest::addColumn<QString>("place");
        QTest::addColumn<qint64>("code");
        QTest::addColumn<QString>("borrower");
        QTest::addColumn<QString>("message");
        // An empty barcode is refused before the empty place and the user without the return
        // sub-right.
        QTest::newRow("empty barcode") << QString() << "noright" << "" << "" << qint64(-1) << "" << "书籍编号不能为空";
        QTest::newRow("empty place") << QString() << "noright" << "B20" << "" << qint64(-1) << "" << "当前馆藏地编号不能为空";
        QTest::newRow("staff sub-right") << QString() << "noright" << "B20" << "00001" << qint64(-1) << ""
                                         << "当前用户没有权限进行归还操作，请与管理员联系！";
        // B1 is not lent, so no borrower is reported.
        QTest::newRow("not lent") << QString() << "desk" << "B1" << "00001" << qint64(-1) << ""
                                  << "当前编号为B1的书籍资料未被借出，操作已被取消！";
        // The reader rights are also removed, but desk has no staff right at 二号馆 and that check
        // comes first with 5002.
        QTest::newRow("staff location 5002") << "UPDATE tb_ReaderRoleAreaRight SET allow = 0" << "desk" << "B20" << "00001"
                                             << qint64(5002) << "R2"
                                             << "因用户馆藏地操作权限限制，不能操作编号为B20【名称:水浒传,馆藏地:二号馆】的书籍资料！";
        // admin passes the staff check, so the reader's missing right refuses with 5003.
        QTest::newRow("reader location 5003") << "UPDATE tb_ReaderRoleAreaRight SET allow = 0" << "admin" << "B20"
                                              << "00001" << qint64(5003) << "R2"
                                              << "因读者馆藏地操作权限限制，不能操作编号为B20【名称:水浒传,馆藏地:二号馆】的书籍资料！";
        // The trigger makes the charge row's insert fail, so the return stops after the balance
        // was debited; the checks below show the rollback undoes it.
        QTest::newRow("charge row fails 5010")
            << "CREATE TRIGGER trg_account_fail BEFORE INSERT ON tb_account FOR EACH ROW "
               "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'journal is read-only'"
            << "admin" << "B20" << "00001" << qint64(5010) << "R2" << "记录支付日志出错:";
    }
    void returnRefusals()
    {
        QFETCH(QString, setup);
        QFETCH(QString, user);
        QFETCH(QString, barcode);
        QFETCH(QString, place);
        QFETCH(qint64, code);
        QFETCH(QString, borrower);
        QFETCH(QString, message);
        lib->setRoleValue(1, 1027, QStringLiteral("0.10"));
        // B20 is three days late, so the fine of 0.30 needs a charge row.
        lib->addLoan(QStringLiteral("B20"), QStringLiteral("R2"), -10, -3);
        // R1's reservation of B20, whose window must not move after a refusal.
        lib->addReservation(QStringLiteral("B20"), QStringLiteral("R1"), QStringLiteral("2026-03-01 09:00:00"),
                            QStringLiteral("2026-03-04 09:00:00"));
        if (!setup.isEmpty())
            lib->exec(setup);
        const Outcome o = lib->run([&](DbCursor *cur) {
            return lib->returnOn(cur, QStringLiteral("R1"), barcode, false, false, user, place);
        });
        QVERIFY(!o.ok);
        if (code == 5010) {
            // The server's own error text sits between the fixed start and end.
            QVERIFY2(o.text.startsWith(message) && o.text.contains(QStringLiteral("journal is read-only"))
                         && o.text.endsWith(QStringLiteral("，归还操作已被取消！")),
                     qPrintable(o.text));
        } else {
            QCOMPARE(o.text, message);
        }
        QCOMPARE(o.code, code);
        QCOMPARE(o.borrower, borrower);
        // The caller's rollback leaves nothing behind, the debit of 5010 included.
        QCOMPARE(lib->text(QStringLiteral("SELECT rd_mny FROM tb_reader WHERE rd_id = 'R2'")), QStringLiteral("100.00"));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT count(*) FROM tb_bookborrow WHERE zl_id = 'B20'")), qint64(1));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT status FROM tb_bookstore WHERE barid = 'B20'")), qint64(0));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT count(*) FROM tb_account")), qint64(0));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT count(*) FROM tb_borrowed")), qint64(0));
        QCOMPARE(lib->text(QStringLiteral("SELECT over_date FROM tb_borrowpre")), QStringLiteral("2026-03-04 09:00:00"));
    }

    // The loan's borrower is the reader of a return, whatever card came with it;
    // the copy goes home (edition level 0), the reservation window restarts.
    void returnForTheBorrower()
    {
        lib->setRoleValue(1, 1027, QStringLiteral("0.10"));
        lib->addLoan(QStringLiteral("B1"), QStringLiteral("R2"), -10, -3);
        lib->addReservation(QStringLiteral("B1"), QStringLiteral("R1"), QStringLiteral("2026-02-28 09:00:00"),
                            QStringLiteral("2026-03-03 09:00:00"));
        const Outcome o = lib->run([&](DbCursor *cur) {
            // R1's card is given, the return is made at 00003, and B1's loan belongs to R2.
            return lib->returnOn(cur, QStringLiteral("R1"), QStringLiteral("B1"), false, false, QStringLiteral("desk"),
                                 QStringLiteral("00003"));
        });
        QVERIFY2(o.ok, qPrintable(o.text));
        QCOMPARE(o.borrower, QStringLiteral("R2"));
        // The fine of 0.30 is taken from R2, the borrower, not from R1, whose card came with the
        // return.
        QCOMPARE(lib->text(QStringLiteral("SELECT rd_mny FROM tb_reader WHERE rd_id = 'R2'")), QStringLiteral("99.70"));
        QCOMPARE(lib->text(QStringLiteral("SELECT rd_mny FROM tb_reader WHERE rd_id = 'R1'")), QStringLiteral("100.00"));
        QCOMPARE(lib->text(QStringLiteral("SELECT rd_id FROM tb_account")), QStringLiteral("R2"));
        QCOMPARE(lib->text(QStringLiteral("SELECT rd_id FROM tb_borrowed")), QStringLiteral("R2"));
        // At edition level 0 the copy goes back to its home 00001, not to 00003.
        QCOMPARE(lib->text(QStringLiteral("SELECT share_gcd FROM tb_bookstore WHERE barid = 'B1'")), QStringLiteral("00001"));
        QCOMPARE(lib->text(QStringLiteral("SELECT start_date FROM tb_borrowpre")), kNow);
        // The reservation restarts now and ends on 2026-03-13 09:00:00.
        QCOMPARE(lib->text(QStringLiteral("SELECT over_date FROM tb_borrowpre")), QStringLiteral("2026-03-13 09:00:00"));
    }

    // Lending, renewal and a return at another location read the staff user's
    // role row once each, for the sub-right and every location right.
    void staffRoleReadOnce()
    {
        // Runs one engine call through a cursor that counts statements naming the staff role
        // table; -1 remains when op never ran.
        const auto counted = [&](const std::function<Outcome(DbCursor *)> &op) {
            int reads = -1;
            const Outcome o = lib->run([&](DbCursor *cur) {
                // CountingCursor counts the statements that contain the given text.
                vktest::CountingCursor counter(cur, QStringLiteral("tb_userrole"));
                const Outcome r = op(&counter);
                reads = counter.count;
                return r;
            });
            return std::pair{o, reads};
        };
        // The lending reads the staff role row once for the sub-right and the location rights
        // together.
        auto [lent, lendReads] = counted([&](DbCursor *cur) { return lib->borrowOn(cur, "R1", "B1"); });
        QVERIFY2(lent.ok, qPrintable(lent.text));
        QCOMPARE(lendReads, 1);
        auto [renewed, renewReads] = counted([&](DbCursor *cur) { return lib->renewOn(cur, "R1", "B1"); });
        QVERIFY2(renewed.ok, qPrintable(renewed.text));
        QCOMPARE(renewReads, 1);
        // A return at 00003, away from B1's home, also checks the current place's staff right and
        // must still read the row once.
        auto [returned, returnReads] = counted([&](DbCursor *cur) {
            return lib->returnOn(cur, "R1", "B1", false, false, QStringLiteral("desk"), QStringLiteral("00003"));
        });
        QVERIFY2(returned.ok, qPrintable(returned.text));
        QCOMPARE(returnReads, 1);
    }

    // Finding a copy's reservations reads the reservations' key column: a
    // lending reads it once, and only where the reservations count, before
    // the limits when the reader holds reservations of the kind, else once
    // the copy has passed its own checks; a lending refused before that reads
    // it not at all.
    void lendingReadsReservationsWhereTheyCount_data()
    {
        QTest::addColumn<QString>("barcode");
        QTest::addColumn<bool>("bookOnLoan");
        QTest::addColumn<QString>("readersReservation");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("readings");
        // A lending that goes through reads the reservations once, whether there is none, the
        // reader's own or one of another copy.
        QTest::newRow("lent, no reservation") << "B1" << false << "" << true << 1;
        QTest::newRow("lent, the reader's own reservation") << "B1" << false << "B1" << true << 1;
        QTest::newRow("lent, the reader's reservation of another copy") << "B1" << false << "B2" << true << 1;
        // The copy on loan is refused before the reservations are read.
        QTest::newRow("copy on loan") << "B1" << true << "" << false << 0;
        // A missing copy is refused before the reservations are read.
        QTest::newRow("no such copy") << "NOPE" << false << "" << false << 0;
        // The reader holds reservations of the kind, so they are read before the limits, once,
        // even though the copy is refused afterwards.
        QTest::newRow("copy on loan, the reader holds a reservation") << "B1" << true << "B2" << false << 1;
    }
    void lendingReadsReservationsWhereTheyCount()
    {
        QFETCH(QString, barcode);
        QFETCH(bool, bookOnLoan);
        QFETCH(QString, readersReservation);
        QFETCH(bool, ok);
        QFETCH(int, readings);
        if (bookOnLoan)
            lib->addLoan(QStringLiteral("B1"), QStringLiteral("R2"), -1, 6);
        if (!readersReservation.isEmpty())
            lib->addReservation(readersReservation, QStringLiteral("R1"), QStringLiteral("2026-03-09 09:00:00"),
                                QStringLiteral("2026-03-12 09:00:00"));
        int read = -1;
        const Outcome o = lib->run([&](DbCursor *cur) {
            // Counts only statements with this text, the reading of reservations by copy key.
            vktest::CountingCursor counter(cur, QStringLiteral("FROM tb_borrowpre WHERE zl_id IN ("));
            const Outcome r = lib->borrowOn(&counter, QStringLiteral("R1"), barcode);
            read = counter.count;
            return r;
        });
        QVERIFY2(o.ok == ok, qPrintable(o.text));
        QCOMPARE(read, readings);
        // After a lending of B1 no reservation of B1 remains, whether it was consumed or never
        // existed.
        if (ok)
            QCOMPARE(lib->scalar(QStringLiteral("SELECT count(*) FROM tb_borrowpre WHERE zl_id = 'B1'")), qint64(0));
    }

    // A reader-role parameter that cannot be read stops the operation: no lending
    // with the fallback period or limit, no return without its fine.
    void failedRoleReadRefuses_data()
    {
        QTest::addColumn<QString>("op");
        QTest::newRow("lending") << "lend";
        QTest::newRow("renewal") << "renew";
        QTest::newRow("return") << "return";
    }
    void failedRoleReadRefuses()
    {
        QFETCH(QString, op);
        // Role rows that would let each operation through if they could be read.
        lib->setRoleValue(1, 1010, QStringLiteral("15"));
        lib->setRoleValue(1, 1027, QStringLiteral("0.10"));
        // A renewable loan of R1 and a loan of R2 three weeks late, which would be fined.
        lib->addLoan(QStringLiteral("B2"), QStringLiteral("R1"), -3, 4);    // renewable
        lib->addLoan(QStringLiteral("B3"), QStringLiteral("R2"), -30, -21); // 21 days late
        // Renaming the table makes every read of a role parameter fail.
        lib->exec(QStringLiteral("RENAME TABLE tb_ReaderRoleActionRight TO tb_ReaderRoleActionRight_off"));
        // The guard renames the table back even when a check returns early, which later tests
        // depend on.
        const auto restore = qScopeGuard([&] {
            lib->exec(QStringLiteral("RENAME TABLE tb_ReaderRoleActionRight_off TO tb_ReaderRoleActionRight"));
        });
        Outcome o;
        if (op == QLatin1String("lend"))
            o = lib->borrow(QStringLiteral("R1"), QStringLiteral("B1"));
        else if (op == QLatin1String("renew"))
            o = lib->renew(QStringLiteral("R1"), QStringLiteral("B2"));
        else
            o = lib->giveBack(QStringLiteral("R2"), QStringLiteral("B3"));
        QVERIFY(!o.ok);
        // The database error comes back as the outcome's text with code -1.
        QVERIFY2(o.text.startsWith(QStringLiteral("DbError:")), qPrintable(o.text));
        QCOMPARE(o.code, qint64(-1));
        // Both loans remain, nothing was renewed, lent, charged or logged.
        QCOMPARE(lib->scalar(QStringLiteral("SELECT count(*) FROM tb_bookborrow")), qint64(2));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT cont_cnt FROM tb_bookborrow WHERE zl_id = 'B2'")), qint64(0));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT status FROM tb_bookstore WHERE barid = 'B1'")), qint64(1));
        QCOMPARE(lib->text(QStringLiteral("SELECT rd_mny FROM tb_reader WHERE rd_id = 'R2'")), QStringLiteral("100.00"));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT count(*) FROM tb_account")), qint64(0));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT count(*) FROM tb_borrowed")), qint64(0));
    }

    // A lending whose write fails leaves nothing behind after the rollback.
    void failedLendingRollsBack()
    {
        // The reservation must survive the failed lending.
        lib->addReservation(QStringLiteral("B1"), QStringLiteral("R1"), QStringLiteral("2026-03-08 09:00:00"),
                            QStringLiteral("2026-03-11 09:00:00"));
        // The trigger makes writing the log row fail after the loan row was written; the rollback
        // must remove that loan too.
        lib->exec(QStringLiteral("CREATE TRIGGER trg_account_fail BEFORE INSERT ON tb_borrowed FOR EACH ROW "
                                 "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'log is full'"));
        const Outcome o = lib->borrow(QStringLiteral("R1"), QStringLiteral("B1"));
        QVERIFY(!o.ok);
        QVERIFY2(o.text.startsWith(QStringLiteral("DbError:")) && o.text.contains(QStringLiteral("log is full")),
                 qPrintable(o.text));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT count(*) FROM tb_bookborrow")), qint64(0));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT status FROM tb_bookstore WHERE barid = 'B1'")), qint64(1));
        // The reservation that the lending would have consumed is still there.
        QCOMPARE(lib->scalar(QStringLiteral("SELECT count(*) FROM tb_borrowpre")), qint64(1));
    }

    // ---- keys stored by other clients ------------------------------------------

    // A copy and its look-alike twin (the spellings of an earlier client beside
    // their folded form), the twin on loan to R2, the scanned copy on the shelf;
    // and the reverse. Return and renewal of the scanned copy are refused as
    // not on loan (the refusal shows invisible characters), the twin's loan is
    // not touched; the scanned copy is then lent, renewed and returned, and
    // every row written names it.
    void legacyTwinsActOnTheScannedCopy_data()
    {
        QTest::addColumn<QString>("scanned");
        QTest::addColumn<QString>("twin");
        // Each legacy spelling of a key is paired with its plain folded form, once as the scanned
        // copy and once as the twin.
        for (const vktest::LegacyKey &k : vktest::legacyKeys(QStringLiteral("X"), QLatin1Char('5'))) {
            QTest::addRow("%s scanned, plain twin on loan", k.name) << k.legacy << k.plain;
            QTest::addRow("plain scanned, %s twin on loan", k.name) << k.plain << k.legacy;
        }
    }
    void legacyTwinsActOnTheScannedCopy()
    {
        QFETCH(QString, scanned);
        QFETCH(QString, twin);
        lib->setRoleValue(1, 1013, QStringLiteral("1.00"));
        // Both copies are on the shelf before the twin is lent.
        for (const QString &c : {scanned, twin})
            lib->addCopy(c);
        lib->addLoan(twin, QStringLiteral("R2"), -3, 4);
        // The twin's loan as it stands, with no renewal made.
        const DbRows twinLoan{{twin, QStringLiteral("R2"), qint64(0)}};
        const auto loans = [&] {
            return lib->db().query(QStringLiteral("SELECT zl_id, rd_id, cont_cnt FROM tb_bookborrow ORDER BY rd_id"));
        };

        // The scanned copy is not on loan, even though its twin, which folds alike, is.
        Outcome o = lib->giveBack(QString(), scanned);
        // visibleKeyText writes the scanned key's invisible characters out in the refusal.
        QCOMPARE(o.text, QStringLiteral("当前编号为") + visibleKeyText(scanned) + QStringLiteral("的书籍资料未被借出，操作已被取消！"));
        o = lib->renew(QStringLiteral("R2"), scanned);
        QCOMPARE(o.text, QStringLiteral("编号为R2的读者没有借阅过编号为") + visibleKeyText(scanned)
                             + QStringLiteral("的书籍资料，操作已被取消！"));
        // The twin's loan was not renewed or ended by the refused calls.
        QCOMPARE(loans(), twinLoan);
        QCOMPARE(lib->text(QStringLiteral("SELECT rd_mny FROM tb_reader WHERE rd_id = 'R2'")), QStringLiteral("100.00"));

        o = lib->borrow(QStringLiteral("R1"), scanned);
        QVERIFY2(o.ok, qPrintable(o.text));
        o = lib->renew(QStringLiteral("R1"), scanned);
        QVERIFY2(o.ok, qPrintable(o.text));
        QCOMPARE(loans(), (DbRows{{scanned, QStringLiteral("R1"), qint64(1)}, {twin, QStringLiteral("R2"), qint64(0)}}));
        // R2's card comes with the return, but the scanned copy's borrower, R1, is reported.
        o = lib->giveBack(QStringLiteral("R2"), scanned);
        QVERIFY2(o.ok, qPrintable(o.text));
        QCOMPARE(o.borrower, QStringLiteral("R1"));
        QCOMPARE(loans(), twinLoan);
        // After the return only the twin is out.
        QCOMPARE(lib->db().query(QStringLiteral("SELECT barid FROM tb_bookstore WHERE status = 0")), (DbRows{{twin}}));
        // Every log row names the scanned copy's own key, not the twin's.
        QCOMPARE(lib->db().query(QStringLiteral("SELECT logname, zl_id, rd_id FROM tb_borrowed ORDER BY logid")),
                 (DbRows{{QStringLiteral("借出操作"), scanned, QStringLiteral("R1")},
                         {QStringLiteral("续借操作"), scanned, QStringLiteral("R1")},
                         {QStringLiteral("归还操作"), scanned, QStringLiteral("R1")}}));
        QCOMPARE(lib->db().query(QStringLiteral("SELECT zl_id, rd_id FROM tb_account")),
                 (DbRows{{scanned, QStringLiteral("R1")}}));
    }

    // A spelling that names two copies is refused at return and renewal as at
    // lending, with both named and nothing written; a loan whose copy row
    // another client removed is still found by its own key.
    void loanLookUpByTheCopies()
    {
        // A full-width Ｂ３ beside the reference B3, both folding to B3.
        lib->exec(QStringLiteral("INSERT INTO tb_bookstore (barid, bk_id, place, store, status, state) "
                                 "VALUES ('Ｂ３', 1, 'I242/3', '00001', 1, 0)"));
        lib->addLoan(QStringLiteral("Ｂ３"), QStringLiteral("R1"), -3, 4);
        // The message shows the typed zero-width space as <U+200B> and names both matching keys.
        const QString ambiguous = QStringLiteral("与输入的书籍编号'B<U+200B>3'相符的书籍编号有多个：'B3'、'Ｂ３'，"
                                                 "请输入准确的书籍编号，操作已被取消！");
        // Return, renewal and lending all refuse the spelling that names two copies.
        QCOMPARE(lib->giveBack(QString(), QStringLiteral("B\u200B3")).text, ambiguous);
        QCOMPARE(lib->renew(QStringLiteral("R1"), QStringLiteral("B\u200B3")).text, ambiguous);
        QCOMPARE(lib->borrow(QStringLiteral("R1"), QStringLiteral("B\u200B3")).text, ambiguous);
        // The loan of Ｂ３ was not renewed, and nothing was logged.
        QCOMPARE(lib->scalar(QStringLiteral("SELECT cont_cnt FROM tb_bookborrow")), qint64(0));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT count(*) FROM tb_borrowed")), qint64(0));

        // The copy row gone (another client, without the foreign key): the
        // scan finds the loan by its folded spelling, and the return goes on
        // to the copy's location, which it cannot find.
        lib->exec(QStringLiteral("INSERT INTO tb_bookstore (barid, bk_id, place, store, status, state) "
                                 "VALUES ('Ｌ８', 1, 'I242/8', '00001', 1, 0)"));
        lib->addLoan(QStringLiteral("Ｌ８"), QStringLiteral("R1"), -3, 4);
        // Foreign key checks are off only for the delete, so the loan of Ｌ８ stays without its copy
        // row.
        lib->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS = 0"));
        lib->exec(QStringLiteral("DELETE FROM tb_bookstore WHERE barid = 'Ｌ８'"));
        lib->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS = 1"));
        // The folded l8 finds the loan of Ｌ８; the return then cannot find the copy's place and
        // stops there.
        QCOMPARE(lib->giveBack(QString(), QStringLiteral("l\u200B8")).text, QStringLiteral("未获取到资料的馆藏地信息!"));
        // The renewal goes the same way with the plain L8.
        QCOMPARE(lib->renew(QStringLiteral("R1"), QStringLiteral("L8")).text, QStringLiteral("未获取到资料的馆藏地信息!"));
    }

    // A reservation that another client stored under the folded spelling of a
    // legacy barcode (copy Ｙ７, reservation row Y7, no copy Y7) is that
    // copy's: it keeps the copy from other readers, goes with its reader's
    // lending, moves with a renewal and restarts at the return. Once a copy
    // Y7 exists, the row is Y7's and no longer Ｙ７'s.
    void reservationUnderALegacySpelling()
    {
        lib->exec(QStringLiteral("INSERT INTO tb_bookstore (barid, bk_id, place, store, status, state) "
                                 "VALUES ('Ｙ７', 1, 'I242/7', '00001', 1, 0)"));
        // Writes R2's reservation under the folded spelling Y7 each time, after clearing any
        // earlier one.
        const auto reserve = [&] {
            lib->exec(QStringLiteral("DELETE FROM tb_borrowpre"));
            lib->addReservation(QStringLiteral("Y7"), QStringLiteral("R2"), QStringLiteral("2026-03-01 09:00:00"),
                                QStringLiteral("2026-03-04 09:00:00"));
        };
        reserve();
        // The reservation under Y7 keeps Ｙ７ from R1.
        QCOMPARE(lib->borrow(QStringLiteral("R1"), QStringLiteral("Ｙ７")).text,
                 QStringLiteral("当前编号为Ｙ７的书籍资料已经被其他读者提前预借！"));
        // R2 lends Ｙ７, and the reservation under Y7 is consumed with it.
        Outcome o = lib->borrow(QStringLiteral("R2"), QStringLiteral("Ｙ７"));
        QVERIFY2(o.ok, qPrintable(o.text));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT count(*) FROM tb_borrowpre")), qint64(0));

        reserve();
        // Renewal moves the reservation's end from 2026-03-04 to 2026-03-11 09:00:00.
        o = lib->renew(QStringLiteral("R2"), QStringLiteral("Ｙ７"));
        QVERIFY2(o.ok, qPrintable(o.text));
        QCOMPARE(lib->text(QStringLiteral("SELECT over_date FROM tb_borrowpre")), QStringLiteral("2026-03-11 09:00:00"));
        o = lib->giveBack(QString(), QStringLiteral("Ｙ７"));
        QVERIFY2(o.ok, qPrintable(o.text));
        // The return restarts the reservation at the current time.
        QCOMPARE(lib->text(QStringLiteral("SELECT start_date FROM tb_borrowpre")), kNow);

        reserve();
        // Once a copy Y7 exists, the reservation row is Y7's.
        lib->exec(QStringLiteral("INSERT INTO tb_bookstore (barid, bk_id, place, store, status, state) "
                                 "VALUES ('Y7', 1, 'I242/7', '00001', 1, 0)"));
        // R1 now lends Ｙ７, and the reservation keeps its old end.
        o = lib->borrow(QStringLiteral("R1"), QStringLiteral("Ｙ７"));
        QVERIFY2(o.ok, qPrintable(o.text));
        QCOMPARE(lib->text(QStringLiteral("SELECT over_date FROM tb_borrowpre")), QStringLiteral("2026-03-04 09:00:00"));
        // The same reservation now keeps Y7 from R1.
        QCOMPARE(lib->borrow(QStringLiteral("R1"), QStringLiteral("Y7")).text,
                 QStringLiteral("当前编号为Y7的书籍资料已经被其他读者提前预借！"));
    }
};

// Creates the application and runs the private slots: initTestCase once, init before each test,
// cleanupTestCase at the end.
QTEST_MAIN(tst_circulation_engine)
#include "tst_circulation_engine.moc"
