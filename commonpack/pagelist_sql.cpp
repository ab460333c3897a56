/*
 * Builds the list pager's statements and the pages' search terms. Conditions travel as text with
 * %s markers plus values; the count and page builders put them after WHERE and carry the values
 * for binding, except on the procedure path, which renders them as literals. With a PageKeyPlan,
 * keyedPage selects one page of keys from keyFrom and joins only those to the page's FROM; the
 * count taken first tells it when to read from the end.
 */
#include "commonpack/pagelist_sql.h"

#include "commonpack/dbclient.h"
#include "commonpack/decimal.h"

#include <stdexcept>

namespace {

// With type MsSqlServer this version string selects the paging procedure; usesProcedure and
// pageStatement both compare against it.
const QString kCompatVersion = QStringLiteral("兼容版本");

QString whereClause(const PageCondition &condition)
{
    // An all-blank condition counts as none, so no dangling WHERE is written.
    return condition.isEmpty() ? QString() : QStringLiteral(" WHERE ") + condition.text;
}

// Text written into an N'...' literal of the procedure call.
QString procedureText(QString text)
{
    // Line breaks become blanks and each quote is doubled, so "a'b" becomes "a''b" and stays
    // inside one N'...' argument.
    text.replace(u'\n', u' ');
    text.replace(u'\'', QStringLiteral("''"));
    return text;
}

bool isWholeNumber(const QVariant &v)
{
    // Only integer meta types count; a double or a string falls through to the decimal parse in
    // numberValue.
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::Long:
        return true;
    default:
        return false;
    }
}

QVariant numberValue(const QVariant &value)
{
    // A Decimal passes unchanged, integers widen to qint64, and anything else is parsed from its
    // trimmed text, so " 12.50 " becomes a Decimal and "abc" throws.
    if (value.metaType().id() == qMetaTypeId<Decimal>())
        return value;
    if (isWholeNumber(value))
        return value.toLongLong();
    const auto parsed = Decimal::parse(value.toString().trimmed());
    if (!parsed)
        throw std::invalid_argument("search value is not a number");
    return QVariant::fromValue(*parsed);
}

}  // namespace

PageCondition &PageCondition::andTerm(const PageCondition &term)
{
    if (term.isEmpty())
        return *this;
    if (isEmpty())
        text = term.text;
    else
        text += QStringLiteral(" and ") + term.text;
    // Values are appended in the same order as the text, keeping each %s aligned with its value.
    values += term.values;
    return *this;
}

PageCondition PageListSql::rowByRow(const PageCondition &term)
{
    if (term.isEmpty())
        return term;
    // The CASE wrapper adds no markers, so the term's values pass on unchanged; an empty term is
    // returned as is.
    return {QStringLiteral("(CASE WHEN ") + term.text + QStringLiteral(" THEN 1 ELSE 0 END) = 1"), term.values};
}

bool PageListSql::usesProcedure(const QString &databaseType, const QString &databaseVersion)
{
    return databaseType == QLatin1String("MsSqlServer") && databaseVersion == kCompatVersion;
}

namespace {

// "SELECT fields FROM from [WHERE condition] ORDER BY order" + the paging tail,
// with the condition's values.
PageStatement orderedSelect(const QString &from, const QString &fields, const PageCondition &condition,
                            const QString &order, const QString &tail)
{
    PageStatement st;
    st.sql = QStringLiteral("SELECT ") + fields + QStringLiteral(" FROM ") + from + whereClause(condition)
             + QStringLiteral(" ORDER BY ") + order + tail;
    if (!condition.isEmpty())
        st.values = condition.values;
    return st;
}

} // namespace

PageStatement PageListSql::countStatement(const QString &from, const PageCondition &condition)
{
    PageStatement st;
    st.sql = QStringLiteral("select count(*) from ") + from + whereClause(condition);
    if (!condition.isEmpty())
        st.values = condition.values;
    return st;
}

PageStatement PageListSql::mysqlPage(const QString &from, const QString &fields, const PageCondition &condition,
                                     const QString &order, qint64 size, qint64 offset)
{
    // MySQL's tail takes the size before the offset; the OFFSET/FETCH tail takes them the other
    // way round.
    return orderedSelect(from, fields, condition, order, QStringLiteral(" LIMIT %1 OFFSET %2").arg(size).arg(offset));
}

PageStatement PageListSql::mssqlOffsetPage(const QString &from, const QString &fields,
                                           const PageCondition &condition, const QString &order, qint64 size,
                                           qint64 offset)
{
    return orderedSelect(from, fields, condition, order,
                         QStringLiteral(" OFFSET %1 ROWS FETCH NEXT %2 ROWS ONLY").arg(offset).arg(size));
}

QString PageListSql::mssqlProcedurePage(const QString &from, const QString &fields, const PageCondition &condition,
                                        const QString &order, qint64 page, qint64 size)
{
    QString where;
    if (!condition.isEmpty()) {
        QString tmpl = condition.text;
        tmpl.replace(u'\n', u' ');
        // The condition's own line breaks become blanks before its values are
        // put in as literals of the audited literal function, so that a
        // value's line breaks stay as they are; the whole condition is then
        // quoted once more as the procedure's argument.
        where = dbquote::mssqlRenderStatement(tmpl, condition.values);
        where.replace(u'\'', QStringLiteral("''"));
    }
    // Page 0, which an empty list gives, asks for page 1.
    if (page < 1)
        page = 1;
    // where is passed as it stands because its quotes were doubled above; from, fields and order
    // are quoted here by procedureText.
    return QStringLiteral("exec tb_pro_PageList  N'%1',N'%2',%3,%4,N'%5','%6',1")
        .arg(procedureText(from), procedureText(fields), QString::number(page), QString::number(size), where,
             procedureText(order));
}

PageStatement PageListSql::pageStatement(const QString &databaseType, const QString &databaseVersion,
                                         const QString &from, const QString &fields, const PageCondition &condition,
                                         const QString &order, qint64 pageCurrent, qint64 pageSize)
{
    // Page 3 of 20 rows starts at offset 40; page 0 would give -20 and is held at 0.
    qint64 offset = (pageCurrent - 1) * pageSize;
    if (offset < 0)
        offset = 0;
    if (databaseType == QLatin1String("MsSqlServer")) {
        if (databaseVersion == kCompatVersion)
            return {mssqlProcedurePage(from, fields, condition, order, pageCurrent, pageSize), {}};
        return mssqlOffsetPage(from, fields, condition, order, pageSize, offset);
    }
    return mysqlPage(from, fields, condition, order, pageSize, offset);
}

PageStatement PageListSql::countStatement(const QString &from, const PageCondition &condition,
                                          const PageKeyPlan &plan)
{
    // Without a full plan the plain count is used; otherwise countSql wins, then countCondition,
    // then keyCondition, then the page's condition, the last three counted over keyFrom.
    if (!plan.isSet())
        return countStatement(from, condition);
    if (!plan.countSql.isEmpty())
        return {plan.countSql, plan.countValues};
    if (!plan.countCondition.isEmpty())
        return countStatement(plan.keyFrom, plan.countCondition);
    return countStatement(plan.keyFrom, plan.keyCondition.isEmpty() ? condition : plan.keyCondition);
}

PageStatement PageListSql::pageStatement(const QString &databaseType, const QString &databaseVersion,
                                         const QString &from, const QString &fields, const PageCondition &condition,
                                         const QString &order, qint64 pageCurrent, qint64 pageSize,
                                         const PageKeyPlan &plan, qint64 count)
{
    // The procedure path has no keyed form, so it keeps the plain statement even when a plan is
    // set.
    if (!plan.isSet() || usesProcedure(databaseType, databaseVersion))
        return pageStatement(databaseType, databaseVersion, from, fields, condition, order, pageCurrent, pageSize);
    const qint64 offset = pageCurrent > 1 ? (pageCurrent - 1) * pageSize : 0;
    return keyedPage(databaseType, from, fields, condition, plan, pageSize, offset, count);
}

PageStatement PageListSql::keyedPage(const QString &databaseType, const QString &from, const QString &fields,
                                     const PageCondition &condition, const PageKeyPlan &plan, qint64 size,
                                     qint64 offset, qint64 count)
{
    QString keyOrder = plan.keyOrder;
    qint64 keySize = size;
    qint64 keyOffset = offset;
    // In the second half of the list the page is read from the end: the rows
    // [offset, offset + size) are the rows [count - offset - size, count - offset)
    // of the reversed order.
    if (count > 0 && offset < count && offset > (count - 1) / 2) {
        // Cutting to the rows left keeps keyOffset from going negative on a short last page.
        keySize = qMin(size, count - offset);
        keyOffset = count - offset - keySize;
        QStringList reversed;
        for (const QString &column : plan.keyOrder.split(u','))
            reversed << column.trimmed() + QStringLiteral(" DESC");
        keyOrder = reversed.join(QStringLiteral(", "));
    }
    const QString tail = databaseType == QLatin1String("MsSqlServer")
                             ? QStringLiteral(" OFFSET %1 ROWS FETCH NEXT %2 ROWS ONLY").arg(keyOffset).arg(keySize)
                             : QStringLiteral(" LIMIT %1 OFFSET %2").arg(keySize).arg(keyOffset);
    const bool ownKeyCondition = !plan.keyCondition.isEmpty();
    PageStatement keys = orderedSelect(plan.keyFrom, plan.keyColumn + QStringLiteral(" AS vk_key"),
                                       ownKeyCondition ? plan.keyCondition : condition, keyOrder, tail);
    // The key select becomes the derived table vk_keys, joined to the page's FROM on keyColumn, so
    // the joins and select-list subqueries touch only this page's rows.
    keys.sql = QStringLiteral("SELECT ") + fields + QStringLiteral(" FROM (") + keys.sql
               + QStringLiteral(") vk_keys, ") + from + QStringLiteral(" WHERE ") + plan.keyColumn
               + QStringLiteral(" = vk_keys.vk_key");
    // The page's own condition joins its tables (and holds for these rows).
    if (ownKeyCondition && !condition.isEmpty()) {
        keys.sql += QStringLiteral(" and (") + condition.text + QStringLiteral(")");
        // These values follow the key select's values, matching the order in which their markers
        // appear in the statement.
        keys.values += condition.values;
    }
    // The outer ORDER BY uses the ascending keyOrder, so a page read backwards is still shown in
    // normal order.
    keys.sql += QStringLiteral(" ORDER BY ") + plan.keyOrder;
    return keys;
}

QString PageListSql::captionAlias(const QString &databaseType, const QString &caption)
{
    // Only MsSqlServer gets its own quoting; every other type is quoted as MySql.
    return dbquote::identifier(databaseType == QLatin1String("MsSqlServer") ? QStringLiteral("MsSqlServer")
                                                                             : QStringLiteral("MySql"),
                               caption);
}

QString PageListSql::escapeLike(const QString &value)
{
    QString out;
    out.reserve(value.size() + 8);
    for (const QChar c : value) {
        // The escape character itself is escaped too, so "50%_a!" becomes "50!%!_a!!" under ESCAPE
        // '!'.
        if (c == u'!' || c == u'%' || c == u'_' || c == u'[')
            out.append(u'!');
        out.append(c);
    }
    return out;
}

QString PageListSql::escapeLikeKeepWildcards(const QString &value)
{
    QString out;
    out.reserve(value.size() + 8);
    for (const QChar c : value) {
        // Only ! and [ are escaped, so "a%b[c" becomes "a%b![c": % still matches any run and [
        // matches literally.
        if (c == u'!' || c == u'[')
            out.append(u'!');
        out.append(c);
    }
    return out;
}

PageCondition PageListSql::searchTerm(const QString &column, const QString &opCode, const QVariant &value,
                                      const QVariant &value2)
{
    static const QStringList textOps{QStringLiteral("str="),  QStringLiteral("str<>"), QStringLiteral("str>"),
                                     QStringLiteral("str<"),  QStringLiteral("str>="), QStringLiteral("str<=")};
    static const QStringList numberOps{QStringLiteral("int="),  QStringLiteral("int<>"), QStringLiteral("int>"),
                                       QStringLiteral("int<"),  QStringLiteral("int>="), QStringLiteral("int<=")};
    PageCondition term;
    // The comparison codes share the form column, operator, %s; mid(3) strips the "str" or "int"
    // prefix, so "int>=" gives ">=".
    if (textOps.contains(opCode)) {
        term.text = column + u' ' + opCode.mid(3) + QStringLiteral(" %s");
        term.values = {value.toString()};
    } else if (numberOps.contains(opCode)) {
        term.text = column + u' ' + opCode.mid(3) + QStringLiteral(" %s");
        // numberValue throws std::invalid_argument when the value is no plain number.
        term.values = {numberValue(value)};
    } else if (opCode == QLatin1String("between")) {
        term.text = u'(' + column + QStringLiteral(" between %s and %s)");
        term.values = {value, value2};
    } else {
        // Any other code, unknown ones included, becomes a LIKE search: the value is escaped for !
        // and [ only, then wrapped in % according to the code.
        const QString escaped = escapeLikeKeepWildcards(value.toString());
        QString pattern;
        if (opCode == QLatin1String("left like"))
            pattern = escaped + u'%';
        else if (opCode == QLatin1String("right like"))
            pattern = u'%' + escaped;
        else
            pattern = u'%' + escaped + u'%';
        term.text = column + QStringLiteral(" Like %s ESCAPE '!'");
        term.values = {pattern};
    }
    return term;
}
