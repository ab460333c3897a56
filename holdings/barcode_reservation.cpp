/*
 * Computes the barcode reserved for a staff user in tb_autoid, and builds the SQL that skips a
 * whole run of taken barcodes in one query. GetAutoID reads the user's row and picks a starting
 * candidate, either the kept reservation or GetAutoMaxID's result. It then hands the candidate to
 * GetAutoFinalID and writes the result back with SetAutoID in mode 1. GetAutoFinalID folds the
 * candidate and loops: it skips legacy spellings in memory, asks the server whether the candidate
 * is taken, and if so jumps past the run that runEndStatement and runEndOf locate. Every public
 * function catches std::exception, logs it, and gives empty text or false.
 */
#include "holdings/barcode_reservation.h"

#include "commonpack/connecttype.h"
#include "commonpack/dbclient.h"
#include "commonpack/guf_def.h"
#include "commonpack/keyfold.h"
#include "commonpack/keylookup.h"
#include "holdings/holdings_numbering.h"

#include <QList>
#include <QSet>

namespace barcode_reservation {

namespace {

// Counts whole code points, so a character outside the BMP (a surrogate pair) counts as one
// character in the stem and length rules.
QList<uint> codePoints(const QString &s)
{
    return s.toUcs4();
}

// Takes at most count code points and stops at the list's end; a zero or negative count gives
// empty text.
QString fromCodePoints(const QList<uint> &cps, qsizetype count)
{
    QString out;
    for (qsizetype i = 0; i < count && i < cps.size(); ++i) {
        out += QChar::fromUcs4(char32_t(cps.at(i)));   // a U+FEFF stays (QString::fromUcs4 drops it)
    }
    return out;
}

// A blank or whitespace-only value becomes a null QVariant, which SetAutoID binds as NULL.
QVariant textOrNull(const QString &s)
{
    const QString t = s.trimmed();
    return t.isEmpty() ? QVariant() : QVariant(t);
}

}  // namespace

// The empty result for an unknown kind is what each caller below checks before it touches the
// database.
QString copyTableOfKind(int kind)
{
    switch (kind) {
    case 1:
        return QStringLiteral("tb_bookstore");
    case 2:
        return QStringLiteral("tb_magzstore");
    case 3:
        return QStringLiteral("tb_othstore");
    default:
        return QString();
    }
}

// Drops the last code point, so "T0000017" gives "T000001"; an empty barcode asks for -1 code
// points and gives empty text.
QString stemOf(const QString &barcode)
{
    const QList<uint> cps = codePoints(barcode);
    return fromCodePoints(cps, cps.size() - 1);
}

// The lengths are counted in code points. An empty or one-character baseid, or an autoid of
// another length, is never in the run.
bool reservationInRun(const QString &autoid, const QString &baseid)
{
    const qsizetype len = codePoints(baseid).size();
    if (len <= 1 || codePoints(autoid).size() != len)
        return false;
    // head keeps the first len-1 code points, so a successor that grew longer is still compared
    // only on that prefix. Example: baseid T0000019 with successor T0000020, and autoid T0000023:
    // the head of autoid is T000002, which equals the head of baseid's successor, so the third
    // test holds.
    const auto head = [len](const QString &x) { return fromCodePoints(codePoints(x), len - 1); };
    const QString base = head(baseid);
    return head(autoid) == base || head(guf_function::guf_GetNextSN(autoid)) == base ||
           head(autoid) == head(guf_function::guf_GetNextSN(baseid));
}

// Each of ! % _ [ gets the escape '!' named by ESCAPE '!'. '[' is escaped too, for SQL Server's
// character classes, and '!' itself is escaped so it stays literal. Example: "A_1" gives "A!_1%".
QString beginsWithPattern(const QString &stem)
{
    QString out;
    for (const QChar c : stem) {
        if (c == u'!' || c == u'%' || c == u'_' || c == u'[')
            out.append(u'!');
        out.append(c);
    }
    out.append(u'%');
    return out;
}

// Builds one SELECT whose two scalar subqueries find the lowest stored and the lowest reserved run
// end at or after the candidate. A trailing digit that is a decimal digit but not ASCII (a
// full-width one, for example) gives no statement at all.
Statement runEndStatement(const QString &databaseType, const QString &copyTable, const QString &userName,
                          int kind, const QString &candidate)
{
    const QList<uint> cps = codePoints(candidate);
    const qsizetype length = cps.size();
    qsizetype digits = 0;
    // Walks back from the last code point while it is a Unicode decimal digit. Example: "AB0123"
    // gives digits = 4.
    while (digits < length && QChar::category(char32_t(cps.at(length - 1 - digits))) == QChar::Number_DecimalDigit) {
        const uint c = cps.at(length - 1 - digits);
        if (c < u'0' || c > u'9')
            return {};   // the next-number rule folds such digits: one plain step first
        ++digits;
    }
    const bool mssql = databaseType == QLatin1String("MsSqlServer");
    if (digits == 0 || (!mssql && databaseType != QLatin1String("MySql")))
        return {};
    // The counter: up to 18 digits, what a 64-bit integer holds on both servers.
    const qsizetype k = qMin<qsizetype>(digits, 18);
    // Example: T0000017 has length 8 and 7 digits, so k = 7 and the head length is 1. A 20-digit
    // candidate gets k = 18, and its first two digits are kept as fixed text.
    const QString width = QString::number(k);
    const QString head = QString::number(length - k);

    // The last k characters: the counter part of column x.
    const auto tail = [&](const QString &x) { return QStringLiteral("RIGHT(%1, %2)").arg(x, width); };
    // Plain ASCII digits only: SQL Server's own collation takes a full-width
    // digit for [0-9], which the cast to bigint then refuses; a binary
    // collation compares code points.
    const auto allDigits = [&](const QString &x) {
        return mssql ? tail(x) + QStringLiteral(" COLLATE Latin1_General_BIN NOT LIKE '%[^0-9]%'")
                     : tail(x) + QStringLiteral(" NOT REGEXP '[^0-9]'");
    };
    // On SQL Server the CASE yields NULL for a tail that is not all digits, so the bigint cast
    // gets NULL rather than text it would refuse. REPLICATE plus RIGHT pads the sum back to k
    // characters.
    const auto successor = [&](const QString &x) {
        if (mssql)
            return QStringLiteral("LEFT(%1, %2) + RIGHT(REPLICATE('0', %3) + CAST(CAST(CASE WHEN %4 THEN %5 END AS bigint) "
                                  "+ 1 AS varchar(20)), %3)")
                .arg(x, head, width, allDigits(x), tail(x));
        // The MySQL branch casts the tail to UNSIGNED, adds one, and LPADs it to k characters.
        return QStringLiteral("CONCAT(LEFT(%1, %2), LPAD(CAST(%3 AS UNSIGNED) + 1, %4, '0'))").arg(x, head, tail(x), width);
    };
    // Character count on each server, compared with the candidate's length so that only barcodes
    // of the same width join the run.
    const QString lengthOf = mssql ? QStringLiteral("LEN") : QStringLiteral("CHAR_LENGTH");
    // Barcodes of the candidate's numbering from the candidate on, that end a run.
    const auto runEnds = [&](const QString &x) {
        const QString next = successor(x);
        return QStringLiteral("%1 LIKE %s ESCAPE '!' AND %2(%1) = %3 AND %1 >= %s AND %1 <= %s AND %4 AND (%5 = '%6' OR (NOT EXISTS "
                              "(SELECT 1 FROM %7 rn_t WHERE rn_t.barid = %8) AND NOT EXISTS (SELECT 1 FROM tb_autoid rn_a "
                              "WHERE rn_a.kind = %s AND rn_a.username <> %s AND rn_a.autoid = %8)))")
            .arg(x, lengthOf, QString::number(length), allDigits(x), tail(x), QString(k, u'9'), copyTable, next);
    };
    // The smallest value of column that meets where; the subquery gives NULL when no row
    // qualifies.
    const auto first = [&](const QString &column, const QString &from, const QString &where) {
        return mssql ? QStringLiteral("(SELECT TOP 1 %1 FROM %2 WHERE %3 ORDER BY %1)").arg(column, from, where)
                     : QStringLiteral("(SELECT %1 FROM %2 WHERE %3 ORDER BY %1 LIMIT 1)").arg(column, from, where);
    };
    // The candidate's first length-k code points; runEndOf writes the run end with this head.
    const QString prefix = fromCodePoints(cps, length - k);
    const QString pattern = beginsWithPattern(prefix);
    // The numbering lies between the candidate and the prefix followed by nines.
    const QString last = prefix + QString(k, u'9');
    // The kind is bound as a 64-bit integer, as in the other kind comparisons in this file.
    const QVariant kindValue = qint64(kind);
    Statement st;
    st.sql = QStringLiteral("SELECT ") + first(QStringLiteral("rn_s.barid"), copyTable + QStringLiteral(" rn_s"),
                                               runEnds(QStringLiteral("rn_s.barid")))
             + QStringLiteral(", ")
             + first(QStringLiteral("rn_r.autoid"), QStringLiteral("tb_autoid rn_r"),
                     QStringLiteral("rn_r.kind = %s AND rn_r.username <> %s AND ") + runEnds(QStringLiteral("rn_r.autoid")));
    // The order follows the markers: five for the stored subquery's runEnds, then the reserved
    // subquery's own kind and username, then five more for its runEnds, twelve in all.
    st.values = {pattern, candidate, last, kindValue, userName, kindValue, userName, pattern, candidate, last, kindValue, userName};
    st.counter = int(k);
    st.head = prefix;
    return st;
}

QString runEndOf(const Statement &runEnd, const DbRow &row)
{
    // Only the counters are compared, so letter case in the stored values does not matter.
    // Example: stored T0000042 and reserved T0000035 with counter 7 give 0000042 and 0000035, so
    // the reserved one wins and the result is head "T" + "0000035".
    const QString stored = row.value(0).toString().right(runEnd.counter);
    const QString reserved = row.value(1).toString().right(runEnd.counter);
    if (stored.isEmpty() && reserved.isEmpty())
        return QString();
    // Both of one numbering and width: their counters order them.
    const QString counter = stored.isEmpty() || (!reserved.isEmpty() && reserved < stored) ? reserved : stored;
    return runEnd.head + counter;
}

}  // namespace barcode_reservation

namespace guf_DbControl {

using namespace barcode_reservation;

// MAX compares barcodes in the server's text order, not by number. With an empty key the whole
// copy table counts; key "T000001" restricts it to the pattern "T000001%".
QString GetAutoMaxID(DbCursor *db_Cursor, int li_kind, const QString &ls_key, MSSQL *mainParent_main_ms)
{
    const QString table = copyTableOfKind(li_kind);
    if (table.isEmpty())
        return QString();
    DbRows rows;
    try {
        if (ls_key.isEmpty())
            rows = holdings_numbering::query(db_Cursor, mainParent_main_ms,
                                             QStringLiteral("SELECT MAX(barid) FROM %1").arg(table));
        else
            rows = holdings_numbering::query(
                db_Cursor, mainParent_main_ms,
                QStringLiteral("SELECT MAX(barid) FROM %1 WHERE barid LIKE %s ESCAPE '!'").arg(table),
                {beginsWithPattern(ls_key)});
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("GetAutoMaxID获取失败:") + dbErrorText(e));
        return QString();
    }
    // No row, or a NULL maximum (which reads as empty text), falls through to the first number.
    const QString greatest = rows.isEmpty() ? QString() : rows.first().value(0).toString();
    if (greatest.isEmpty())
        return QStringLiteral("0000001");
    return guf_function::guf_GetNextSN(greatest);
}

// Each pass of the loop either ends or moves the candidate past at least one taken barcode.
QString GetAutoFinalID(DbCursor *db_Cursor, const QString &UserName, const QString &ls_maxid, int li_kind,
                       MSSQL *mainParent_main_ms)
{
    const QString table = copyTableOfKind(li_kind);
    if (table.isEmpty())
        return QString();
    // The barcode is proposed as it would be stored: in its folded spelling.
    QString candidate = foldedKey(ls_maxid);
    if (candidate.isEmpty())
        return QString();
    // With neither the database object nor a cursor the dialect is empty. runEndStatement then
    // gives nothing, and the loop advances one barcode at a time.
    const QString databaseType = mainParent_main_ms ? mainParent_main_ms->DatabaseType
                                 : db_Cursor        ? db_Cursor->serverType()
                                                    : QString();
    try {
        // Stored barcodes in another spelling of a barcode (full width,
        // invisible characters) take it as well, as they do at the save.
        const KeyLookup keys([=](const QString &sql, const QVariantList &values) {
            return holdings_numbering::query(db_Cursor, mainParent_main_ms, sql, values);
        }, databaseType == QLatin1String("MsSqlServer"));
        // The folded keys of stored barcodes written in another spelling; the loop compares them
        // with the candidate's case-folded form.
        const QSet<QString> legacy = keys.legacyFoldedKeys({table, QStringLiteral("barid")});
        const DbRows stored = holdings_numbering::query(
            db_Cursor, mainParent_main_ms, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE barid = %s").arg(table),
            {candidate});
        // A candidate stored exactly as given restarts from the successor of the greatest barcode
        // that shares its stem. Example: T0000017 is stored, so the search uses stem T000001.
        if (!stored.isEmpty() && stored.first().value(0).toLongLong() > 0) {
            candidate = foldedKey(GetAutoMaxID(db_Cursor, li_kind, stemOf(candidate), mainParent_main_ms));
            if (candidate.isEmpty())
                return QString();
        }
        // Pass over what other users hold reserved and what is stored already:
        // a whole run of taken barcodes at a time, and the legacy spellings
        // one by one (in memory).
        const QString taken = QStringLiteral("SELECT (SELECT COUNT(*) FROM tb_autoid WHERE kind = %s AND username <> %s "
                                             "AND autoid = %s) + (SELECT COUNT(*) FROM %1 WHERE barid = %s)")
                                  .arg(table);
        for (;;) {
            // Runs before the server check, so a candidate that matches a legacy spelling never
            // reaches the query.
            while (legacy.contains(candidate.toCaseFolded()))
                candidate = guf_function::guf_GetNextSN(candidate);
            const DbRows rows = holdings_numbering::query(db_Cursor, mainParent_main_ms, taken,
                                                          {qint64(li_kind), UserName, candidate, candidate});
            if (rows.isEmpty() || rows.first().value(0).toLongLong() <= 0)
                break;
            // Without a run-end statement or a run end, last stays the candidate itself and the
            // loop advances by one.
            QString last = candidate;
            const Statement runEnd = runEndStatement(databaseType, table, UserName, li_kind, candidate);
            if (!runEnd.sql.isEmpty()) {
                const DbRows ends = holdings_numbering::query(db_Cursor, mainParent_main_ms, runEnd.sql, runEnd.values);
                const QString end = ends.isEmpty() ? QString() : runEndOf(runEnd, ends.first());
                if (!end.isEmpty())
                    last = end;
            }
            // The successor is checked again on the next pass, for example after a run that ended
            // on an all-nines counter.
            candidate = guf_function::guf_GetNextSN(last);
        }
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("GetAutoFinalID获取失败:") + dbErrorText(e));
        return QString();
    }
    return candidate;
}

// Only the first row of the user's reservation for the kind is used.
QString GetAutoID(DbCursor *db_Cursor, const QString &UserName, int li_kind, MSSQL *mainParent_main_ms)
{
    if (copyTableOfKind(li_kind).isEmpty())
        return QString();
    DbRows rows;
    try {
        rows = holdings_numbering::query(db_Cursor, mainParent_main_ms,
                                         QStringLiteral("SELECT autoid, baseid FROM tb_autoid "
                                                        "WHERE username = %s AND kind = %s"),
                                         {UserName, qint64(li_kind)});
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("GetAutoID获取失败:") + dbErrorText(e));
        return QString();
    }

    QString candidate;
    if (rows.isEmpty()) {
        // A user without a row gets one at once, reserving the next number in mode 1. The result
        // is still passed through GetAutoFinalID and written again below.
        candidate = GetAutoMaxID(db_Cursor, li_kind, QString(), mainParent_main_ms);
        SetAutoID(db_Cursor, UserName, candidate, candidate, li_kind, 1, mainParent_main_ms);
    } else {
        const QString autoid = rows.first().value(0).toString();
        const QString baseid = rows.first().value(1).toString();
        // With no reservation, the search continues after baseid's stem, or over the whole table
        // when baseid is empty as well.
        if (autoid.isEmpty())
            candidate = GetAutoMaxID(db_Cursor, li_kind, baseid.isEmpty() ? QString() : stemOf(baseid),
                                     mainParent_main_ms);
        else if (baseid.isEmpty() || reservationInRun(autoid, baseid))
            candidate = autoid;
        else
            candidate = GetAutoMaxID(db_Cursor, li_kind, stemOf(baseid), mainParent_main_ms);
    }
    if (candidate.isEmpty())
        return QString();

    // The reservation is written in mode 1, so only autoid changes; a newly inserted row gets a
    // NULL baseid.
    const QString final = GetAutoFinalID(db_Cursor, UserName, candidate.trimmed(), li_kind, mainParent_main_ms);
    if (!SetAutoID(db_Cursor, UserName, final, final, li_kind, 1, mainParent_main_ms))
        return QString();
    return final;
}

// Existence is checked first, then the row is updated or inserted. A read failure returns false
// before anything is written.
bool SetAutoID(DbCursor *db_Cursor, const QString &UserName, const QString &ls_autoid, const QString &ls_baseid,
               int li_kind, int li_type, MSSQL *mainParent_main_ms)
{
    const QVariant autoid = textOrNull(ls_autoid);
    const QVariant baseid = textOrNull(ls_baseid);
    const QVariant kind = qint64(li_kind);

    const auto rowExists = [&] {
        const DbRows rows = holdings_numbering::query(
            db_Cursor, mainParent_main_ms,
            QStringLiteral("SELECT COUNT(*) FROM tb_autoid WHERE username = %s AND kind = %s"), {UserName, kind});
        return !rows.isEmpty() && rows.first().value(0).toLongLong() > 0;
    };
    const auto update = [&] {
        if (li_type == 1)
            holdings_numbering::exec(db_Cursor, mainParent_main_ms,
                                     QStringLiteral("UPDATE tb_autoid SET autoid = %s WHERE username = %s AND kind = %s"),
                                     {autoid, UserName, kind});
        else if (li_type == 2)
            holdings_numbering::exec(db_Cursor, mainParent_main_ms,
                                     QStringLiteral("UPDATE tb_autoid SET baseid = %s WHERE username = %s AND kind = %s"),
                                     {baseid, UserName, kind});
        else
            holdings_numbering::exec(
                db_Cursor, mainParent_main_ms,
                QStringLiteral("UPDATE tb_autoid SET autoid = %s, baseid = %s WHERE username = %s AND kind = %s"),
                {autoid, baseid, UserName, kind});
    };
    const auto insert = [&] {
        holdings_numbering::exec(
            db_Cursor, mainParent_main_ms,
            QStringLiteral("INSERT INTO tb_autoid (username, kind, autoid, baseid) VALUES (%s, %s, %s, %s)"),
            {UserName, kind, li_type == 2 ? QVariant() : autoid, li_type == 1 ? QVariant() : baseid});
    };

    bool exists = false;
    try {
        exists = rowExists();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("SetAutoID获取失败:") + dbErrorText(e));
        return false;
    }
    try {
        if (exists) {
            update();
        } else {
            // An insert that fails while the row now exists is turned into an update. Otherwise
            // the error is rethrown to the outer catch, which logs it and returns false.
            try {
                insert();
            } catch (const std::exception &) {
                // The same user name at another workstation created the row first.
                if (!rowExists())
                    throw;
                update();
            }
        }
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("SetAutoID更新失败:") + dbErrorText(e));
        return false;
    }
    return true;
}

}  // namespace guf_DbControl
