/*
 * Looks up the caption stored for a field in tb_VirtualFieldsName by table id and original name,
 * and brings that row in line with the caller's flags. readCaption reads on the given cursor
 * first, else through the MSSQL object. guf_get_virtualfieldsname corrects modi_able and ordernum,
 * or inserts a row captioned with the old name, and writes only through the object.
 * guf_get_virtualfieldsname_setNew writes the new caption through write(), which prefers the
 * object. Database errors are logged, never thrown; when the read fails, both functions return the
 * old name and write nothing.
 */
#include "commonpack/virtualfields.h"

#include "commonpack/connecttype.h"
#include "commonpack/dbclient.h"
#include "commonpack/guf_def.h"

namespace {

// The %s placeholders are bound to the values list in order.
const QString kReadSql = QStringLiteral(
    "SELECT tb_VirtualFieldsName.new_name, tb_VirtualFieldsName.modi_able, tb_VirtualFieldsName.ordernum "
    "FROM tb_VirtualFieldsName WHERE (tb_VirtualFieldsName.table_id = %s) AND (tb_VirtualFieldsName.old_name = %s)");
const QString kInsertSql = QStringLiteral(
    "INSERT INTO tb_VirtualFieldsName (table_id, old_name, new_name, modi_able, ordernum) "
    "VALUES (%s, %s, %s, %s, %s)");


// The cursor is preferred for reading; with neither a cursor nor an object this throws, and the
// caller logs it.
DbRows readCaption(DbCursor *cursor, MSSQL *ms, qint64 tableId, const QString &oldName)
{
    const QVariantList values{tableId, oldName};
    if (cursor) {
        cursor->execute(kReadSql, values);
        return cursor->fetchall();
    }
    if (ms)
        return ms->ExecQuery_Auto(kReadSql, values);
    throw DbError(QStringLiteral("没有可用的数据库游标"));
}

// A write of the set-new operation: through the object when given, else on the cursor.
void write(DbCursor *cursor, MSSQL *ms, const QString &sql, const QVariantList &values)
{
    // The object is preferred for writing, the reverse of readCaption's order.
    if (ms) {
        ms->ExecNonQuery_Auto(sql, values);
        return;
    }
    if (!cursor)
        throw DbError(QStringLiteral("没有可用的数据库游标"));
    cursor->execute(sql, values);
}

}  // namespace

namespace guf_DbControl {

QString guf_get_virtualfieldsname(DbCursor *db_Cursor, qint64 li_tableid, const QString &ls_oldname,
                                  bool lb_default_modi, qint64 li_ordernum, MSSQL *mainParent_main_ms)
{
    DbRows rows;
    try {
        rows = readCaption(db_Cursor, mainParent_main_ms, li_tableid, ls_oldname);
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("guf_get_virtualfieldsname虚拟字段获取失败:%1 ").arg(dbErrorText(e)));
        return ls_oldname;
    }
    const qint64 modi = lb_default_modi ? 1 : 0;
    // A row with fewer than three columns is treated as no row and takes the insert path.
    if (!rows.isEmpty() && rows.first().size() >= 3) {
        const DbRow &row = rows.first();
        // Compared as whole numbers (a flag of true counts as 1), so a stored
        // value other than 0 or 1 is corrected too.
        const qint64 storedModi = row.at(1).toLongLong();
        // Cursor-only callers never write here. For example, a stored modi_able of 2 with the flag
        // true gives 2 != 1, so the row is updated.
        if (mainParent_main_ms && (storedModi != modi || row.at(2).toLongLong() != li_ordernum)) {
            try {
                mainParent_main_ms->ExecNonQuery_Auto(
                    QStringLiteral("UPDATE tb_VirtualFieldsName SET modi_able = %s, ordernum = %s "
                                   "WHERE (tb_VirtualFieldsName.table_id = %s) AND (tb_VirtualFieldsName.old_name = %s)"),
                    {modi, li_ordernum, li_tableid, ls_oldname});
            } catch (const std::exception &e) {
                guf_function::logErr(
                    QStringLiteral("guf_get_virtualfieldsname更新字段[%1]失败! %2").arg(ls_oldname, dbErrorText(e)));
            }
        }
        // The stored caption is returned even when the update failed.
        return row.at(0).toString();
    }
    // With no row, the old name becomes the caption; without an object nothing is inserted.
    if (mainParent_main_ms) {
        try {
            mainParent_main_ms->ExecNonQuery_Auto(kInsertSql, {li_tableid, ls_oldname, ls_oldname, modi, li_ordernum});
        } catch (const std::exception &e) {
            guf_function::logErr(
                QStringLiteral("guf_get_virtualfieldsname新增虚拟字段[%1]记录失败! %2").arg(ls_oldname, dbErrorText(e)));
        }
    }
    return ls_oldname;
}

QString guf_get_virtualfieldsname_setNew(DbCursor *db_Cursor, qint64 li_tableid, const QString &ls_oldname,
                                         const QString &ls_newname, bool lb_default_modi, qint64 li_ordernum,
                                         MSSQL *mainParent_main_ms)
{
    DbRows rows;
    try {
        rows = readCaption(db_Cursor, mainParent_main_ms, li_tableid, ls_oldname);
    } catch (const std::exception &e) {
        guf_function::logErr(
            QStringLiteral("guf_get_virtualfieldsname_setNew虚拟字段获取失败:%1 ").arg(dbErrorText(e)));
        return ls_oldname;
    }
    const qint64 modi = lb_default_modi ? 1 : 0;
    // Any first row that is not empty counts as existing, unlike the three-column test above.
    if (!rows.isEmpty() && !rows.first().isEmpty()) {
        try {
            write(db_Cursor, mainParent_main_ms,
                  QStringLiteral("UPDATE tb_VirtualFieldsName SET modi_able = %s, ordernum = %s, new_name = %s "
                                 "WHERE (tb_VirtualFieldsName.table_id = %s) AND (tb_VirtualFieldsName.old_name = %s)"),
                  {modi, li_ordernum, ls_newname, li_tableid, ls_oldname});
        } catch (const std::exception &e) {
            guf_function::logErr(
                QStringLiteral("guf_get_virtualfieldsname_setNew更新字段[%1]失败! %2").arg(ls_oldname, dbErrorText(e)));
        }
        // Returns the caption read before the update, not ls_newname.
        return rows.first().at(0).toString();
    }
    try {
        write(db_Cursor, mainParent_main_ms, kInsertSql, {li_tableid, ls_oldname, ls_newname, modi, li_ordernum});
    } catch (const std::exception &e) {
        guf_function::logErr(
            QStringLiteral("guf_get_virtualfieldsname_setNew新增虚拟字段[%1]记录失败! %2").arg(ls_oldname, dbErrorText(e)));
    }
    // The new name is returned even when the insert failed, which is only logged.
    return ls_newname;
}

}  // namespace guf_DbControl
