#pragma once
// Reader roles: the name checks of the role dialog, the role's missing
// parameter and location rows, and the all-or-nothing save of its rights
// (parameter values, the unlimited-location flag, the location rows).
#include "commonpack/dbclient.h"
#include "commonpack/numberrule.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class MSSQL;

namespace ReaderRoleStore {

// ---- Role names --------------------------------------------------------------
// How many roles carry this name: by the server's comparison, or by the same
// folded spelling (commonpack/keylookup.h). Throws DbError.
qint64 rolesNamed(MSSQL *ms, const QString &name);

enum class NameCheck { Free, Taken, DuplicateUnchanged };
// Adding (oldName null): Taken when any role carries the name. Modifying: an
// unchanged name (exact text) is refused only when more than one role carries
// it; a changed name when any role does (its own row included, so a change of
// letter case alone is Taken under a case-blind collation).
NameCheck checkName(qint64 carriers, const QString &name, const QString &oldName, bool modifying);

// ---- Rights -----------------------------------------------------------------
// Gives the role a parameter row for every code of the catalogue that it lacks
// (the catalogue's default) and a location row for every location that it
// lacks (not allowed, limit 6). Existing rows stay. Returns the messages of
// the steps that failed, in order (empty when all went well).
QStringList ensureRightRows(MSSQL *ms, qint64 roleId);

// rightid, roleid, right_name, valueset, scaleunit. Throws DbError.
DbRows actionRights(MSSQL *ms, qint64 roleId);
// areaid, roleid, gcd, allow, limit_cnt. Throws DbError.
DbRows areaRights(MSSQL *ms, qint64 roleId);

// The loan-value limit (code 1080) as lending can read it: "无限制",
// "充值余额" or a complete number (as Decimal::parse reads it).
bool isValidLoanValueLimit(const QString &value);

// A per-location loan limit as the limit column holds it: an optional sign and
// digits, within the range of a 32-bit whole number (what the limit editor
// accepts as complete); nullopt for any other text.
std::optional<int> locationLimit(const QString &text);

// What each parameter takes, by its code: money (1013, 1027, 1060) 0 to
// 1000000 with two places; the loan-value limit (1080) "无限制", "充值余额" or
// -1000000 to 1000000 with two places; every other code (periods, counts,
// limits, percentages, multiples) a whole number from 0 to 2147483647, since
// a negative loan period would make a loan due before it is lent. The rule
// names the parameter by its caption, its unit without brackets ("(天)" "天").
NumberRule valueRule(qint64 code, const QString &caption, const QString &unit);
// A location's loan limit: a whole number from 0 to 2147483647.
NumberRule limitRule(const QString &placeName);

// A typed parameter value or limit against its rule: the value to store (the
// number in its plain form: "5,00" gives "5.00", "007" "7") or the refusal.
// A text that is unchanged from what was loaded is stored as it was.
struct Checked {
    QString value;
    QString refusal;   // empty when the value is taken
};
Checked checkValue(qint64 code, const QString &caption, const QString &unit, const QString &typed,
                   const QString &loaded);
Checked checkLimit(const QString &placeName, const QString &typed, const QString &loaded);

struct ActionValue {
    qint64 rightId = 0;
    qint64 roleId = 0;
    QString value;
    bool unchanged = false;   // as loaded: written back without a check
};
struct AreaValue {
    QString areaId;
    qint64 roleId = 0;
    bool allow = false;
    QString limitText;   // read by locationLimit
};

// One transaction: every parameter value, then the role's unlimited flag, then
// (flag not set) every location row. A changed 1080 value that lending cannot
// read or a limit that is not a whole number fails the save like a failing
// statement; any failure rolls everything back. False when nothing was saved (the
// connection messages are shown by the transaction).
bool saveRights(MSSQL *ms, qint64 roleId, const QList<ActionValue> &actions, bool unlimited,
                const QList<AreaValue> &areas);

}  // namespace ReaderRoleStore
