#pragma once
// Reader roles: the name checks of the role dialog, the role's missing
// parameter and location rows, and the all-or-nothing save of its rights
// (parameter values, the unlimited-location flag, the location rows).
#include "commonpack/dbclient.h"
#include "commonpack/keylookup.h"
#include "commonpack/numberrule.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

class MSSQL;

namespace ReaderRoleStore {

// ---- Role names --------------------------------------------------------------
// The test of the name a role is saved with (KeyLookup::test, duplicates
// reported): storedName is the role's name as loaded, a null text for a new
// role. A name left as stored is refused only when another role stores it
// too (Duplicated); a new or changed one when another role's name has its
// folded spelling (Taken). Throws DbError.
KeyTest checkName(MSSQL *ms, const QString &name, const QString &storedName);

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

// What each parameter takes, by its code: money (1013, 1027, 1060) 0 to
// 1000000 with two places; the loan-value limit (1080) "无限制", "充值余额" or
// -1000000 to 1000000 with two places; every other code (periods, counts,
// limits, percentages, multiples) a whole number from 0 to 2147483647, since
// a negative loan period would make a loan due before it is lent. The rule
// names the parameter by its caption, its unit without brackets ("(天)" "天").
NumberRule valueRule(qint64 code, const QString &caption, const QString &unit);
// A location's loan limit: a whole number from 0 to 2147483647.
NumberRule limitRule(const QString &placeName);

// A value the clerk changed, read once against its rule: the value to store
// or the refusal that names it. Only changed values are read; what the clerk
// left alone is written back as stored, or not at all.
struct Checked {
    QVariant value;    // the value to store
    QString refusal;   // empty when the value is taken
};
// A parameter value: the number in its plain form as text ("5,00" gives
// "5.00", "007" "7"); code 1080 also takes "无限制" and "充值余额" as they are.
Checked readValue(qint64 code, const QString &caption, const QString &unit, const QString &typed);
// A location's loan limit: the whole number.
Checked readLimit(const QString &placeName, const QString &typed);

// A parameter row to write.
struct ActionValue {
    qint64 rightId = 0;
    qint64 roleId = 0;
    QVariant value;
};
// A location row to write: allow and limit_cnt as they are to be stored (a
// value the clerk left alone as stored, NULL included).
struct AreaValue {
    QString areaId;
    qint64 roleId = 0;
    QVariant allow;
    QVariant limit;
};

// One transaction writes what it is given, as given: the parameter rows, the
// role's unlimited flag (when given) and the location rows; any failure rolls
// everything back. Given nothing, it writes nothing and succeeds. False when
// nothing was saved (the connection messages are shown by the transaction);
// held, when given, then tells whether a row was held by another operation.
bool saveRights(MSSQL *ms, qint64 roleId, const QList<ActionValue> &actions, std::optional<bool> unlimited,
                const QList<AreaValue> &areas, bool *held = nullptr);

}  // namespace ReaderRoleStore
