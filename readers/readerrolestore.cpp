/*
 * Holds the database steps behind the reader role dialog: the role name test, topping up a role's
 * parameter and location right rows, reading those rows back, the number rules that bound each
 * typed value, and the save in one transaction. saveRights issues only UPDATE statements, so the
 * rows it writes must already exist; ensureRightRows creates them, and actionRights and areaRights
 * then list them. readValue and readLimit turn typed text into either the value to store or a
 * refusal that names the field.
 */
#include "readers/readerrolestore.h"

#include "commonpack/connecttype.h"
#include "commonpack/decimal.h"
#include "commonpack/guf_def.h"
#include "commonpack/keyfold.h"
#include "commonpack/keylookup.h"
#include "commonpack/transaction.h"

namespace ReaderRoleStore {

KeyTest checkName(MSSQL *ms, const QString &name, const QString &storedName)
{
    return KeyLookup(ms).test(keyplace::readerRoles(), name, storedName, true);
}

QStringList ensureRightRows(MSSQL *ms, qint64 roleId)
{
    QStringList failures;
    // One FROM clause serves both the check and the insert, so the rows inserted are picked by the
    // same condition the check used.
    const QString missingCodes = QStringLiteral(
        " FROM tb_ActionReader WHERE right_id not in (SELECT tb_ReaderRoleActionRight.rightid "
        " FROM tb_ReaderRoleActionRight  WHERE tb_ReaderRoleActionRight.roleid = %s)");
    DbRows rows;
    bool codesOk = true;
    try {
        rows = ms->ExecQuery_Auto(QStringLiteral("SELECT right_id") + missingCodes, {roleId});
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("检测读者角色功能权限出错"), dbErrorText(e));
        failures << QStringLiteral("检测当前的读者角色权限表中有没有所有的功能权限时出错！");
        codesOk = false;
    }
    // The insert runs only when the check succeeded and found codes missing.
    if (codesOk && !rows.isEmpty()) {
        try {
            // The role id is bound twice: first as the selected roleid value, then inside the NOT
            // IN subquery.
            ms->ExecNonQuery_Auto(QStringLiteral("INSERT INTO tb_ReaderRoleActionRight( roleid,rightid,valueset ) "
                                                 "SELECT %s,right_id,default_value")
                                      + missingCodes,
                                  {roleId, roleId});
        } catch (const std::exception &e) {
            guf_function::logErr(QStringLiteral("添加读者角色功能权限出错"), dbErrorText(e));
            failures << QStringLiteral("添加读者角色权限表中没有的功能权限时出错！");
            codesOk = false;
        }
    }
    // A failed parameter step ends the work: location rows are neither checked nor added, and only
    // the parameter messages are returned.
    if (!codesOk)
        return failures;

    const QString missingPlaces = QStringLiteral(
        " FROM tb_place WHERE tb_place.id not in (SELECT  tb_ReaderRoleAreaRight.areaid FROM tb_ReaderRoleAreaRight "
        " WHERE tb_ReaderRoleAreaRight.roleid = %s)");
    try {
        rows = ms->ExecQuery_Auto(QStringLiteral("SELECT id") + missingPlaces, {roleId});
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("检测读者角色馆藏地权限出错"), dbErrorText(e));
        failures << QStringLiteral("检测当前的读者角色权限表中有没有所有的馆藏地范围权限时出错！");
        return failures;
    }
    if (!rows.isEmpty()) {
        try {
            ms->ExecNonQuery_Auto(QStringLiteral("INSERT INTO tb_ReaderRoleAreaRight( roleid,areaid,allow,limit_cnt ) "
                                                 "SELECT %s,tb_place.id,0,6")
                                      + missingPlaces,
                                  {roleId, roleId});
        } catch (const std::exception &e) {
            guf_function::logErr(QStringLiteral("添加读者角色馆藏地权限出错"), dbErrorText(e));
            failures << QStringLiteral("添加读者角色权限表中没有的馆藏地范围权限时出错！");
        }
    }
    // Empty when both checks and any inserts succeeded; a failed location insert adds its message
    // here.
    return failures;
}

DbRows actionRights(MSSQL *ms, qint64 roleId)
{
    // Name and unit come from correlated subqueries, so a right whose code is absent from
    // tb_ActionReader still appears, with NULL in both.
    return ms->ExecQuery_Auto(
        QStringLiteral("SELECT r.rightid, r.roleid, "
                       "(SELECT a.right_name FROM tb_ActionReader a WHERE a.right_id = r.rightid), r.valueset, "
                       "(SELECT a.scaleunit FROM tb_ActionReader a WHERE a.right_id = r.rightid) "
                       "FROM tb_ReaderRoleActionRight r WHERE r.roleid = %s"),
        {roleId});
}

DbRows areaRights(MSSQL *ms, qint64 roleId)
{
    // The location code comes from a correlated subquery, so a location row without a tb_place row
    // still appears, with NULL there.
    return ms->ExecQuery_Auto(QStringLiteral("SELECT r.areaid, r.roleid, "
                                             "(SELECT p.gcd FROM tb_place p WHERE p.id = r.areaid), r.allow, "
                                             "r.limit_cnt FROM tb_ReaderRoleAreaRight r WHERE r.roleid = %s"),
                              {roleId});
}

NumberRule valueRule(qint64 code, const QString &caption, const QString &unit)
{
    // Brackets go only when the trimmed unit both starts and ends with one; for example " (days) "
    // becomes days, while "days)" stays as it is.
    QString plainUnit = unit.trimmed();
    if (plainUnit.startsWith(u'(') && plainUnit.endsWith(u')'))
        plainUnit = plainUnit.mid(1, plainUnit.size() - 2);
    // These codes keep two decimal places; code 1080 below also admits negatives, and any other
    // code falls to the whole-number rule.
    if (code == 1013 || code == 1027 || code == 1060)
        return {caption, plainUnit, 2, Decimal(0), Decimal(1000000)};
    if (code == 1080)
        return {caption, plainUnit, 2, Decimal(-1000000), Decimal(1000000)};
    return {caption, plainUnit, 0, Decimal(0), Decimal(2147483647)};
}

NumberRule limitRule(const QString &placeName)
{
    // The place name appears in quotes in the caption, which is how a refusal names the field.
    return {QStringLiteral("馆藏地“") + visibleKeyText(placeName) + QStringLiteral("”的可外借册数限制"),
            QStringLiteral("本"), 0, Decimal(0), Decimal(2147483647)};
}

namespace {

// A failed reading gives no value and the reader's message as the refusal. A whole value is stored
// as the integer of the number rounded to no places; otherwise the number's text is stored.
Checked read(const QString &typed, const NumberRule &rule, bool whole)
{
    const NumberReading r = readNumber(typed, rule);
    if (!r.ok)
        return {{}, r.message};
    if (whole)
        return {QVariant(r.value.rounded(0).mantissa()), {}};
    return {QVariant(r.value.toString()), {}};
}

}  // namespace

Checked readValue(qint64 code, const QString &caption, const QString &unit, const QString &typed)
{
    // Both texts must match exactly, without trimming; anything else, including these texts with
    // blanks around them, goes to the number rule.
    if (code == 1080 && (typed == QStringLiteral("无限制") || typed == QStringLiteral("充值余额")))
        return {QVariant(typed), {}};
    return read(typed, valueRule(code, caption, unit), false);
}

Checked readLimit(const QString &placeName, const QString &typed)
{
    // Location limits are whole numbers, so the value is stored as an integer rather than as text.
    return read(typed, limitRule(placeName), true);
}

bool saveRights(MSSQL *ms, qint64 roleId, const QList<ActionValue> &actions, std::optional<bool> unlimited,
                const QList<AreaValue> &areas, bool *held)
{
    // held starts false, so the early returns and a failure that is not a lock conflict both
    // report false.
    if (held)
        *held = false;
    // With nothing to write, no transaction is opened.
    if (actions.isEmpty() && !unlimited && areas.isEmpty())
        return true;
    TransactionScope tx(ms, TransactionScope::Notice::Dialog);
    // A transaction that cannot open saves nothing, and held stays false.
    if (!tx.isOpen())
        return false;
    bool ok = true;
    try {
        // Each row is addressed by the role and right ids carried in the item, not by the roleId
        // argument; only the unlimited flag uses roleId.
        for (const ActionValue &a : actions)
            tx.exec(QStringLiteral("UPDATE tb_ReaderRoleActionRight SET valueset = %s WHERE (rightid = %s) AND "
                                   "(roleid = %s)"),
                    {a.value, a.rightId, a.roleId});
        // The flag is stored as 1 or 0 and is written only when a value is given.
        if (unlimited)
            tx.exec(QStringLiteral("UPDATE tb_ReaderRole  SET  admin = %s WHERE  tb_ReaderRole.roleid = %s "),
                    {*unlimited ? 1 : 0, roleId});
        for (const AreaValue &a : areas)
            tx.exec(QStringLiteral("UPDATE tb_ReaderRoleAreaRight SET allow = %s , limit_cnt = %s WHERE "
                                   "(areaid = %s) AND (roleid = %s)"),
                    {a.allow, a.limit, a.areaId, a.roleId});
        tx.commit();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("参数保存失败"), dbErrorText(e));
        ok = false;
        // held is set only here, so it can be true only together with a false result.
        if (held)
            *held = dbLockConflict(e);
    }
    if (!ok)
        tx.rollback();
    // Once committed the rights are saved: a failure to close is only logged.
    tx.release();
    return ok;
}

}  // namespace ReaderRoleStore
