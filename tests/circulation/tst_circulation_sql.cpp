// Statement texts of the circulation engine on SQL Server (no server runs
// here), the price reading, the time text, the default question box and the
// workstation date.
#include "circulation/circulation_engine.h"
#include "circulation/circulation_sql.h"
#include "circulation/desk_sql.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/workdate.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

namespace {
// The reading of a price text written as regular expressions: the reference
// that the engine's scan must agree with on every text.
Decimal priceByExpressions(const QString &text)
{
    // A comma counts as a thousands separator only with a digit on each side, so "1,234.56" loses
    // it while "12, 5.00" keeps it, and the first number found is then "5.00".
    static const QRegularExpression separators(QStringLiteral("(?<=\\d),(?=\\d)"));
    // A digit run with a point and any digits after it. The first such run wins over an earlier
    // plain number: in "2册 共30.00元" it finds "30.00", not "2". Because \d* stops at the next
    // point, "12.34.56" gives "12.34".
    static const QRegularExpression withPoint(QStringLiteral("\\d+\\.\\d*"));
    // The fallback when no run has a point. ".5" has no digit before its point, so it reads as
    // "5".
    static const QRegularExpression whole(QStringLiteral("\\d+"));
    QString cleaned = text;
    // Separators go before any matching, so "1,2,3.4,5" becomes "123.45" and matches as one
    // number.
    cleaned.remove(separators);
    QRegularExpressionMatch m = withPoint.match(cleaned);
    // Only without a pointed run: "a1b2.c" matched "2." above and never reaches here.
    if (!m.hasMatch())
        m = whole.match(cleaned);
    if (!m.hasMatch())
        return Decimal::fromParts(0, 2);
    QString number = m.captured(0);
    // A point with nothing after it is dropped: "12." reads as "12", and "a1b2.c" reads as "2".
    if (number.endsWith(QLatin1Char('.')))
        number.chop(1);
    // A number that Decimal::parse refuses, such as the 25-digit row below, also reads as "0.00".
    return Decimal::parse(number).value_or(Decimal::fromParts(0, 2));
}
} // namespace

// Qt Test cases that only render or compare texts. Every statement is rendered on the client, so
// none of these cases needs a database.
class tst_circulation_sql : public QObject {
    Q_OBJECT

private slots:
    // The SQL Server form of each statement, rendered with its values as the
    // client layer sends it.
    void mssqlStatements_data()
    {
        // Each row has a statement template, the values in placeholder order, and the exact text
        // the server would receive.
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<QString>("expected");
        // The dialect name picks the SQL Server forms: lock hints, GETDATE() and N'' literals.
        const CirculationSql s(QStringLiteral("MsSqlServer"));
        // Text values are rendered as N'...' literals, and the lock comes from UPDLOCK, ROWLOCK
        // hints rather than FOR UPDATE.
        QTest::newRow("locked reader")
            << s.readerLocked() << QVariantList{"R1"}
            << "SELECT rd_roleid, rd_state, rd_mny, rd_over FROM tb_reader WITH (UPDLOCK, ROWLOCK) WHERE rd_id = N'R1'";
        // The argument picks the loan table: 1 gives tb_bookborrow, and 2 gives tb_magzborrow (see
        // the "renew" and "return loan" rows). The barcode comes first because the join's
        // placeholder precedes the WHERE clause.
        QTest::newRow("locked reader with the loan")
            << s.readerLockedForReturn(1) << QVariantList{"B1", "R1"}
            << "SELECT tb_reader.rd_roleid, tb_reader.rd_mny, tb_bookborrow.bor_date, tb_bookborrow.rtn_date, "
               "tb_bookborrow.cont_cnt, GETDATE() "
               "FROM tb_reader WITH (UPDLOCK, ROWLOCK) LEFT JOIN tb_bookborrow WITH (UPDLOCK, ROWLOCK) "
               "ON tb_bookborrow.zl_id = N'B1' AND tb_bookborrow.rd_id = tb_reader.rd_id WHERE tb_reader.rd_id = N'R1'";
        // With false, the same join is rendered without lock hints.
        QTest::newRow("reader with the loan, not locked")
            << s.readerForReturn(1, false) << QVariantList{"B1", "R1"}
            << "SELECT tb_reader.rd_roleid, tb_reader.rd_mny, tb_bookborrow.bor_date, tb_bookborrow.rtn_date, "
               "tb_bookborrow.cont_cnt, GETDATE() FROM tb_reader LEFT JOIN tb_bookborrow "
               "ON tb_bookborrow.zl_id = N'B1' AND tb_bookborrow.rd_id = tb_reader.rd_id WHERE tb_reader.rd_id = N'R1'";
        // DATEDIFF(day, rtn_date, GETDATE()) > 0 counts a loan as overdue from the calendar day
        // after its due date.
        QTest::newRow("overdue count")
            << s.borrowOverCount(1) << QVariantList{"R1"}
            << "SELECT count(*) FROM tb_bookborrow WHERE rd_id = N'R1' AND DATEDIFF(day, rtn_date, GETDATE()) > 0";
        // An integer value is rendered bare, so 15 becomes the day count inside dateadd.
        QTest::newRow("insert loan")
            << s.insertLoan(1) << QVariantList{"B1", "R1", 15, "desk"}
            << "INSERT INTO tb_bookborrow (zl_id, rd_id, bor_date, rtn_date, cont_cnt, username) "
               "VALUES (N'B1', N'R1', GETDATE(), dateadd(day,15,GETDATE()), 0, N'desk')";
        // The day count appears twice, once for over_date and once for start_date. rd_id <>
        // excludes the borrower's own reservation.
        QTest::newRow("move other reservations")
            << s.shiftOtherReservations() << QVariantList{15, 15, 1, "B1", "R1"}
            << "UPDATE tb_borrowpre SET over_date = dateadd(day,15,over_date), "
               "start_date = dateadd(day,15,isnull(start_date,ctrl_date)) WHERE zl_kind = 1 AND zl_id = N'B1' AND rd_id <> N'R1'";
        QTest::newRow("log row")
            << s.insertLog() << QVariantList{"借出操作", "R1", "B1", 1, "desk"}
            << "INSERT INTO tb_borrowed (logname, logtime, rd_id, zl_id, zl_kind, username) "
               "VALUES (N'借出操作', GETDATE(), N'R1', N'B1', 1, N'desk')";
        QTest::newRow("renewal loan")
            << s.loanForRenewal(1) << QVariantList{"B1", "R1"}
            << "SELECT cont_cnt, rtn_date, GETDATE(), (SELECT tb_info.bk_name FROM tb_bookstore ts, tb_info "
               "WHERE ts.barid = tb_bookborrow.zl_id AND tb_info.bk_id = ts.bk_id), (SELECT ts.barid FROM tb_bookstore "
               "ts WHERE ts.barid = tb_bookborrow.zl_id) FROM tb_bookborrow WHERE zl_id = N'B1' AND rd_id = N'R1'";
        // The WHERE clause includes the renewal count, so the update only takes effect if cont_cnt
        // still equals the count that was read (here 2).
        QTest::newRow("renew")
            << s.renewLoan(2) << QVariantList{7, "M1", "R1", 2}
            << "UPDATE tb_magzborrow SET cont_cnt = cont_cnt + 1, rtn_date = dateadd(day,7,rtn_date) "
               "WHERE zl_id = N'M1' AND rd_id = N'R1' AND cont_cnt = 2";
        QTest::newRow("renewal reservation")
            << s.shiftReservation() << QVariantList{7, 7, 1, "B1"}
            << "UPDATE tb_borrowpre SET over_date = dateadd(day,7,over_date), "
               "start_date = dateadd(day,7,isnull(start_date,ctrl_date)) WHERE zl_kind = 1 AND zl_id = N'B1'";
        QTest::newRow("return loan")
            << s.loanForReturn(2) << QVariantList{"M1"}
            << "SELECT (SELECT tb_infomagz.qk_name FROM tb_magzstore ts, tb_magzcollect, tb_infomagz "
               "WHERE ts.barid = tb_magzborrow.zl_id AND tb_magzcollect.clt_id = ts.clt_id "
               "AND tb_infomagz.qk_id = tb_magzcollect.qk_id), rd_id, bor_date, rtn_date, GETDATE(), "
               "(SELECT ts.barid FROM tb_magzstore ts WHERE ts.barid = tb_magzborrow.zl_id), cont_cnt "
               "FROM tb_magzborrow WHERE zl_id = N'M1'";
        // Decimals keep their scale: fromParts(255, 3) gives 0.255, fromParts(30, 2) gives 0.30,
        // and Decimal(0) gives 0. An empty QVariant renders as NULL.
        QTest::newRow("charge row")
            << s.insertCharge()
            << QVariantList{"租金或罚金", "扣除押金", QVariant::fromValue(Decimal::fromParts(255, 3)),
                            QVariant::fromValue(Decimal::fromParts(30, 2)), QVariant::fromValue(Decimal(0)), "R1", "B1", 1,
                            QVariant(), QVariant(), "从充值余额中扣款", "desk"}
            << "INSERT INTO tb_account (pay_reason, pay_way, pay_zj, pay_fkj, pay_pcj, rd_id, zl_id, zl_kind, bor_date, "
               "rtn_date, rel_date, pun_oth, username) VALUES (N'租金或罚金', N'扣除押金', 0.255, 0.30, 0, N'R1', N'B1', 1, "
               "NULL, NULL, GETDATE(), N'从充值余额中扣款', N'desk')";
        QTest::newRow("delete loan") << s.deleteLoan(1) << QVariantList{"B1", "R1"}
                                     << "DELETE FROM tb_bookborrow WHERE zl_id = N'B1' AND rd_id = N'R1'";
        QTest::newRow("copy home") << s.markReturnedHome(1) << QVariantList{"B1"}
                                   << "UPDATE tb_bookstore SET status = 1, share_gcd = store WHERE barid = N'B1'";
        // When start_date is NULL, ctrl_date is used as the start, and over_date moves forward by
        // the days elapsed since then.
        QTest::newRow("restart reservation")
            << s.restartReservation() << QVariantList{1, "B1"}
            << "UPDATE tb_borrowpre SET over_date = DATEADD(day,DATEDIFF(day, isnull(start_date,ctrl_date), GETDATE()),over_date ), "
               "start_date = GETDATE() WHERE zl_kind = 1 AND zl_id = N'B1'";
        // The price comes back as text through the CAST, not as a number column.
        QTest::newRow("issue price")
            << s.copyPrice(2) << QVariantList{"M1"}
            << "SELECT CAST(tb_magzcollect.clt_price as nvarchar(20)) FROM tb_magzstore, tb_magzcollect "
               "WHERE tb_magzcollect.clt_id = tb_magzstore.clt_id AND tb_magzstore.barid = N'M1'";
        // Both values are the same reader, one per UNION branch. The leading 1 or 2 tags each row
        // with its kind.
        QTest::newRow("loan counts")
            << s.readerLoanCounts() << QVariantList{"R1", "R1"}
            << "SELECT 1, count(*), count(CASE WHEN DATEDIFF(day, rtn_date, GETDATE()) > 0 THEN 1 END) FROM tb_bookborrow "
               "WHERE rd_id = N'R1' UNION ALL "
               "SELECT 2, count(*), count(CASE WHEN DATEDIFF(day, rtn_date, GETDATE()) > 0 THEN 1 END) FROM tb_magzborrow "
               "WHERE rd_id = N'R1'";
        QTest::newRow("loan prices")
            << s.readerLoanPrices() << QVariantList{"R1", "R1"}
            << "SELECT 1, tb_info.bk_pric, CASE WHEN DATEDIFF(day, tb_bookborrow.rtn_date, GETDATE()) > 0 THEN 1 ELSE 0 END "
               "FROM tb_bookborrow LEFT JOIN tb_bookstore ON tb_bookstore.barid = tb_bookborrow.zl_id "
               "LEFT JOIN tb_info ON tb_info.bk_id = tb_bookstore.bk_id WHERE tb_bookborrow.rd_id = N'R1' UNION ALL "
               "SELECT 2, CAST(tb_magzcollect.clt_price as nvarchar(20)), "
               "CASE WHEN DATEDIFF(day, tb_magzborrow.rtn_date, GETDATE()) > 0 THEN 1 ELSE 0 END "
               "FROM tb_magzborrow LEFT JOIN tb_magzstore ON tb_magzstore.barid = tb_magzborrow.zl_id "
               "LEFT JOIN tb_magzcollect ON tb_magzcollect.clt_id = tb_magzstore.clt_id WHERE tb_magzborrow.rd_id = N'R1'";
        // The quote inside the value is doubled (x' becomes x''), so the whole text stays a single
        // N'...' literal.
        QTest::newRow("hostile barcode") << s.copyLocation(1) << QVariantList{"x'; DROP TABLE tb_reader; --"}
                                         << "SELECT store, (SELECT gcd FROM tb_place WHERE tb_place.id = tb_bookstore.store) "
                                            "AS GCDName FROM tb_bookstore WHERE barid = N'x''; DROP TABLE tb_reader; --'";
    }
    void mssqlStatements()
    {
        QFETCH(QString, sql);
        QFETCH(QVariantList, values);
        QFETCH(QString, expected);
        // The comparison is exact, so any change in spacing or keyword case fails the row.
        QCOMPARE(dbquote::mssqlRenderStatement(sql, values), expected);
    }

    // The desk's keyword look-up on SQL Server: the typed % and _ stay
    // wildcards, a [ (a character class there) and the escape ! match
    // themselves, in each of the six columns.
    void deskKeywordLookup()
    {
        // The typed keyword contains every special character at once: "[", "%", "_" and the escape
        // "!".
        const QString sql = dbquote::mssqlRenderStatement(desk_sql::readerLookupSql(QStringLiteral("MsSqlServer"), 5),
                                                          desk_sql::lookupValues(5, QStringLiteral("[张]%_!")));
        QStringList terms;
        // Expected pattern: "[" becomes "![", "!" becomes "!!", "%" and "_" pass through
        // unchanged, and the whole is wrapped in "%...%".
        for (const char *column : {"rd_py", "rd_id", "rd_idk", "rd_name", "rd_tele", "alias_name"})
            terms << QString::fromLatin1(column) + QStringLiteral(" LIKE N'%![张]%_!!%' ESCAPE '!'");
        // TOP 100 caps the number of readers the look-up returns.
        QVERIFY(sql.startsWith(QStringLiteral("SELECT TOP 100 ")));
        // All six terms are joined with OR inside one pair of parentheses, so they sit together
        // after the WHERE.
        QVERIFY2(sql.endsWith(QStringLiteral(" FROM tb_reader WHERE (") + terms.join(QStringLiteral(" OR ")) + u')'),
                 qPrintable(sql));
    }

    // The MySQL forms that differ: lock, overdue test, dates, window start.
    void mysqlDialect()
    {
        // MySQL templates are compared unrendered, with %s placeholders.
        const CirculationSql s(QStringLiteral("MySql"));
        QVERIFY(s.readerLocked().endsWith(QStringLiteral("WHERE rd_id = %s FOR UPDATE")));
        // The lock moves to a trailing FOR UPDATE, and GETDATE() becomes CURRENT_TIMESTAMP.
        QCOMPARE(s.readerLockedForReturn(2),
                 QStringLiteral("SELECT tb_reader.rd_roleid, tb_reader.rd_mny, tb_magzborrow.bor_date, tb_magzborrow.rtn_date, "
                                "tb_magzborrow.cont_cnt, CURRENT_TIMESTAMP "
                                "FROM tb_reader LEFT JOIN tb_magzborrow ON tb_magzborrow.zl_id = %s "
                                "AND tb_magzborrow.rd_id = tb_reader.rd_id WHERE tb_reader.rd_id = %s FOR UPDATE"));
        QVERIFY(!s.readerForReturn(2, false).contains(QStringLiteral("FOR UPDATE")));
        // MySQL's DATEDIFF takes the later date first, the reverse of SQL Server's argument order.
        QVERIFY(s.borrowOverCount(1).endsWith(QStringLiteral("AND DATEDIFF(NOW(), rtn_date) > 0")));
        QCOMPARE(s.insertLoan(1), QStringLiteral("INSERT INTO tb_bookborrow (zl_id, rd_id, bor_date, rtn_date, cont_cnt, username) "
                                                 "VALUES (%s, %s, CURRENT_TIMESTAMP, DATE_ADD(CURRENT_TIMESTAMP, INTERVAL %s DAY), 0, %s)"));
        // The two reservation shifts use different null functions, COALESCE here and IFNULL below,
        // and each is pinned as it stands.
        QVERIFY(s.shiftReservation().contains(QStringLiteral("DATE_ADD(COALESCE(start_date, ctrl_date), INTERVAL %s DAY)")));
        QVERIFY(s.shiftOtherReservations().contains(QStringLiteral("DATE_ADD(IFNULL(start_date, ctrl_date), INTERVAL %s DAY)")));
        QCOMPARE(s.readerLoanCounts(),
                 QStringLiteral("SELECT 1, count(*), count(CASE WHEN DATEDIFF(NOW(), rtn_date) > 0 THEN 1 END) "
                                "FROM tb_bookborrow WHERE rd_id = %s UNION ALL "
                                "SELECT 2, count(*), count(CASE WHEN DATEDIFF(NOW(), rtn_date) > 0 THEN 1 END) "
                                "FROM tb_magzborrow WHERE rd_id = %s"));
        // The price is cast AS CHAR(20), where SQL Server uses nvarchar(20).
        QVERIFY(s.readerLoanPrices().contains(QStringLiteral("SELECT 2, CAST(tb_magzcollect.clt_price AS CHAR(20)), "
                                                             "CASE WHEN DATEDIFF(NOW(), tb_magzborrow.rtn_date) > 0")));
        QVERIFY(s.renewLoan(1).contains(QStringLiteral("rtn_date = DATE_ADD(rtn_date, INTERVAL %s DAY)")));
        // The restart adds the days elapsed since the reservation's start to over_date, then moves
        // the start to now.
        QCOMPARE(s.restartReservation(),
                 QStringLiteral("UPDATE tb_borrowpre SET over_date = DATE_ADD(over_date, INTERVAL "
                                "DATEDIFF(CURRENT_TIMESTAMP, IFNULL(start_date, ctrl_date)) DAY), "
                                "start_date = CURRENT_TIMESTAMP WHERE zl_kind = %s AND zl_id = %s"));
    }

    void priceFromText_data()
    {
        QTest::addColumn<QString>("text");
        // Expected Decimal::toString text, which both readers must produce.
        QTest::addColumn<QString>("amount");
        QTest::newRow("plain") << "25.00" << "25.00";
        QTest::newRow("with unit") << "25.00元" << "25.00";
        QTest::newRow("currency sign") << "¥12.5" << "12.5";
        QTest::newRow("whole number") << "25" << "25";
        QTest::newRow("thousands") << "1,234.56" << "1234.56";
        QTest::newRow("millions") << "CNY 1,234,567.00" << "1234567.00";
        // The comma is followed by a space, so it stays, and "12" is passed over for the pointed
        // run "5.00".
        QTest::newRow("comma not between digits") << "12, 5.00" << "5.00";
        QTest::newRow("trailing point") << "12." << "12";
        QTest::newRow("first with a point wins") << "2册 共30.00元" << "30.00";
        QTest::newRow("first of two") << "12.00/15.00" << "12.00";
        QTest::newRow("no number") << "未定价" << "0.00";
        QTest::newRow("empty") << "" << "0.00";
        // Only "8" is read from this text, so the full-width digits are not taken as digits by
        // either reader.
        QTest::newRow("full-width digits are not digits") << "１２.５元 8" << "8";
        QTest::newRow("comma at the ends") << ",12," << "12";
        QTest::newRow("two commas") << "1,,2.5" << "2.5";
        QTest::newRow("separators everywhere") << "1,2,3.4,5" << "123.45";
        QTest::newRow("point first") << ".5" << "5";
        QTest::newRow("two points") << "12.34.56" << "12.34";
        QTest::newRow("run without point first") << "a1b2.c" << "2";
        QTest::newRow("leading zeros") << "007.50" << "7.50";
        QTest::newRow("many places") << "0.000" << "0.000";
        // The number is too long for the amount type, so the parse fails and the result falls back
        // to "0.00".
        QTest::newRow("too long for an amount") << "123456789012345678901234.5" << "0.00";
        // The minus sign is not part of any match, so the amount is always read as positive.
        QTest::newRow("sign ignored") << "-12.50" << "12.50";
    }
    void priceFromText()
    {
        QFETCH(QString, text);
        QFETCH(QString, amount);
        // The engine's reading and the regex reference are checked against the same expected text.
        QCOMPARE(circulation_detail::priceFromText(text).toString(), amount);
        QCOMPARE(priceByExpressions(text).toString(), amount);
    }

    // The scan and the expressions agree on texts made of digits (ASCII,
    // full-width, Arabic-Indic, outside the basic plane), separators, points,
    // signs, letters and spaces.
    void priceFromTextAgreesWithExpressions()
    {
        // The pieces mix ASCII digits, full-width, Arabic-Indic and supplementary-plane digits
        // with separators, points, signs, letters and a space.
        const QStringList pieces = {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("5"), QStringLiteral("9"),
                                    QStringLiteral(","), QStringLiteral("."), QStringLiteral("-"), QStringLiteral("+"),
                                    QStringLiteral(" "), QStringLiteral("元"), QStringLiteral("¥"), QStringLiteral("a"),
                                    QStringLiteral("１"), QStringLiteral("٣"), QString::fromUtf8("\xF0\x9D\x9F\x8F")};
        // A fixed seed makes any failing text reappear on every run.
        QRandomGenerator random(20261214);
        for (int i = 0; i < 20000; ++i) {
            QString text;
            // Lengths run from 0 to 11, so empty texts are included.
            const int length = int(random.bounded(12));
            for (int k = 0; k < length; ++k)
                text += pieces.at(int(random.bounded(pieces.size())));
            QCOMPARE(circulation_detail::priceFromText(text).toString(), priceByExpressions(text).toString());
        }
    }

    void dateTimeText()
    {
        // Whole seconds print without a fraction.
        QCOMPARE(circulation_detail::dateTimeText(QDateTime(QDate(2026, 3, 7), QTime(10, 0, 0))),
                 QStringLiteral("2026-03-07 10:00:00"));
        // A 250 ms part prints as six fraction digits, ".250000".
        QCOMPARE(circulation_detail::dateTimeText(QDateTime(QDate(2026, 3, 7), QTime(10, 0, 0, 250))),
                 QStringLiteral("2026-03-07 10:00:00.250000"));
    }

    // The default prompter asks with the question box: "提示", question icon,
    // "确定"/"取消" with "确定" the default; only "确定" accepts.
    void defaultPrompterAsksWithTheQuestionBox()
    {
        // A null prompter puts the default one back, the one that asks through the question box.
        setCirculationPrompter(nullptr);
        QList<MsgBoxRecord> seen;
        // The lambda below captures this by reference, so each change to it sets the next reply.
        QMessageBox::StandardButton answer = QMessageBox::Ok;
        setQuestionAnswerer([&](const MsgBoxRecord &r) {
            seen << r;
            return answer;
        });
        auto prompter = circulationPrompter();
        // Ok accepts.
        QVERIFY(prompter->confirm(CirculationPrompter::Question::Overdue, QStringLiteral("问题一")));
        answer = QMessageBox::Cancel;
        // Cancel refuses.
        QVERIFY(!prompter->confirm(CirculationPrompter::Question::Payment, QStringLiteral("问题二")));
        answer = QMessageBox::NoButton;
        // NoButton also refuses, so only Ok counts as acceptance.
        QVERIFY(!prompter->confirm(CirculationPrompter::Question::Payment, QStringLiteral("问题三")));
        // The answerer is cleared before the checks, so a failing QCOMPARE cannot leave it
        // installed for later cases.
        clearQuestionAnswerer();
        QCOMPARE(seen.size(), 3);
        QCOMPARE(seen[0].title, QStringLiteral("提示"));
        QCOMPARE(seen[0].text, QStringLiteral("问题一"));
        // Only the first question's box is checked in detail; the other two are counted.
        QCOMPARE(seen[0].icon, QMessageBox::Question);
        QCOMPARE(seen[0].buttonCaptions, (QStringList{QStringLiteral("确定"), QStringLiteral("取消")}));
        QCOMPARE(seen[0].defaultButton, QMessageBox::Ok);
    }

    void workDate()
    {
        // The clock's date read around each call: a run across midnight sees
        // the day change between the two readings.
        const auto isToday = [] {
            // If the clock's date matches either the reading before or the reading after, the case
            // passes across midnight.
            const QDate before = QDate::currentDate();
            const QDate today = WorkDate::today();
            return today == before || today == QDate::currentDate();
        };
        // No override is set at the start, so today() follows the clock.
        QVERIFY(!WorkDate::hasOverride());
        QVERIFY(isToday());
        // While set, the override replaces the clock's date.
        WorkDate::setOverride(QDate(2030, 1, 2));
        QCOMPARE(WorkDate::today(), QDate(2030, 1, 2));
        // Clearing the override returns today() to the clock.
        WorkDate::clearOverride();
        QVERIFY(isToday());
    }

    // Refusals before any database work need no cursor or server.
    void refusalsWithoutCursor()
    {
        try {
            // With a null cursor, the renewal is refused before any database work. The message
            // names the call and the parameter, and carries no code.
            guf_DbControl::guf_Circulation_ReNew(nullptr, QStringLiteral("R1"), QStringLiteral("B1"), 1,
                                                 QStringLiteral("书籍"), QStringLiteral("desk"), nullptr);
            QFAIL("no refusal");
        } catch (const CirculationError &e) {
            QCOMPARE(e.message(), QStringLiteral("guf_Circulation_ReNew调用参数db_Cursor不能为空"));
            QVERIFY(!e.hasCode());
        }
        try {
            // A blank reader is refused with code 1404 even though the cursor is also null, so
            // this check runs before the cursor is used.
            guf_DbControl::guf_Circulation_Borrow(nullptr, QStringLiteral(" "), QString(), 1, QStringLiteral("书籍"),
                                                  QStringLiteral("desk"), nullptr);
            QFAIL("no refusal");
        } catch (const CirculationError &e) {
            QCOMPARE(e.code(), std::optional<qint64>(1404));
            // what() holds the same message, encoded in UTF-8.
            QCOMPARE(QString::fromUtf8(e.what()), e.message());
        }
    }
};

QTEST_MAIN(tst_circulation_sql)
#include "tst_circulation_sql.moc"
