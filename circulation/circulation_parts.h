#pragma once
// The pieces that the engine's operations share: lending and renewal
// (circulation_engine.cpp) and the return (circulation_return.cpp) read and
// write through them. Not for other callers: the engine's interface is
// circulation_engine.h and circulation_return.h.
#include "circulation/circulation_engine.h"
#include "circulation/circulation_sql.h"

#include <QHash>

namespace circulation_detail {

QString num(qint64 v);
DbRows query(DbCursor *cur, const QString &sql, const QVariantList &values);
// Runs a write and answers the rows it matched.
qint64 exec(DbCursor *cur, const QString &sql, const QVariantList &values);
QString textOf(const QVariant &v);
qint64 wholeOf(const QVariant &v);
bool flagOf(const QVariant &v);
std::optional<Decimal> decimalOf(const QVariant &v);
QVariant dec(const Decimal &d);
// A key as a refusal names it: invisible characters written out, so that
// "B<U+200B>5" is not read as B5.
QString shown(const QString &key);

[[noreturn]] void badRoleValue(int code, const QString &value);

// All parameters of one reader role, read in one statement. A code without
// exactly one row (or with a null value) takes the engine's fallback. A failed
// read is logged and raised: the operation must not go on with fallbacks that
// stand in for the role's real limits and charges.
class RoleValues {
public:
    RoleValues(DbCursor *cur, qint64 roleid);
    QString text(int code, const QString &fallback) const { return m_values.value(code, fallback).trimmed(); }
    qint64 whole(int code, const QString &fallback) const
    {
        const QString t = text(code, fallback);
        bool ok = false;
        const qint64 v = t.toLongLong(&ok);
        if (!ok)
            badRoleValue(code, t);
        return v;
    }
    Decimal decimal(int code, const QString &fallback) const
    {
        const QString t = text(code, fallback);
        const std::optional<Decimal> v = Decimal::parse(t);
        if (!v)
            badRoleValue(code, t);
        return *v;
    }

private:
    QHash<qint64, QString> m_values;
};

// The daily rent of a copy under the role's values: the copy's own rent at the
// role's discount, else the role's default rent. Exact, not rounded.
Decimal rentOf(DbCursor *cur, const QString &barid, int kind, const RoleValues &role);

[[noreturn]] void refuseIncompleteReader(const QString &readerid);

// The checks every operation makes of its database object and material kind,
// then the SQL dialect of that object.
CirculationSql checkedDialect(MSSQL *ms, const char *operation, int kind, const QString &kindname);

// The stored barcode an action works on (circulation_keys.h), looked up here
// unless the caller did; several answering is refused here.
QString barcodeOf(DbCursor *cur, const ScannedBarcode &barcode, int kind, bool onLoan, const QString &kindname);

}  // namespace circulation_detail
