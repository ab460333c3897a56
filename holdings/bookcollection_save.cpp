#include "holdings/bookcollection_save.h"

#include "commonpack/connecttype.h"
#include "commonpack/guf_def.h"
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

QString lastOfBatch(const QString &first, int n)
{
    QString barcode = first;
    for (int i = 1; i < n; ++i)
        barcode = guf_function::guf_GetNextSN(barcode);
    return barcode;
}

bool barcodeExists(MSSQL *ms, const QString &barcode)
{
    if (!ms)
        throw DbError(QStringLiteral("没有打开的数据库连接"));
    return !ms->ExecQuery_Auto(QStringLiteral("SELECT barid FROM tb_bookstore WHERE barid = %s"), {barcode}).isEmpty();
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
