#pragma once
// Statements of staff administration: accounts, roles, role rights and
// sub-rights, the password change. Every value is bound. Each function raises
// DbError (with the driver's text) when a statement fails; none shows a box.
//
// Writes that must change one row return the number of rows they matched, so
// that a row removed by another client meanwhile is reported, not taken for
// success. Such a write runs alone on a cursor of its own and is committed at
// once; a failure to close afterwards is only logged.
#include "commonpack/dbclient.h"
#include "commonpack/keylookup.h"

#include <QString>
#include <QVariant>
#include <optional>
#include <vector>

class MSSQL;
class TransactionScope;

namespace staffdb {

// ---- Accounts (tb_user) ----------------------------------------------------

// roleid, rolename, admin of every role, in the database's order.
DbRows roleList(MSSQL *ms);
// username, roleid, user_use of the account, or no row.
DbRows loadUser(MSSQL *ms, const QString &username);
// The test of the name an account is saved with (KeyLookup::test): taken
// when another account's name has its folded spelling or is equal by the
// database's comparison rules; a name left as stored is not tested.
// storedName: the account's name as loaded, a null text for a new account.
KeyTest userNameTest(MSSQL *ms, const QString &name, const QString &storedName);
// True when rowName names the account of loginName, compared by the database
// (its collation decides letter case), so that "ADMIN" logged in is "admin".
bool isOwnAccount(MSSQL *ms, const QString &loginName, const QString &rowName);
// The role id of the account loginName, compared by the database; none when
// the account does not exist.
std::optional<qint64> accountRole(MSSQL *ms, const QString &loginName);

// ---- Roles (tb_userrole) ---------------------------------------------------

// rolename, remark of the role, or no row.
DbRows loadRole(MSSQL *ms, qint64 roleId);
// The same for a role's name; a name left as stored is Duplicated when
// another role stores it too.
KeyTest roleNameTest(MSSQL *ms, const QString &name, const QString &storedName);
void insertRole(MSSQL *ms, const QString &name, const QVariant &remark);
// Returns the rows matched (0: the role is gone). The administrator flag is untouched.
qint64 updateRole(MSSQL *ms, qint64 roleId, const QString &name, const QVariant &remark);
// Accounts that hold the role.
qint64 roleUsers(MSSQL *ms, qint64 roleId);
// Deletes the role (its rights rows go with it); returns the rows deleted.
qint64 deleteRole(MSSQL *ms, qint64 roleId);
// The role's administrator flag as stored now (NULL as a null value, which
// counts as clear); none when the role does not exist.
std::optional<QVariant> roleAdmin(MSSQL *ms, qint64 roleId);

// ---- Role rights (tb_roleactionright, tb_rolearearight) ---------------------

// Catalogue codes without a row of the role / locations without a row.
qint64 missingActionRights(MSSQL *ms, qint64 roleId);
qint64 missingAreaRights(MSSQL *ms, qint64 roleId);
// Adds the missing rows in one statement each: action rows with the code's
// default, location rows not allowed. Committed at once.
void addMissingActionRights(MSSQL *ms, qint64 roleId);
void addMissingAreaRights(MSSQL *ms, qint64 roleId);
// rightid, roleid, right_name, allow, right_sub of every action row of the role.
DbRows actionRights(MSSQL *ms, qint64 roleId);
// areaid, roleid, gcd, allow of every location row of the role.
DbRows areaRights(MSSQL *ms, qint64 roleId);

// The updates of a role's action and location rights, on the rights save's
// own transaction (the administrator flag: saveRoleAdmin below). Each returns
// the rows matched. A flag is written as given: 1 or 0 where the clerk set
// it, else as it was loaded (StoredValues::flag), so that a value of another
// client's (2) stays.
qint64 saveActionRight(TransactionScope &tx, qint64 rightId, qint64 roleId, const QVariant &allow);
qint64 saveAreaRight(TransactionScope &tx, const QString &areaId, qint64 roleId, const QVariant &allow);
// The end of a rights save on tx: when every row was saved (ok) the commit
// (a failed one logged as "参数保存失败" and rolled back), otherwise the
// rollback; then the release, whose failure after a commit is only logged.
// true when the save stands.
bool finishRightsSave(TransactionScope &tx, bool ok);

// ---- Administrator accounts and roles ------------------------------------------
//
// Only a user whose own role is an administrator role may add, change or delete
// an account that holds an administrator role, give an account such a role, or
// set or clear a role's administrator flag; and no write may leave the library
// without an enabled account (user_use clear or NULL) in an administrator role.
// Both tests run on the write's own transaction, after a locking read of the
// administrator roles that every such write makes first: a second write waits
// there until the first has ended, and then sees what it left.
//
// Each write below comes in two forms: on a transaction of the caller's, which
// it leaves open (the caller commits when Allowed and rolls back otherwise),
// and on a connection of its own, committed when Allowed and rolled back
// otherwise. A statement failure is raised as DbError.

enum class AdminGuard {
    Allowed,            // written
    Missing,            // the account or role does not exist (any more)
    AdminAccount,       // the account holds an administrator role; the acting user's role is none
    AdminRole,          // it gives an administrator role or flag, or clears a flag; the acting user's role is none
    LastAdministrator,  // it would leave no enabled account in an administrator role
};

// What an account write stores: the name, the role, the disabled flag as
// written (1 or 0 where the clerk set it, else as loaded: NULL, or a value
// of another client's such as 2) and, where it writes one, the password's
// stored form. The form is made once, before the write, so that the write
// can be recognised by it afterwards (it is salted: no other write stores
// the same text).
struct AccountValues {
    QString name;
    QVariant roleId;
    QVariant disabled;
    std::optional<QString> passwordForm;
};
// The values of an account write; a password given is put in its one-way form.
AccountValues accountValues(const QString &name, const QVariant &roleId, const QVariant &disabled,
                            const std::optional<QString> &password);

// Adds an account; the password is stored in its one-way form only (a new
// account always has one: an empty password has its form too).
AdminGuard insertUser(TransactionScope &tx, const QString &actor, const AccountValues &account);
AdminGuard insertUser(MSSQL *ms, const QString &actor, const QString &name, const QVariant &roleId,
                      const QString &password, bool disabled);
// Updates the account keyed by key; with a password form the password is
// replaced, else left as it is.
AdminGuard updateUser(TransactionScope &tx, const QString &actor, const QString &key, const AccountValues &account);
AdminGuard updateUser(MSSQL *ms, const QString &actor, const QString &key, const QString &name,
                      const QVariant &roleId, const QVariant &disabled, const std::optional<QString> &password);
// Whether the server holds an account write, looked at on a fresh
// connection after a commit whose answer was lost (dbsession.h): an account
// whose name is the one written, as stored (another letter case is another
// name), holding the role, flag and password form written; for a rename
// (renamedFrom not null), no account left under the old name as stored.
// An edit that wrote back what was stored is what the clerk wanted
// whichever way its commit went. Throws DbError when the look fails.
bool accountRecorded(DbCursor &look, const AccountValues &account, const QString &renamedFrom = QString());
AdminGuard deleteUser(TransactionScope &tx, const QString &actor, const QString &name);
AdminGuard deleteUser(MSSQL *ms, const QString &actor, const QString &name);
// The administrator flag of a role (the first update of a rights save).
// admin is written as given (a NULL left alone stays NULL); it counts as set
// when not NULL and not 0.
AdminGuard saveRoleAdmin(TransactionScope &tx, const QString &actor, qint64 roleId, const QVariant &admin);

// The guard's own statements on SQL Server (mysql false) or MySQL.
// The ids of the administrator roles, locked until the transaction ends.
QString lockAdministratorRolesSql(bool mysql);
// roleid, user_use of one account, locked until the transaction ends.
QString lockAccountSql(bool mysql);
// The number of enabled accounts in an administrator role (both servers).
QString enabledAdministratorsSql();

// ---- Sub-rights (tb_roleactionrightsub) -------------------------------------

struct SubRightEntry {
    qint64 rightId;
    qint64 subRightId;
    const char16_t *caption;
};
// The fixed sub-right catalogue, in its order.
const std::vector<SubRightEntry> &subRightCatalogue();
// Adds the entry unless the role has its row; true when it was added.
bool addSubRight(MSSQL *ms, qint64 roleId, qint64 rightId, qint64 subRightId, bool allow, const QString &caption);
// rightid, roleid, subrightid, capiton, allow of the role's rows of one action.
DbRows subRights(MSSQL *ms, qint64 roleId, qint64 rightId);
// The update of one sub-right, its flag written as given (as saveActionRight).
qint64 saveSubRight(TransactionScope &tx, qint64 roleId, qint64 rightId, qint64 subRightId, const QVariant &allow);

// ---- Password change ----------------------------------------------------------

// The stored password of the account (null for NULL); none when the account
// does not exist.
std::optional<QVariant> storedPassword(MSSQL *ms, const QString &username);
// Stores the one-way form of password on a connection of its own. A
// statement that fails raises DbError with nothing written; a commit that
// raises does not: what the server holds is learnt first
// (TransactionScope::commitChecked), by the account holding the form written.
struct PasswordSave {
    qint64 matched = 0;         // rows matched (0: the account is gone, nothing written)
    bool saved = false;         // the server holds the new password
    bool commitLost = false;    // the commit raised: `saved` was learnt afterwards
    bool unconfirmed = false;   // commitLost, and what the server holds could not be learnt
    bool lockConflict = false;  // commitLost for a lock wait
    QString error;              // commitLost: the commit's error
};
PasswordSave setPassword(MSSQL *ms, const QString &username, const QString &password);

}  // namespace staffdb
