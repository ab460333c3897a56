/*
 * Builds the SQL texts of lending, renewal, return and the checks before them, in the SQL Server
 * dialect or the other one (DATE_ADD, IFNULL, FOR UPDATE), chosen once by the constructor. Members
 * whose text depends on the dialect are const and read m_mssql, while table names and statements
 * that are the same on both servers are static. QString::arg fills in only table names, subqueries
 * and date expressions. The %s markers are not %N placeholders, so they survive arg and are bound
 * by the caller in the order they appear. Row locks are a table hint on SQL Server and a trailing
 * FOR UPDATE otherwise.
 */
#include "circulation/circulation_sql.h"

// Only the exact text "MsSqlServer" selects the SQL Server dialect; any other value, empty
// included, gives the other one.
CirculationSql::CirculationSql(const QString &databaseType)
    : m_mssql(databaseType == QLatin1String("MsSqlServer"))
{
}

QString CirculationSql::storeTable(int kind)
{
    // Kinds 1 and 2 have their own tables; any other value, 3 or an out-of-range one like 0, falls
    // to the other-item table.
    switch (kind) {
    case 1: return QStringLiteral("tb_bookstore");
    case 2: return QStringLiteral("tb_magzstore");
    default: return QStringLiteral("tb_othstore");
    }
}

QString CirculationSql::borrowTable(int kind)
{
    switch (kind) {
    case 1: return QStringLiteral("tb_bookborrow");
    case 2: return QStringLiteral("tb_magzborrow");
    default: return QStringLiteral("tb_othborrow");
    }
}

QString CirculationSql::now() const
{
    return m_mssql ? QStringLiteral("GETDATE()") : QStringLiteral("CURRENT_TIMESTAMP");
}

QString CirculationSql::addDays(const QString &days, const QString &time) const
{
    // The servers take the arguments in opposite orders. For example, addDays("%s", "over_date")
    // gives dateadd(day,%s,over_date) or DATE_ADD(over_date, INTERVAL %s DAY).
    if (m_mssql)
        return QStringLiteral("dateadd(day,%1,%2)").arg(days, time);
    return QStringLiteral("DATE_ADD(%1, INTERVAL %2 DAY)").arg(time, days);
}

QString CirculationSql::windowStart(bool renewal) const
{
    if (m_mssql)
        return QStringLiteral("isnull(start_date,ctrl_date)");
    // Both forms give start_date, or ctrl_date when start_date is NULL; the renewal flag only
    // chooses COALESCE over IFNULL on the non-SQL Server dialect.
    return renewal ? QStringLiteral("COALESCE(start_date, ctrl_date)")
                   : QStringLiteral("IFNULL(start_date, ctrl_date)");
}

QString CirculationSql::daysBetween(const QString &from, const QString &to) const
{
    // The other dialect's DATEDIFF is first minus second, so `to` goes first. With `from` three
    // days before `to`, both forms give 3.
    if (m_mssql)
        return QStringLiteral("DATEDIFF(day,%1,%2)").arg(from, to);
    return QStringLiteral("DATEDIFF(%1,%2)").arg(to, from);
}

QString CirculationSql::priceAsText(const QString &column) const
{
    if (m_mssql)
        return QStringLiteral("CAST(%1 as nvarchar(20))").arg(column);
    return QStringLiteral("CAST(%1 AS CHAR(20))").arg(column);
}

QString CirculationSql::titleOfBarcode(int kind, const QString &barcodeColumn)
{
    // This is a correlated scalar subquery. Kind 1 goes from the copy to tb_info; kind 2 goes from
    // the copy to the collection and then to the periodical record. Any other kind gives a NULL
    // literal, so the selected column still exists.
    if (kind == 1)
        return QStringLiteral("(SELECT tb_info.bk_name FROM tb_bookstore ts, tb_info "
                              "WHERE ts.barid = %1 AND tb_info.bk_id = ts.bk_id)")
            .arg(barcodeColumn);
    if (kind == 2)
        return QStringLiteral("(SELECT tb_infomagz.qk_name FROM tb_magzstore ts, tb_magzcollect, tb_infomagz "
                              "WHERE ts.barid = %1 AND tb_magzcollect.clt_id = ts.clt_id "
                              "AND tb_infomagz.qk_id = tb_magzcollect.qk_id)")
            .arg(barcodeColumn);
    return QStringLiteral("NULL");
}

// ---- reader -------------------------------------------------------------

QString CirculationSql::readerLocked() const
{
    // The column order rd_roleid, rd_state, rd_mny, rd_over is what callers read. One marker: the
    // reader id.
    if (m_mssql)
        return QStringLiteral("SELECT rd_roleid, rd_state, rd_mny, rd_over FROM tb_reader WITH (UPDLOCK, ROWLOCK) "
                              "WHERE rd_id = %s");
    return QStringLiteral("SELECT rd_roleid, rd_state, rd_mny, rd_over FROM tb_reader WHERE rd_id = %s FOR UPDATE");
}

QString CirculationSql::readerForReturn(int kind, bool locked) const
{
    const QString loans = borrowTable(kind);
    // %2 appears after both tables, so on SQL Server the reader row and the joined loan row are
    // both hinted. The other dialect gets FOR UPDATE at the end instead.
    const QString lock = locked && m_mssql ? QStringLiteral(" WITH (UPDLOCK, ROWLOCK)") : QString();
    // The LEFT JOIN keeps the reader row when the barcode is not on loan to this reader; the loan
    // columns are then NULL. Markers are bound as barcode first (in ON), then reader id.
    QString text = QStringLiteral("SELECT tb_reader.rd_roleid, tb_reader.rd_mny, %1.bor_date, %1.rtn_date, %1.cont_cnt, %3 "
                                  "FROM tb_reader%2 LEFT JOIN %1%2 ON %1.zl_id = %s AND %1.rd_id = tb_reader.rd_id "
                                  "WHERE tb_reader.rd_id = %s")
                       .arg(loans, lock, now());
    if (locked && !m_mssql)
        text += QStringLiteral(" FOR UPDATE");
    return text;
}

QString CirculationSql::readerLockedForReturn(int kind) const
{
    return readerForReturn(kind, true);
}

QString CirculationSql::roleValues()
{
    return QStringLiteral("SELECT rightid, valueset FROM tb_ReaderRoleActionRight WHERE roleid = %s");
}

QString CirculationSql::readerAreaRole()
{
    return QStringLiteral("SELECT tb_ReaderRole.admin, tb_ReaderRole.roleid FROM tb_reader, tb_ReaderRole "
                          "WHERE tb_reader.rd_roleid = tb_ReaderRole.roleid AND tb_reader.rd_id = %s");
}

QString CirculationSql::readerAreaRight()
{
    return QStringLiteral("SELECT allow FROM tb_ReaderRoleAreaRight WHERE roleid = %s AND areaid = %s");
}

QString CirculationSql::readerAreaRightLimit()
{
    return QStringLiteral("SELECT allow, limit_cnt FROM tb_ReaderRoleAreaRight WHERE roleid = %s AND areaid = %s");
}

// ---- counts -------------------------------------------------------------

QString CirculationSql::borrowpreCountBorrowing()
{
    // Markers are reader, kind, barcode in that order; borrowpreCount below drops the barcode.
    return QStringLiteral("SELECT count(*) FROM tb_borrowpre WHERE rd_id = %s AND zl_kind = %s AND zl_id = %s");
}

QString CirculationSql::borrowpreCount()
{
    return QStringLiteral("SELECT count(*) FROM tb_borrowpre WHERE rd_id = %s AND zl_kind = %s");
}

QString CirculationSql::borrowCount(int kind)
{
    return QStringLiteral("SELECT count(*) FROM %1 WHERE rd_id = %s").arg(borrowTable(kind));
}

QString CirculationSql::overdueTest(const QString &dueColumn) const
{
    // Overdue once the due date's calendar day is past, on both servers.
    if (m_mssql)
        return QStringLiteral("DATEDIFF(day, %1, GETDATE()) > 0").arg(dueColumn);
    // The check works on dates only. On the due day itself the difference is 0, so a loan becomes
    // overdue the next day.
    return QStringLiteral("DATEDIFF(NOW(), %1) > 0").arg(dueColumn);
}

QString CirculationSql::borrowOverCount(int kind) const
{
    return QStringLiteral("SELECT count(*) FROM %1 WHERE rd_id = %s AND %2")
        .arg(borrowTable(kind), overdueTest(QStringLiteral("rtn_date")));
}

QString CirculationSql::readerLoanCounts() const
{
    // %1 is the kind literal, %2 the overdue test and %3 the table. count(CASE ...) counts only
    // overdue rows because the CASE has no ELSE. Without GROUP BY, each branch yields one row even
    // for a reader with no loans.
    const QString part = QStringLiteral("SELECT %1, count(*), count(CASE WHEN %2 THEN 1 END) FROM %3 WHERE rd_id = %s");
    const QString test = overdueTest(QStringLiteral("rtn_date"));
    // The statement holds two markers, so the reader id is bound twice.
    return part.arg(QStringLiteral("1"), test, borrowTable(1)) + QStringLiteral(" UNION ALL ")
        + part.arg(QStringLiteral("2"), test, borrowTable(2));
}

// Both branches filter on the reader, so the reader id is bound twice. The overdue flag uses ELSE
// 0, so it is never NULL, unlike the count in readerLoanCounts.
QString CirculationSql::readerLoanPrices() const
{
    // Every loan gives its row: a loan whose copy or record is missing gives
    // a NULL price, which counts nothing.
    return QStringLiteral("SELECT 1, tb_info.bk_pric, CASE WHEN %1 THEN 1 ELSE 0 END FROM tb_bookborrow "
                          "LEFT JOIN tb_bookstore ON tb_bookstore.barid = tb_bookborrow.zl_id "
                          "LEFT JOIN tb_info ON tb_info.bk_id = tb_bookstore.bk_id "
                          "WHERE tb_bookborrow.rd_id = %s "
                          "UNION ALL "
                          "SELECT 2, %2, CASE WHEN %3 THEN 1 ELSE 0 END FROM tb_magzborrow "
                          "LEFT JOIN tb_magzstore ON tb_magzstore.barid = tb_magzborrow.zl_id "
                          "LEFT JOIN tb_magzcollect ON tb_magzcollect.clt_id = tb_magzstore.clt_id "
                          "WHERE tb_magzborrow.rd_id = %s")
        .arg(overdueTest(QStringLiteral("tb_bookborrow.rtn_date")),
             priceAsText(QStringLiteral("tb_magzcollect.clt_price")),
             overdueTest(QStringLiteral("tb_magzborrow.rtn_date")));
}

// ---- copy ---------------------------------------------------------------

QString CirculationSql::copyBarcodeOf(int kind, const QString &barcodeColumn)
{
    // If no copy row matches, the result is NULL.
    return QStringLiteral("(SELECT ts.barid FROM %1 ts WHERE ts.barid = %2)").arg(storeTable(kind), barcodeColumn);
}

QString CirculationSql::copyForLending(int kind) const
{
    // The copy's row is locked like the reader's: a second desk lending the
    // same copy waits, then reads it as lent and is refused cleanly.
    const QString table = storeTable(kind);
    // The title subquery refers to the outer table by name, so it follows the row being locked.
    // The columns are read as status, state, title, barid.
    const QString title = titleOfBarcode(kind, table + QStringLiteral(".barid"));
    if (m_mssql)
        return QStringLiteral("SELECT status, state, %1, barid FROM %2 WITH (UPDLOCK, ROWLOCK) WHERE barid = %s")
            .arg(title, table);
    return QStringLiteral("SELECT status, state, %1, barid FROM %2 WHERE barid = %s FOR UPDATE").arg(title, table);
}

QString CirculationSql::loanOfBarcodeCount(int kind)
{
    return QStringLiteral("SELECT count(*) FROM %1 WHERE zl_id = %s").arg(borrowTable(kind));
}

QString CirculationSql::reservedByOther()
{
    // Markers are barcode, kind, reader, an order unlike borrowpreCount's.
    return QStringLiteral("SELECT count(*) FROM tb_borrowpre WHERE zl_id = %s AND zl_kind = %s AND rd_id <> %s");
}

QString CirculationSql::copyLocation(int kind)
{
    const QString table = storeTable(kind);
    // GCDName is NULL when the store id has no tb_place row. One marker: the barcode.
    return QStringLiteral("SELECT store, (SELECT gcd FROM tb_place WHERE tb_place.id = %1.store) AS GCDName "
                          "FROM %1 WHERE barid = %s")
        .arg(table);
}

QString CirculationSql::copyPrice(int kind) const
{
    // Any kind other than 1, including 3, takes the periodical path.
    if (kind == 1)
        return QStringLiteral("SELECT tb_info.bk_pric FROM tb_bookstore, tb_info "
                              "WHERE tb_info.bk_id = tb_bookstore.bk_id AND tb_bookstore.barid = %s");
    return QStringLiteral("SELECT %1 FROM tb_magzstore, tb_magzcollect "
                          "WHERE tb_magzcollect.clt_id = tb_magzstore.clt_id AND tb_magzstore.barid = %s")
        .arg(priceAsText(QStringLiteral("tb_magzcollect.clt_price")));
}

QString CirculationSql::copyRent(int kind)
{
    // Kind 1 reads the book store and every other kind the periodical store, so kind 3 never
    // reaches tb_othstore here.
    return QStringLiteral("SELECT zj_mny FROM %1 WHERE barid = %s").arg(kind == 1 ? storeTable(1) : storeTable(2));
}

QString CirculationSql::placeShare()
{
    return QStringLiteral("SELECT share FROM tb_place WHERE id = %s");
}

// ---- lending writes -----------------------------------------------------

QString CirculationSql::insertLoan(int kind) const
{
    // Markers are barcode, reader, loan days, user name. Both dates come from the server's clock:
    // with 30 days, rtn_date is 30 days after bor_date. The renewal count starts at 0.
    return QStringLiteral("INSERT INTO %1 (zl_id, rd_id, bor_date, rtn_date, cont_cnt, username) "
                          "VALUES (%s, %s, %2, %3, 0, %s)")
        .arg(borrowTable(kind), now(), addDays(QStringLiteral("%s"), now()));
}

QString CirculationSql::markLent(int kind)
{
    // Lending sets status 0; markReturnedHome and markReturnedAt set it back to 1.
    return QStringLiteral("UPDATE %1 SET status = 0, share_gcd = NULL WHERE barid = %s").arg(storeTable(kind));
}

QString CirculationSql::deleteOwnReservation()
{
    // Markers are reader, kind, barcode.
    return QStringLiteral("DELETE FROM tb_borrowpre WHERE rd_id = %s AND zl_kind = %s AND zl_id = %s");
}

QString CirculationSql::shiftOtherReservations() const
{
    // Markers are the days for over_date, the days for start_date, then kind, barcode and the
    // excluded reader. With 30 days, a reservation whose start_date is NULL starts 30 days after
    // ctrl_date.
    return QStringLiteral("UPDATE tb_borrowpre SET over_date = %1, start_date = %2 "
                          "WHERE zl_kind = %s AND zl_id = %s AND rd_id <> %s")
        .arg(addDays(QStringLiteral("%s"), QStringLiteral("over_date")),
             addDays(QStringLiteral("%s"), windowStart(false)));
}

QString CirculationSql::insertLog() const
{
    // Markers are logname, reader, barcode, kind, user name; logtime is the server's time.
    return QStringLiteral("INSERT INTO tb_borrowed (logname, logtime, rd_id, zl_id, zl_kind, username) "
                          "VALUES (%s, %1, %s, %s, %s, %s)")
        .arg(now());
}

// ---- renewal ------------------------------------------------------------

QString CirculationSql::loanForRenewal(int kind) const
{
    const QString table = borrowTable(kind);
    const QString column = table + QStringLiteral(".zl_id");
    // The columns are read as cont_cnt, rtn_date, server time, title, stored barcode. Markers are
    // barcode, then reader.
    return QStringLiteral("SELECT cont_cnt, rtn_date, %1, %2, %3 FROM %4 WHERE zl_id = %s AND rd_id = %s")
        .arg(now(), titleOfBarcode(kind, column), copyBarcodeOf(kind, column), table);
}

// Markers are days, barcode, reader and the count that was read. The new due date counts from the
// old one, not from now: rtn_date plus 30 for 30 days.
QString CirculationSql::renewLoan(int kind) const
{
    // The condition on the count that was read makes a renewal that another
    // desk counted in the meantime change nothing.
    return QStringLiteral("UPDATE %1 SET cont_cnt = cont_cnt + 1, rtn_date = %2 "
                          "WHERE zl_id = %s AND rd_id = %s AND cont_cnt = %s")
        .arg(borrowTable(kind), addDays(QStringLiteral("%s"), QStringLiteral("rtn_date")));
}

QString CirculationSql::shiftReservation() const
{
    // Unlike shiftOtherReservations, this moves every reservation of the copy with no reader
    // excluded. Markers are days, days, kind, barcode.
    return QStringLiteral("UPDATE tb_borrowpre SET over_date = %1, start_date = %2 "
                          "WHERE zl_kind = %s AND zl_id = %s")
        .arg(addDays(QStringLiteral("%s"), QStringLiteral("over_date")),
             addDays(QStringLiteral("%s"), windowStart(true)));
}

// ---- return -------------------------------------------------------------

QString CirculationSql::loanForReturn(int kind) const
{
    const QString table = borrowTable(kind);
    const QString column = table + QStringLiteral(".zl_id");
    // The loan is keyed by barcode only, so it finds whoever borrowed the copy. The columns are
    // read as title, rd_id, bor_date, rtn_date, server time, stored barcode, cont_cnt.
    return QStringLiteral("SELECT %1, rd_id, bor_date, rtn_date, %2, %3, cont_cnt FROM %4 WHERE zl_id = %s")
        .arg(titleOfBarcode(kind, column), now(), copyBarcodeOf(kind, column), table);
}

QString CirculationSql::debitReader()
{
    // Markers are the two amounts taken off the balance, then the reader.
    return QStringLiteral("UPDATE tb_reader SET rd_mny = rd_mny - %s - %s WHERE rd_id = %s");
}

QString CirculationSql::insertCharge() const
{
    // There are twelve markers; rel_date alone is the server's time, and it sits between rtn_date
    // and pun_oth.
    return QStringLiteral("INSERT INTO tb_account (pay_reason, pay_way, pay_zj, pay_fkj, pay_pcj, rd_id, zl_id, "
                          "zl_kind, bor_date, rtn_date, rel_date, pun_oth, username) "
                          "VALUES (%s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %1, %s, %s)")
        .arg(now());
}

QString CirculationSql::deleteLoan(int kind)
{
    // Keyed by barcode and borrower: a loan that another desk returned (and
    // perhaps lent again) in the meantime is not touched.
    return QStringLiteral("DELETE FROM %1 WHERE zl_id = %s AND rd_id = %s").arg(borrowTable(kind));
}

QString CirculationSql::markReturnedHome(int kind)
{
    // The return location becomes the copy's own store column; markReturnedAt binds a location,
    // then the barcode.
    return QStringLiteral("UPDATE %1 SET status = 1, share_gcd = store WHERE barid = %s").arg(storeTable(kind));
}

QString CirculationSql::markReturnedAt(int kind)
{
    return QStringLiteral("UPDATE %1 SET status = 1, share_gcd = %s WHERE barid = %s").arg(storeTable(kind));
}

QString CirculationSql::restartReservation() const
{
    // over_date moves forward by the days since the window began, and start_date becomes now, so
    // the window keeps its length from now on. For a window begun 5 days ago, over_date gains 5.
    // Markers are kind, barcode.
    if (m_mssql)
        return QStringLiteral("UPDATE tb_borrowpre SET over_date = "
                              "DATEADD(day,DATEDIFF(day, isnull(start_date,ctrl_date), GETDATE()),over_date ), "
                              "start_date = GETDATE() WHERE zl_kind = %s AND zl_id = %s");
    return QStringLiteral("UPDATE tb_borrowpre SET over_date = "
                          "DATE_ADD(over_date, INTERVAL DATEDIFF(CURRENT_TIMESTAMP, IFNULL(start_date, ctrl_date)) DAY), "
                          "start_date = CURRENT_TIMESTAMP WHERE zl_kind = %s AND zl_id = %s");
}
