/*
 * Writes book copies to tb_bookstore and reads rows back so a caller can tell whether a write took
 * effect. Batch barcodes are consecutive successors, and KeyLookup checks them against keys that
 * are already taken. Inserts run either through the MSSQL object or on a caller's cursor.
 * copiesRecorded and updateRecorded compare the stored rows with the values and insert stamps that
 * were written.
 */
#include "holdings/bookcollection_save.h"

#include "commonpack/connecttype.h"
#include "commonpack/dbsession.h"
#include "commonpack/decimal.h"
#include "commonpack/guf_def.h"
#include "commonpack/keylookup.h"
#include "commonpack/transaction.h"

#include <QHash>

namespace bookcollection_save {

namespace {

// Nine markers: the server fixes status at 1 and sets ipt_tme, so insertValues must follow the
// remaining columns in this order.
const char *kInsert =
    "INSERT INTO tb_bookstore (barid, bk_id, place, store, status, zj_mny, state, ipt_tme, batch, dcgl_id, user_id) "
    "VALUES (%s, %s, %s, %s, 1, %s, %s, CURRENT_TIMESTAMP, %s, %s, %s)";

QVariantList insertValues(const CopyValues &v)
{
    return {v.barcode, v.bookID, v.place, v.store, v.rent, v.state, v.batch, v.dcglId, v.user};
}

// Example: n = 3 gives "%s, %s, %s".
QString markers(qsizetype n)
{
    QStringList m;
    for (qsizetype i = 0; i < n; ++i)
        m << QStringLiteral("%s");
    return m.join(QStringLiteral(", "));
}

QVariantList listed(const QStringList &texts)
{
    QVariantList out;
    for (const QString &t : texts)
        out << t;
    return out;
}

QString textOf(const QVariant &v)
{
    return v.isNull() ? QString() : v.toString();
}

// The rows under the barcodes, keyed by the barcode exactly as stored: the
// server's comparison also finds a barcode in another letter case.
QHash<QString, DbRow> rowsByBarcode(DbCursor &cursor, const QString &columns, const QStringList &barcodes)
{
    cursor.execute(QStringLiteral("SELECT barid, ") + columns + QStringLiteral(" FROM tb_bookstore WHERE barid IN (")
                       + markers(barcodes.size()) + QLatin1Char(')'),
                   listed(barcodes));
    QHash<QString, DbRow> out;
    for (const DbRow &row : cursor.fetchall())
        out.insert(textOf(row.value(0)), row);
    return out;
}

// A rent as stored against the one written: by value (1.5 is 1.50), NULL with NULL.
bool sameRent(const QVariant &stored, const QVariant &written)
{
    // NULL matches only NULL. When either value cannot be read as a Decimal, the comparison falls
    // back to storedAsWritten.
    if (stored.isNull() || written.isNull())
        return stored.isNull() == written.isNull();
    const std::optional<Decimal> a = Decimal::fromValue(stored);
    const std::optional<Decimal> b = Decimal::fromValue(written);
    return a && b ? *a == *b : dbsession::storedAsWritten(stored, written);
}

// The holding values of a copy's row (from its second column on: place,
// store, zj_mny, state, batch, dcgl_id) as written.
const char *kHoldingColumns = "place, store, zj_mny, state, batch, dcgl_id";

// Index 0 is barid, so the holding columns start at index 1.
bool holdingAsWritten(const DbRow &row, const CopyValues &v)
{
    const auto same = dbsession::storedAsWritten;
    return same(row.value(1), v.place) && same(row.value(2), v.store) && sameRent(row.value(3), v.rent)
           && same(row.value(4), v.state) && same(row.value(5), v.batch) && same(row.value(6), v.dcglId);
}

}  // namespace

// Each barcode is the successor of the one before it; n of 1 or less gives just first.
QStringList batchBarcodes(const QString &first, int n)
{
    QStringList barcodes{first};
    while (barcodes.size() < n)
        barcodes << guf_function::guf_GetNextSN(barcodes.last());
    return barcodes;
}

// Returns the first barcode, in list order, whose taken list is not empty. Without the database
// object it throws instead of answering.
std::optional<QString> firstTakenBarcode(MSSQL *ms, const QStringList &barcodes, const QString &storedBarcode)
{
    if (!ms)
        throw DbError(QStringLiteral("没有打开的数据库连接"));
    const QList<QStringList> taken = KeyLookup(ms).takenBy(keyplace::copies(1), barcodes, storedBarcode);
    for (int i = 0; i < barcodes.size(); ++i)
        if (!taken.at(i).isEmpty())
            return barcodes.at(i);
    return std::nullopt;
}

bool barcodeExists(MSSQL *ms, const QString &barcode)
{
    return firstTakenBarcode(ms, {barcode}).has_value();
}

void insertOne(MSSQL *ms, const CopyValues &v)
{
    if (!ms)
        throw DbError(QStringLiteral("没有打开的数据库连接"));
    ms->ExecNonQuery_Auto(QString::fromLatin1(kInsert), insertValues(v));
}

void insertOnCursor(DbCursor *cursor, const CopyValues &v)
{
    if (!cursor)
        throw DbError(QStringLiteral("没有打开的数据库连接"));
    cursor->execute(QString::fromLatin1(kInsert), insertValues(v));
}

// The stamps follow the order of barcodes; a barcode that was not found gives the value of an
// empty row.
QVariantList stampsOf(DbCursor *cursor, const QStringList &barcodes)
{
    if (!cursor)
        throw DbError(QStringLiteral("没有打开的数据库连接"));
    const QHash<QString, DbRow> rows = rowsByBarcode(*cursor, QStringLiteral("ipt_tme"), barcodes);
    QVariantList out;
    for (const QString &b : barcodes)
        out << rows.value(b).value(1);
    return out;
}

bool copiesRecorded(DbCursor &look, const CopiesWritten &written)
{
    // Each barcode needs its own stamp; the columns after the six holding values are bk_id,
    // user_id and ipt_tme at indices 7 to 9.
    if (written.barcodes.isEmpty() || written.stamps.size() != written.barcodes.size())
        return false;
    const CopyValues &v = written.values;
    const QHash<QString, DbRow> rows = rowsByBarcode(
        look, QString::fromLatin1(kHoldingColumns) + QStringLiteral(", bk_id, user_id, ipt_tme"), written.barcodes);
    for (qsizetype i = 0; i < written.barcodes.size(); ++i) {
        const auto found = rows.constFind(written.barcodes.at(i));
        if (found == rows.constEnd())
            return false;
        const DbRow &row = *found;
        if (!holdingAsWritten(row, v) || !dbsession::storedAsWritten(row.value(7), v.bookID)
            || !dbsession::storedAsWritten(row.value(8), v.user)
            || !dbsession::storedAsWritten(row.value(9), written.stamps.at(i)))
            return false;
    }
    return true;
}

// The barcode itself can change, since the WHERE matches the old one; the row count returned tells
// whether any row was changed.
qint64 updateCopy(TransactionScope &tx, const QString &oldBarcode, const CopyValues &v)
{
    if (!tx.isOpen())
        throw DbError(QStringLiteral("没有打开的数据库连接"));
    tx.exec(QStringLiteral("UPDATE tb_bookstore SET barid = %s, place = %s, store = %s, zj_mny = %s, state = %s, "
                           "batch = %s, dcgl_id = %s WHERE barid = %s"),
            {v.barcode, v.place, v.store, v.rent, v.state, v.batch, v.dcglId, oldBarcode});
    return tx.cursor()->rowcount();
}

bool updateRecorded(DbCursor &look, const QString &oldBarcode, const CopyValues &v)
{
    const QString columns = QString::fromLatin1(kHoldingColumns);
    const QHash<QString, DbRow> rows = rowsByBarcode(look, columns, {v.barcode});
    const auto found = rows.constFind(v.barcode);
    if (found == rows.constEnd() || !holdingAsWritten(*found, v))
        return false;
    // After a barcode change, the old barcode must no longer match any row.
    if (oldBarcode == v.barcode)
        return true;
    return !rowsByBarcode(look, columns, {oldBarcode}).contains(oldBarcode);
}

void deleteCopy(MSSQL *ms, const QString &barcode)
{
    if (!ms)
        throw DbError(QStringLiteral("没有打开的数据库连接"));
    ms->ExecNonQuery_Auto(QStringLiteral("DELETE FROM tb_bookstore WHERE barid = %s"), {barcode});
}

}  // namespace bookcollection_save
