#include "holdings/bookcollection_save.h"

#include "commonpack/connecttype.h"
#include "commonpack/guf_def.h"
#include "commonpack/keylookup.h"
#include "holdings/holdings_numbering.h"

namespace bookcollection_save {

namespace {

const char *kInsert =
    "INSERT INTO tb_bookstore (barid, bk_id, place, store, status, zj_mny, state, ipt_tme, batch, dcgl_id, user_id) "
    "VALUES (%s, %s, %s, %s, 1, %s, %s, CURRENT_TIMESTAMP, %s, %s, %s)";

QVariantList insertValues(const CopyValues &v)
{
    return {v.barcode, v.bookID, v.place, v.store, v.rent, v.state, v.batch, v.dcglId, v.user};
}

}  // namespace

QStringList batchBarcodes(const QString &first, int n)
{
    QStringList barcodes{first};
    while (barcodes.size() < n)
        barcodes << guf_function::guf_GetNextSN(barcodes.last());
    return barcodes;
}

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

qint64 updateCopy(MSSQL *ms, const QString &oldBarcode, const CopyValues &v)
{
    if (!ms)
        throw DbError(QStringLiteral("没有打开的数据库连接"));
    return holdings_numbering::exec(
        nullptr, ms,
        QStringLiteral("UPDATE tb_bookstore SET barid = %s, place = %s, store = %s, zj_mny = %s, state = %s, "
                       "batch = %s, dcgl_id = %s WHERE barid = %s"),
        {v.barcode, v.place, v.store, v.rent, v.state, v.batch, v.dcglId, oldBarcode});
}

void deleteCopy(MSSQL *ms, const QString &barcode)
{
    if (!ms)
        throw DbError(QStringLiteral("没有打开的数据库连接"));
    ms->ExecNonQuery_Auto(QStringLiteral("DELETE FROM tb_bookstore WHERE barid = %s"), {barcode});
}

}  // namespace bookcollection_save
