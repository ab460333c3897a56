/*
 * Runs the statements behind the staff pages (accounts, roles, action, area and sub-rights,
 * passwords) on an MSSQL object. Plain reads go through query and scalar. Single counted writes
 * open a TransactionScope of their own and commit it. Writes that could affect administrators
 * first build an AdminState on the transaction, which locks the administrator roles and the
 * affected account and reports an AdminGuard; onOwnTransaction commits only an Allowed outcome.
 * The TransactionScope& overloads let a caller put several writes on one transaction and end it,
 * for example with finishRightsSave. Password forms come from staffPasswordHash, and
 * accountRecorded and setPassword read rows back to confirm that a write stands.
 */
#include "staff/staffdb.h"

#include "commonpack/connecttype.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_lookups.h"
#include "commonpack/keylookup.h"
#include "commonpack/staffpassword.h"
#include "commonpack/transaction.h"

#include <QSet>
#include <functional>

namespace staffdb {

namespace {

// A null database object is reported as a DbError instead of being dereferenced. Each %s in the
// SQL takes the next value of the list, in order.
DbRows query(MSSQL *ms, const QString &sql, const QVariantList &values)
{
    if (!ms)
        throw DbError(QStringLiteral("没有数据库对象"));
    return ms->ExecQuery_Auto(sql, values);
}

void exec(MSSQL *ms, const QString &sql, const QVariantList &values)
{
    if (!ms)
        throw DbError(QStringLiteral("没有数据库对象"));
    ms->ExecNonQuery_Auto(sql, values);
}

// The first value of the first row as a number (0 without one).
qint64 firstNumber(const DbRows &rows)
{
    // For example, a COUNT(*) result [[3]] gives 3, while no rows, or a row with no columns, gives
    // 0.
    return rows.isEmpty() || rows.at(0).isEmpty() ? 0 : rows.at(0).at(0).toLongLong();
}

qint64 scalar(MSSQL *ms, const QString &sql, const QVariantList &values)
{
    return firstNumber(query(ms, sql, values));
}

// One statement on a cursor of its own, committed at once; the rows it
// matched. A failure to close after the commit is only logged (by the scope).
qint64 execCounted(MSSQL *ms, const QString &sql, const QVariantList &values)
{
    // If the transaction cannot open, its own openError text is thrown. The row count is read
    // before the commit.
    TransactionScope tx(ms, TransactionScope::Notice::Silent);
    if (!tx.isOpen())
        throw DbError(tx.openError());
    tx.exec(sql, values);
    const qint64 n = tx.cursor()->rowcount();
    tx.commit();
    tx.release();
    return n;
}

// This overload never commits or rolls back; the caller that owns tx decides.
qint64 execCounted(TransactionScope &tx, const QString &sql, const QVariantList &values)
{
    if (!tx.isOpen())
        throw DbError(QStringLiteral("没有打开的数据库连接"));
    tx.exec(sql, values);
    return tx.cursor()->rowcount();
}

}  // namespace

// ---- Accounts ------------------------------------------------------------------

DbRows roleList(MSSQL *ms)
{
    return query(ms, QStringLiteral("SELECT roleid, rolename, admin FROM tb_userrole"), {});
}

DbRows loadUser(MSSQL *ms, const QString &username)
{
    return query(ms, QStringLiteral("SELECT username, roleid, user_use FROM tb_user WHERE username = %s"),
                 {username});
}

KeyTest userNameTest(MSSQL *ms, const QString &name, const QString &storedName)
{
    return KeyLookup(ms).test(keyplace::accounts(), name, storedName);
}

bool isOwnAccount(MSSQL *ms, const QString &loginName, const QString &rowName)
{
    // Counts accounts whose name equals both values, so it is true only when the two names are
    // equal under the server's comparison and such an account exists.
    return scalar(ms, QStringLiteral("SELECT COUNT(*) FROM tb_user WHERE username = %s AND username = %s"),
                  {rowName, loginName}) > 0;
}

std::optional<qint64> accountRole(MSSQL *ms, const QString &loginName)
{
    // nullopt means there is no such account; otherwise the first row's roleid is returned.
    const DbRows rows = query(ms, QStringLiteral("SELECT roleid FROM tb_user WHERE username = %s"), {loginName});
    if (rows.isEmpty())
        return std::nullopt;
    return rows.at(0).at(0).toLongLong();
}

// ---- Roles ---------------------------------------------------------------------------

DbRows loadRole(MSSQL *ms, qint64 roleId)
{
    return query(ms, QStringLiteral("SELECT rolename, remark FROM tb_userrole WHERE roleid = %s"), {roleId});
}

KeyTest roleNameTest(MSSQL *ms, const QString &name, const QString &storedName)
{
    return KeyLookup(ms).test(keyplace::staffRoles(), name, storedName, true);
}

void insertRole(MSSQL *ms, const QString &name, const QVariant &remark)
{
    // A new role always starts with admin 0; the flag changes only through saveRoleAdmin.
    exec(ms, QStringLiteral("INSERT INTO tb_userrole (rolename, admin, remark) VALUES (%s, %s, %s)"),
         {name, 0, remark});
}

qint64 updateRole(MSSQL *ms, qint64 roleId, const QString &name, const QVariant &remark)
{
    // Returns the rows matched, so 0 means there is no role with that id.
    return execCounted(ms, QStringLiteral("UPDATE tb_userrole SET rolename = %s, remark = %s WHERE roleid = %s"),
                       {name, remark, roleId});
}

// A result above 0 means at least one account still holds the role.
qint64 roleUsers(MSSQL *ms, qint64 roleId)
{
    return scalar(ms, QStringLiteral("SELECT COUNT(*) FROM tb_user WHERE roleid = %s"), {roleId});
}

qint64 deleteRole(MSSQL *ms, qint64 roleId)
{
    return execCounted(ms, QStringLiteral("DELETE FROM tb_userrole WHERE roleid = %s"), {roleId});
}

std::optional<QVariant> roleAdmin(MSSQL *ms, qint64 roleId)
{
    // The optional tells a missing role (nullopt) apart from a role whose flag is NULL (a null
    // QVariant inside it).
    const DbRows rows = query(ms, QStringLiteral("SELECT admin FROM tb_userrole WHERE roleid = %s"), {roleId});
    if (rows.isEmpty())
        return std::nullopt;
    return rows.at(0).value(0);
}

// ---- Role rights -------------------------------------------------------------------

qint64 missingActionRights(MSSQL *ms, qint64 roleId)
{
    // Counts the action buttons that have no right row for the role; addMissingActionRights fills
    // exactly these.
    return scalar(ms,
                  QStringLiteral("SELECT COUNT(*) FROM tb_actionbutton WHERE right_id NOT IN "
                                 "(SELECT rightid FROM tb_roleactionright WHERE roleid = %s)"),
                  {roleId});
}

qint64 missingAreaRights(MSSQL *ms, qint64 roleId)
{
    return scalar(ms,
                  QStringLiteral("SELECT COUNT(*) FROM tb_place WHERE id NOT IN "
                                 "(SELECT areaid FROM tb_rolearearight WHERE roleid = %s)"),
                  {roleId});
}

void addMissingActionRights(MSSQL *ms, qint64 roleId)
{
    // roleId is bound twice, once for each %s. New rows take each button's default_allow, and a
    // second run inserts nothing, because every button then has a row.
    exec(ms,
         QStringLiteral("INSERT INTO tb_roleactionright (roleid, rightid, allow) "
                        "SELECT %s, right_id, default_allow FROM tb_actionbutton WHERE right_id NOT IN "
                        "(SELECT rightid FROM tb_roleactionright WHERE roleid = %s)"),
         {roleId, roleId});
}

void addMissingAreaRights(MSSQL *ms, qint64 roleId)
{
    // Missing area rights are added with allow 0; a second run inserts nothing.
    exec(ms,
         QStringLiteral("INSERT INTO tb_rolearearight (roleid, areaid, allow) "
                        "SELECT %s, id, 0 FROM tb_place WHERE id NOT IN "
                        "(SELECT areaid FROM tb_rolearearight WHERE roleid = %s)"),
         {roleId, roleId});
}

DbRows actionRights(MSSQL *ms, qint64 roleId)
{
    // The button's name and right_sub come from correlated subqueries, and they are NULL when the
    // button row no longer exists.
    return query(ms,
                 QStringLiteral("SELECT r.rightid, r.roleid, "
                                "(SELECT b.right_name FROM tb_actionbutton b WHERE b.right_id = r.rightid), "
                                "r.allow, "
                                "(SELECT b.right_sub FROM tb_actionbutton b WHERE b.right_id = r.rightid) "
                                "FROM tb_roleactionright r WHERE r.roleid = %s"),
                 {roleId});
}

DbRows areaRights(MSSQL *ms, qint64 roleId)
{
    return query(ms,
                 QStringLiteral("SELECT a.areaid, a.roleid, (SELECT p.gcd FROM tb_place p WHERE p.id = a.areaid), "
                                "a.allow FROM tb_rolearearight a WHERE a.roleid = %s"),
                 {roleId});
}

// A failed commit counts as a failed save and is rolled back like any other failure. The result is
// the save's final outcome.
bool finishRightsSave(TransactionScope &tx, bool ok)
{
    if (ok) {
        try {
            tx.commit();
        } catch (const std::exception &e) {
            guf_function::logErr(QStringLiteral("参数保存失败"), dbErrorText(e));
            ok = false;
        }
    }
    if (!ok)
        tx.rollback();
    // Once committed the save stands: a failure to close is only logged.
    tx.release();
    return ok;
}

qint64 saveActionRight(TransactionScope &tx, qint64 rightId, qint64 roleId, const QVariant &allow)
{
    // Returns the rows matched; 0 when the role has no row for that right.
    return execCounted(tx, QStringLiteral("UPDATE tb_roleactionright SET allow = %s WHERE rightid = %s AND roleid = %s"),
                       {allow, rightId, roleId});
}

qint64 saveAreaRight(TransactionScope &tx, const QString &areaId, qint64 roleId, const QVariant &allow)
{
    return execCounted(tx, QStringLiteral("UPDATE tb_rolearearight SET allow = %s WHERE areaid = %s AND roleid = %s"),
                       {allow, areaId, roleId});
}

// ---- Administrator accounts and roles ---------------------------------------------

QString lockAdministratorRolesSql(bool mysql)
{
    // The flag picks the MySQL row-lock form. Otherwise the SQL Server table hints hold the lock
    // on the administrator roles until the transaction ends.
    if (mysql)
        return QStringLiteral("SELECT roleid FROM tb_userrole WHERE admin <> 0 FOR UPDATE");
    return QStringLiteral("SELECT roleid FROM tb_userrole WITH (UPDLOCK, HOLDLOCK) WHERE admin <> 0");
}

QString lockAccountSql(bool mysql)
{
    if (mysql)
        return QStringLiteral("SELECT roleid, user_use FROM tb_user WHERE username = %s FOR UPDATE");
    return QStringLiteral("SELECT roleid, user_use FROM tb_user WITH (UPDLOCK, HOLDLOCK) WHERE username = %s");
}

QString enabledAdministratorsSql()
{
    // An account is enabled when user_use is NULL or 0. An administrator role is any role with a
    // non-zero admin flag.
    return QStringLiteral("SELECT COUNT(*) FROM tb_user, tb_userrole WHERE tb_userrole.roleid = tb_user.roleid "
                          "AND tb_userrole.admin <> 0 AND (tb_user.user_use IS NULL OR tb_user.user_use = 0)");
}

namespace {

// What a guarded write knows once it holds the lock of the administrator roles.
class AdminState {
public:
    // Reading the role ids under lock means no other transaction can change the administrator
    // flags until this one ends, so the checks below rest on a fixed set.
    AdminState(TransactionScope &tx, const QString &actor) : m_tx(tx), m_actor(actor)
    {
        if (!tx.isOpen())
            throw DbError(QStringLiteral("没有打开的数据库连接"));
        for (const DbRow &row : tx.query(lockAdministratorRolesSql(mysql()), {}))
            m_roles.insert(row.value(0).toLongLong());
    }

    bool mysql() const { return m_tx.database()->isMySql(); }
    // An invalid or NULL role id is never an administrator role.
    bool isAdministratorRole(const QVariant &roleId) const
    {
        return roleId.isValid() && !roleId.isNull() && m_roles.contains(roleId.toLongLong());
    }
    // The acting user's role is an administrator role (read once, under the lock).
    bool actorIsAdministrator()
    {
        // Read once, on the first call, and reused afterwards.
        if (!m_actorAdmin)
            m_actorAdmin = guf_DbControl::guf_getright(m_tx.cursor(), m_actor);
        return *m_actorAdmin;
    }
    // Locks the account that is about to change: Missing when there is none,
    // AdminAccount when it holds an administrator role that the acting user
    // may not touch, else Allowed. An enabled account in an administrator role
    // is one the library has, which the write may take away.
    AdminGuard lockAccount(const QString &name)
    {
        const DbRows rows = m_tx.query(lockAccountSql(mysql()), {name});
        if (rows.isEmpty())
            return AdminGuard::Missing;
        const bool administrator = isAdministratorRole(rows.at(0).value(0));
        if (administrator && !actorIsAdministrator())
            return AdminGuard::AdminAccount;
        const QVariant disabled = rows.at(0).value(1);
        // For example, an account in an administrator role with user_use NULL sets the flag, while
        // the same account with user_use 1, or any account in an ordinary role, clears it.
        m_mayTakeTheLast = administrator && (disabled.isNull() || disabled.toLongLong() == 0);
        return AdminGuard::Allowed;
    }
    // Before a write that may take away enabled administrator accounts other
    // than through lockAccount (a role losing its flag): whether there are any.
    void countBefore() { m_mayTakeTheLast = enabledAdministrators() > 0; }
    // After the write on the same transaction: the library still has an
    // enabled administrator account, or the write could not have taken away
    // the last one (it had none, or the write touched none). Counted only in
    // the latter case, so that writes on ordinary accounts count nothing.
    AdminGuard keepsAnAdministrator()
    {
        // For example, after removing the only enabled administrator, m_mayTakeTheLast is true and
        // the count is 0, which gives LastAdministrator. A write on an ordinary account leaves the
        // flag false and runs no count.
        return m_mayTakeTheLast && enabledAdministrators() == 0 ? AdminGuard::LastAdministrator
                                                                : AdminGuard::Allowed;
    }

private:
    qint64 enabledAdministrators() { return firstNumber(m_tx.query(enabledAdministratorsSql(), {})); }

    TransactionScope &m_tx;
    QString m_actor;
    QSet<qint64> m_roles;
    bool m_mayTakeTheLast = false;
    // Empty until actorIsAdministrator first reads the right.
    std::optional<bool> m_actorAdmin;
};

// A guarded write on a connection of its own: committed when allowed.
AdminGuard onOwnTransaction(MSSQL *ms, const std::function<AdminGuard(TransactionScope &)> &write)
{
    // Every outcome other than Allowed is rolled back, including LastAdministrator, so a write
    // that would leave no enabled administrator is undone.
    TransactionScope tx(ms, TransactionScope::Notice::Silent);
    if (!tx.isOpen())
        throw DbError(tx.openError());
    const AdminGuard outcome = write(tx);
    if (outcome == AdminGuard::Allowed)
        tx.commit();
    else
        tx.rollback();
    tx.release();
    return outcome;
}

}  // namespace

AccountValues accountValues(const QString &name, const QVariant &roleId, const QVariant &disabled,
                            const std::optional<QString> &password)
{
    // passwordForm stays nullopt when no password is given, and the update then leaves the stored
    // password unchanged.
    AccountValues v{name, roleId, disabled, std::nullopt};
    if (password)
        v.passwordForm = staffPasswordHash(*password);
    return v;
}

AdminGuard insertUser(TransactionScope &tx, const QString &actor, const AccountValues &account)
{
    // Building the state locks the administrator roles before the check. An insert cannot remove
    // an administrator, so the outcome is Allowed without a count.
    AdminState state(tx, actor);
    if (state.isAdministratorRole(account.roleId) && !state.actorIsAdministrator())
        return AdminGuard::AdminRole;
    // An account inserted without a password gets the hash of the empty string.
    tx.exec(QStringLiteral("INSERT INTO tb_user (username, password, roleid, user_use) VALUES (%s, %s, %s, %s)"),
            {account.name, account.passwordForm ? *account.passwordForm : staffPasswordHash(QString()),
             account.roleId, account.disabled});
    return AdminGuard::Allowed;
}

AdminGuard insertUser(MSSQL *ms, const QString &actor, const QString &name, const QVariant &roleId,
                      const QString &password, bool disabled)
{
    // The disabled flag is stored as 1 or 0 in user_use.
    const AccountValues account = accountValues(name, roleId, qint64(disabled ? 1 : 0), password);
    return onOwnTransaction(ms, [&](TransactionScope &tx) { return insertUser(tx, actor, account); });
}

AdminGuard updateUser(TransactionScope &tx, const QString &actor, const QString &key, const AccountValues &account)
{
    AdminState state(tx, actor);
    // The account is looked up and locked by its current name (key), since account.name may be a
    // new one.
    if (const AdminGuard held = state.lockAccount(key); held != AdminGuard::Allowed)
        return held;
    if (state.isAdministratorRole(account.roleId) && !state.actorIsAdministrator())
        return AdminGuard::AdminRole;
    if (account.passwordForm) {
        tx.exec(QStringLiteral("UPDATE tb_user SET username = %s, roleid = %s, user_use = %s, password = %s "
                               "WHERE username = %s"),
                {account.name, account.roleId, account.disabled, *account.passwordForm, key});
    } else {
        tx.exec(QStringLiteral("UPDATE tb_user SET username = %s, roleid = %s, user_use = %s WHERE username = %s"),
                {account.name, account.roleId, account.disabled, key});
    }
    return state.keepsAnAdministrator();
}

AdminGuard updateUser(MSSQL *ms, const QString &actor, const QString &key, const QString &name,
                      const QVariant &roleId, const QVariant &disabled, const std::optional<QString> &password)
{
    const AccountValues account = accountValues(name, roleId, disabled, password);
    return onOwnTransaction(ms, [&](TransactionScope &tx) { return updateUser(tx, actor, key, account); });
}

namespace {

QString textOf(const QVariant &v)
{
    // A NULL column becomes a null QString, which never equals a non-empty name or password form.
    return v.isNull() ? QString() : v.toString();
}

}  // namespace

// Confirms on the given cursor that the account row holds the values just written. Every row with
// exactly the new name must match, including the password form when one was written. After a
// rename, the old name must no longer exist.
bool accountRecorded(DbCursor &look, const AccountValues &account, const QString &renamedFrom)
{
    // The names are compared as stored, not by the server's comparison,
    // which takes another letter case for the same name.
    look.execute(QStringLiteral("SELECT username, roleid, user_use, password FROM tb_user WHERE username = %s"),
                 {account.name});
    bool found = false;
    for (const DbRow &row : look.fetchall()) {
        if (textOf(row.value(0)) != account.name)
            continue;
        if (!dbsession::storedAsWritten(row.value(1), account.roleId)
            || !dbsession::storedAsWritten(row.value(2), account.disabled))
            return false;
        if (account.passwordForm && textOf(row.value(3)) != *account.passwordForm)
            return false;
        found = true;
    }
    // A null renamedFrom, or one equal to the new name, means no rename, so only the new row is
    // checked.
    if (!found || renamedFrom.isNull() || renamedFrom == account.name)
        return found;
    look.execute(QStringLiteral("SELECT username FROM tb_user WHERE username = %s"), {renamedFrom});
    for (const DbRow &row : look.fetchall())
        if (textOf(row.value(0)) == renamedFrom)
            return false;
    return true;
}

AdminGuard deleteUser(TransactionScope &tx, const QString &actor, const QString &name)
{
    AdminState state(tx, actor);
    if (const AdminGuard held = state.lockAccount(name); held != AdminGuard::Allowed)
        return held;
    tx.exec(QStringLiteral("DELETE FROM tb_user WHERE username = %s"), {name});
    return state.keepsAnAdministrator();
}

AdminGuard deleteUser(MSSQL *ms, const QString &actor, const QString &name)
{
    return onOwnTransaction(ms, [&](TransactionScope &tx) { return deleteUser(tx, actor, name); });
}

AdminGuard saveRoleAdmin(TransactionScope &tx, const QString &actor, qint64 roleId, const QVariant &flag)
{
    // A NULL flag or 0 means not an administrator role; any other number means one.
    const bool admin = !flag.isNull() && flag.toLongLong() != 0;
    AdminState state(tx, actor);
    const bool wasAdministratorRole = state.isAdministratorRole(roleId);
    // Only an administrator may turn the flag on or off; saving an unchanged flag needs no such
    // right.
    if (wasAdministratorRole != admin && !state.actorIsAdministrator())
        return AdminGuard::AdminRole;
    // Only taking the flag away can remove administrators, so only then is the count before the
    // write recorded.
    if (wasAdministratorRole && !admin)
        state.countBefore();
    if (execCounted(tx, QStringLiteral("UPDATE tb_userrole SET admin = %s WHERE roleid = %s"), {flag, roleId}) == 0)
        return AdminGuard::Missing;
    return state.keepsAnAdministrator();
}

// ---- Sub-rights --------------------------------------------------------------------

const std::vector<SubRightEntry> &subRightCatalogue()
{
    // Each entry is (right, sub-right, caption). Sub-right ids repeat across rights, so an entry
    // is identified by the pair.
    static const std::vector<SubRightEntry> entries = {
        {1010, 1010, u"新增权限"}, {1010, 1020, u"修改权限"}, {1010, 1030, u"删除权限"},
        {1020, 2010, u"新增权限"}, {1020, 2020, u"修改权限"}, {1020, 2030, u"删除权限"},
        {1025, 2510, u"借出操作"}, {1025, 2520, u"归还操作"}, {1025, 2530, u"续借操作"},
        {1025, 2560, u"读者操作"},
        {2010, 1010, u"新增权限"}, {2010, 1020, u"修改权限"}, {2010, 1030, u"删除权限"},
        {2020, 1010, u"新增权限"}, {2020, 1020, u"修改权限"}, {2020, 1030, u"删除权限"},
        {2030, 1010, u"新增合刊"}, {2030, 1020, u"修改合刊"}, {2030, 1030, u"删除合刊"},
    };
    return entries;
}

bool addSubRight(MSSQL *ms, qint64 roleId, qint64 rightId, qint64 subRightId, bool allow, const QString &caption)
{
    // Returns false without writing when the role already has that sub-right, and true after
    // inserting it with allow as 1 or 0.
    if (scalar(ms,
               QStringLiteral("SELECT COUNT(*) FROM tb_roleactionrightsub WHERE rightid = %s AND roleid = %s "
                              "AND subrightid = %s"),
               {rightId, roleId, subRightId}) > 0)
        return false;
    exec(ms,
         QStringLiteral("INSERT INTO tb_roleactionrightsub (roleid, rightid, subrightid, allow, capiton) "
                        "VALUES (%s, %s, %s, %s, %s)"),
         {roleId, rightId, subRightId, allow ? 1 : 0, caption});
    return true;
}

DbRows subRights(MSSQL *ms, qint64 roleId, qint64 rightId)
{
    return query(ms,
                 QStringLiteral("SELECT rightid, roleid, subrightid, capiton, allow FROM tb_roleactionrightsub "
                                "WHERE rightid = %s AND roleid = %s"),
                 {rightId, roleId});
}

qint64 saveSubRight(TransactionScope &tx, qint64 roleId, qint64 rightId, qint64 subRightId, const QVariant &allow)
{
    // Returns the rows matched; 0 when the role has no such sub-right row.
    return execCounted(tx,
                       QStringLiteral("UPDATE tb_roleactionrightsub SET allow = %s WHERE subrightid = %s "
                                      "AND rightid = %s AND roleid = %s"),
                       {allow, subRightId, rightId, roleId});
}

// ---- Password change ---------------------------------------------------------------

std::optional<QVariant> storedPassword(MSSQL *ms, const QString &username)
{
    // nullopt means no such account; the value inside may itself be NULL.
    const DbRows rows = query(ms, QStringLiteral("SELECT password FROM tb_user WHERE username = %s"), {username});
    if (rows.isEmpty())
        return std::nullopt;
    return rows.at(0).at(0);
}

PasswordSave setPassword(MSSQL *ms, const QString &username, const QString &password)
{
    PasswordSave out;
    // The form is computed once, so the value written and the value read back to confirm are the
    // same string.
    const QString form = staffPasswordHash(password);
    TransactionScope tx(ms, TransactionScope::Notice::Silent);
    if (!tx.isOpen())
        throw DbError(tx.openError());
    tx.exec(QStringLiteral("UPDATE tb_user SET password = %s WHERE username = %s"), {form, username});
    out.matched = tx.cursor()->rowcount();
    // No row matched, so nothing is committed and saved keeps its default.
    if (out.matched == 0) {
        tx.rollback();
        tx.release();
        return out;
    }
    // The form is salted: an account that holds it holds this write.
    const TransactionScope::CheckedCommit c = tx.commitChecked([&](DbCursor &look) {
        look.execute(QStringLiteral("SELECT password FROM tb_user WHERE username = %s"), {username});
        for (const DbRow &row : look.fetchall())
            if (textOf(row.value(0)) == form)
                return true;
        return false;
    });
    // The result fields are copied from the checked commit. saved is true only when the commit was
    // done; commitLost records that the commit raised an error.
    out.saved = c.done();
    out.commitLost = c.raised;
    out.unconfirmed = c.unknown();
    out.lockConflict = c.lockConflict;
    out.error = c.error;
    // Once committed the password stands: a failure to close is only logged.
    tx.release();
    return out;
}

}  // namespace staffdb
