/*
 * Answers staff-rights questions and fetches reader-role values and pictures by running
 * parameterised SELECTs through readRows. readRows uses the database object's ExecQuery_Auto when
 * one is passed and the caller's cursor otherwise. The rights checks first read the user's role
 * row (admin flag, role id) through readUserRole. They do this either on every call or once
 * through guf_readStaffRole into a StaffRole that the overloads reuse. An admin flag ends every
 * check before any further query. Rights checks let database errors propagate, while the value and
 * picture look-ups log the failure and fall back to a default or -1.
 */
#include "commonpack/guf_lookups.h"

#include "commonpack/connecttype.h"
#include "commonpack/dbclient.h"
#include "commonpack/guf_def.h"

#include <QLabel>
#include <QPixmap>

namespace {

// One read: through the object's automatic operation when it is given, else on
// the caller's cursor. Neither given is a failure, never an empty answer.
DbRows readRows(DbCursor *cursor, MSSQL *ms, const QString &sql, const QVariantList &values)
{
    // The object is used even when a cursor is also given, so in that case the statement does not
    // run on the cursor or its transaction.
    if (ms)
        return ms->ExecQuery_Auto(sql, values);
    if (!cursor)
        throw DbError(QStringLiteral("没有可用的数据库游标"));
    // Rows come from fetchall on the same cursor right after execute, with values supplying the %s
    // parameters.
    cursor->execute(sql, values);
    return cursor->fetchall();
}


// The user's role row (admin flag, role id); empty when the user is unknown.
// A failure is logged and raised again.
DbRows readUserRole(DbCursor *cursor, MSSQL *ms, const QString &user)
{
    try {
        return readRows(cursor, ms,
                        QStringLiteral("SELECT tb_userrole.admin, tb_userrole.roleid FROM tb_user "
                                       "INNER JOIN tb_userrole ON tb_user.roleid = tb_userrole.roleid "
                                       "WHERE tb_user.username = %s"),
                        {user});
    } catch (const std::exception &e) {
        // The failure is logged here so that a raised error still leaves a trace; the bare throw
        // re-raises the original exception, keeping its type for callers that catch DbError.
        guf_function::logErr(QStringLiteral("guf_getright获取是否管理员失败:"), dbErrorText(e));
        throw;
    }
}

bool isSet(const QVariant &flag)
{
    // A NULL column is treated as false before toBool reads the value.
    return !flag.isNull() && flag.toBool();
}

// The first row's first value as a flag; false when there is no row.
bool firstFlag(const DbRows &rows)
{
    // Both an empty result and an empty first row give false, so a user with no role row is
    // refused instead of indexing past the end.
    return !rows.isEmpty() && !rows.first().isEmpty() && isSet(rows.first().first());
}

// Asks whether the user's role allows action rightId; no matching tb_roleactionright row means
// refused, and errors propagate to the caller.
bool actionAllowed(DbCursor *cursor, MSSQL *ms, const QString &user, qint64 rightId)
{
    return firstFlag(readRows(cursor, ms,
                              QStringLiteral("SELECT tb_roleactionright.allow FROM tb_roleactionright "
                                             "INNER JOIN tb_user ON tb_roleactionright.roleid = tb_user.roleid "
                                             "WHERE tb_user.username = %s AND tb_roleactionright.rightid = %s"),
                              {user, rightId}));
}

// Reads one picture column and puts it on the label.
int showPicture(DbCursor *cursor, MSSQL *ms, const QString &sql, const QVariant &key, QLabel *label,
                const QString &failText)
{
    DbRows rows;
    // A failed read is logged with failText, whose %1 receives the error text, and turned into -1,
    // leaving the label untouched.
    try {
        rows = readRows(cursor, ms, sql, {key});
    } catch (const std::exception &e) {
        guf_function::logErr(failText.arg(dbErrorText(e)));
        return -1;
    }
    // No row, an empty row or a NULL picture column each give -1 with the label unchanged.
    if (rows.isEmpty() || rows.first().isEmpty() || rows.first().first().isNull())
        return -1;
    QPixmap pixmap;
    // Bytes that Qt cannot decode leave a null pixmap, which still goes on the label and clears
    // its picture, and the call still returns 1.
    if (!pixmap.loadFromData(rows.first().first().toByteArray()))
        pixmap = QPixmap();
    if (label)
        label->setPixmap(pixmap);   // at its own size; fitting it is the caller's
    return 1;
}

}  // namespace

namespace guf_DbControl {

StaffRole guf_readStaffRole(DbCursor *db_Cursor, const QString &ls_username, MSSQL *mainParent_main_ms)
{
    StaffRole role;
    // Only the role query runs here; its errors propagate unchanged.
    role.rows = readUserRole(db_Cursor, mainParent_main_ms, ls_username);
    return role;
}

bool guf_getright(DbCursor *db_Cursor, const QString &ls_username, const QString &ls_place,
                  std::optional<qint64> li_rightid, MSSQL *mainParent_main_ms)
{
    // Reads the role row first and then defers to the StaffRole overload, so at most one role
    // query plus one rights query runs.
    return guf_getright(db_Cursor, guf_readStaffRole(db_Cursor, ls_username, mainParent_main_ms), ls_username,
                        ls_place, li_rightid, mainParent_main_ms);
}

bool guf_getright(DbCursor *db_Cursor, const StaffRole &staffRole, const QString &ls_username,
                  const QString &ls_place, std::optional<qint64> li_rightid, MSSQL *mainParent_main_ms)
{
    const DbRows &role = staffRole.rows;
    // When the admin flag is set, the call returns true without looking at the place or the code.
    if (firstFlag(role))
        return true;
    // With neither place nor code, the question was only whether the user is an administrator, and
    // that was answered no above.
    if (ls_place.isEmpty() && !li_rightid.has_value())
        return false;
    if (!ls_place.isEmpty()) {
        // Looks up the area right by ls_place through the role of the named user; no
        // tb_rolearearight row gives false.
        return firstFlag(readRows(db_Cursor, mainParent_main_ms,
                                  QStringLiteral("SELECT tb_rolearearight.allow FROM tb_rolearearight "
                                                 "INNER JOIN tb_user ON tb_rolearearight.roleid = tb_user.roleid "
                                                 "WHERE tb_user.username = %s AND tb_rolearearight.areaid = %s"),
                                  {ls_username, ls_place}));
    }
    // This line is reached only with li_rightid set, because the case with an empty place and no
    // code returned earlier, so dereferencing it is valid.
    return actionAllowed(db_Cursor, mainParent_main_ms, ls_username, *li_rightid);
}

bool guf_getright_sub(DbCursor *db_Cursor, const QString &ls_username, qint64 li_rightid, qint64 li_rightid_sub,
                      MSSQL *mainParent_main_ms)
{
    return guf_getright_sub(db_Cursor, guf_readStaffRole(db_Cursor, ls_username, mainParent_main_ms), ls_username,
                            li_rightid, li_rightid_sub, mainParent_main_ms);
}

bool guf_getright_sub(DbCursor *db_Cursor, const StaffRole &staffRole, const QString &ls_username,
                      qint64 li_rightid, qint64 li_rightid_sub, MSSQL *mainParent_main_ms)
{
    const DbRows &role = staffRole.rows;
    if (firstFlag(role))
        return true;
    // A first row with fewer than two columns is refused too, because the role id at index 1 is
    // needed for the sub-right query.
    if (role.isEmpty() || role.first().size() < 2)
        return false;   // unknown user: refused everything
    // The role id comes from the cached row, so the sub-right query filters on it directly instead
    // of joining tb_user.
    const QVariant roleId = role.first().at(1);
    // The parent action right is checked first; refusing it refuses every sub-right, whatever
    // tb_roleactionrightsub holds.
    if (!actionAllowed(db_Cursor, mainParent_main_ms, ls_username, li_rightid))
        return false;
    const DbRows sub = readRows(db_Cursor, mainParent_main_ms,
                                QStringLiteral("SELECT tb_roleactionrightsub.allow FROM tb_roleactionrightsub "
                                               "WHERE tb_roleactionrightsub.roleid = %s "
                                               "AND tb_roleactionrightsub.rightid = %s "
                                               "AND tb_roleactionrightsub.subrightid = %s"),
                                {roleId, li_rightid, li_rightid_sub});
    if (sub.isEmpty())
        return true;   // a sub-right never stored follows its action right
    // For example, with action 5 allowed, a stored row for sub-right 2 whose allow is false gives
    // false, and no row gives true.
    return firstFlag(sub);
}

QString guf_getreader_rolevalue(DbCursor *db_Cursor, qint64 li_roleid, qint64 li_rightid,
                                const QString &ls_defaultvalue, MSSQL *mainParent_main_ms)
{
    DbRows rows;
    try {
        rows = readRows(db_Cursor, mainParent_main_ms,
                        QStringLiteral("SELECT tb_ReaderRoleActionRight.valueset FROM tb_ReaderRoleActionRight "
                                       "WHERE tb_ReaderRoleActionRight.roleid = %s "
                                       "AND tb_ReaderRoleActionRight.rightid = %s"),
                        {li_roleid, li_rightid});
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("guf_getreader_rolevalue权限获取失败:%1 ").arg(dbErrorText(e)));
        return ls_defaultvalue;
    }
    // More than one matching row is treated like none: two rows for role 3 and right 7 yield
    // ls_defaultvalue, as does a NULL valueset.
    if (rows.size() != 1 || rows.first().isEmpty() || rows.first().first().isNull())
        return ls_defaultvalue;
    return rows.first().first().toString();
}

int guf_getreader_Photo(DbCursor *db_Cursor, const QString &ls_readerid, QLabel *label_ReaderPhoto,
                        MSSQL *mainParent_main_ms)
{
    // The photo is keyed by the reader's card number, matched against tb_ReaderPhoto.rd_id.
    return showPicture(db_Cursor, mainParent_main_ms,
                       QStringLiteral("SELECT tb_ReaderPhoto.rd_Photos FROM tb_ReaderPhoto "
                                      "WHERE tb_ReaderPhoto.rd_id = %s"),
                       ls_readerid, label_ReaderPhoto, QStringLiteral("guf_getreader_Photo照片获取失败:%1 "));
}

int guf_getbook_Photo(DbCursor *db_Cursor, qint64 bookID, QLabel *label_ReaderPhoto, MSSQL *mainParent_main_ms)
{
    // The cover is keyed by bookID, matched against tb_photobook.pic_id.
    return showPicture(db_Cursor, mainParent_main_ms,
                       QStringLiteral("SELECT tb_photobook.photo FROM tb_photobook WHERE tb_photobook.pic_id = %s"),
                       bookID, label_ReaderPhoto, QStringLiteral("guf_getbook_Photo封面获取失败:%1 "));
}

}  // namespace guf_DbControl
