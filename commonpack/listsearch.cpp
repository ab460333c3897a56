/*
 * Holds the list pages' search rules: the operator table for each field type, the check of a typed
 * number, and the building of one bound term that condition appends to a page's base condition.
 * condition checks the number itself first and returns nullopt for a bad one. That leaves term's
 * throws for a wrong operator code or a date range missing an end. Text and number terms are built
 * by PageListSql::searchTerm, date ranges here.
 */
#include "commonpack/listsearch.h"

#include "commonpack/decimal.h"

#include <QRegularExpression>
#include <stdexcept>

namespace ListSearch {

namespace {

// The last day both servers' date and time types hold (and the date boxes' last).
const QDate kLastServerDate(9999, 12, 31);

}  // namespace

QList<Operator> operatorsFor(FieldType type)
{
    // Text, LongText and any unknown type share the text list. The codes are what term checks
    // opCode against.
    switch (type) {
    case Number:
        return {{QStringLiteral("大于"), QStringLiteral("int>")},     {QStringLiteral("小于"), QStringLiteral("int<")},
                {QStringLiteral("等于"), QStringLiteral("int=")},     {QStringLiteral("不等于"), QStringLiteral("int<>")},
                {QStringLiteral("大于等于"), QStringLiteral("int>=")}, {QStringLiteral("小于等于"), QStringLiteral("int<=")}};
    case Date:
        return {{QStringLiteral("介于区间"), QStringLiteral("between")}};
    case Text:
    case LongText:
    default:
        return {{QStringLiteral("包含"), QStringLiteral("like")},
                {QStringLiteral("左包含"), QStringLiteral("left like")},
                {QStringLiteral("右包含"), QStringLiteral("right like")},
                {QStringLiteral("等于"), QStringLiteral("str=")},
                {QStringLiteral("不等于"), QStringLiteral("str<>")},
                {QStringLiteral("大于"), QStringLiteral("str>")},
                {QStringLiteral("小于"), QStringLiteral("str<")},
                {QStringLiteral("大于等于"), QStringLiteral("str>=")},
                {QStringLiteral("小于等于"), QStringLiteral("str<=")}};
    }
}

QString comparedColumn(FieldType type, const QString &column, const QString &databaseType)
{
    // Only long text on SQL Server is cast; on MySQL, or for any other type, the column comes back
    // unchanged.
    if (type == LongText && databaseType == QLatin1String("MsSqlServer"))
        return QStringLiteral("CAST(") + column + QStringLiteral(" AS nvarchar(max))");
    return column;
}

bool isCompleteNumber(const QString &text)
{
    // Accepts an optional sign, then either digits with an optional point and at most two
    // decimals, or a point followed by one or two digits. So "12.", "-3.5" and ".05" pass, while
    // "1.234" and "." fail.
    static const QRegularExpression form(QStringLiteral("^[+-]?(\\d+(\\.\\d{0,2})?|\\.\\d{1,2})$"));
    const QString t = text.trimmed();
    if (!form.match(t).hasMatch())
        return false;
    // A trailing point is dropped before parsing. The bound is inclusive: 1000000.00 passes and
    // 1000000.01 fails.
    const auto d = Decimal::parse(t.endsWith(u'.') ? t.chopped(1) : t);
    if (!d)
        return false;
    const Decimal limit(1000000);
    return *d <= limit && *d >= -limit;
}

QString badNumberMessage()
{
    return QStringLiteral("请输入有效的数值（最多两位小数）！");
}

QDate firstServerDate()
{
    return QDate(1753, 1, 1);
}

QString reversedRangeMessage()
{
    return QStringLiteral("开始日期不能晚于结束日期！");
}

std::optional<PageCondition> term(FieldType type, const QString &column, const QString &opCode,
                                  const QString &value, const QDate &start, const QDate &end)
{
    bool known = false;
    // The operator must be one that operatorsFor lists for this type; a code from another type
    // throws.
    for (const Operator &op : operatorsFor(type))
        known = known || op.code == opCode;
    if (!known)
        throw std::invalid_argument("search operator does not belong to the field type");

    if (type == Date) {
        if (!start.isValid() || !end.isValid())
            throw std::invalid_argument("date range without both ends");
        // Whole days: a value with a time of day on the end day is inside.
        // The days go as date values, which neither server reads by the
        // login's language or date order. Neither server has a day after
        // 9999-12-31: a range ending there has no upper bound.
        if (end >= kLastServerDate)
            return PageCondition{QStringLiteral("(") + column + QStringLiteral(" >= %s)"), {start}};
        // The range is half-open: the day after end is the exclusive upper bound, so any time of
        // day on the end day matches.
        return PageCondition{QStringLiteral("(") + column + QStringLiteral(" >= %s and ") + column
                                 + QStringLiteral(" < %s)"),
                             {start, end.addDays(1)}};
    }
    const QString v = value.trimmed();
    // A blank text or number value adds no term.
    if (v.isEmpty())
        return std::nullopt;
    if (type == Number) {
        if (!isCompleteNumber(v))
            throw std::invalid_argument("search value is not a complete number");
        // isCompleteNumber already parsed this same trimmed, point-dropped text, so the
        // dereference here has a value.
        const QString digits = v.endsWith(u'.') ? v.chopped(1) : v;
        return PageListSql::searchTerm(column, opCode, QVariant::fromValue(*Decimal::parse(digits)));
    }
    return PageListSql::searchTerm(column, opCode, v);
}

std::optional<PageCondition> condition(const QString &base, FieldType type, const QString &column,
                                       const QString &opCode, const QString &value, const QDate &start,
                                       const QDate &end)
{
    // Checked here so that a bad number gives nullopt instead of reaching the throw in term.
    if (type == Number && !value.trimmed().isEmpty() && !isCompleteNumber(value))
        return std::nullopt;
    // An empty base becomes (1=1) so the term always has a condition to join. When term gives
    // nullopt, the base alone is the whole condition.
    PageCondition cond{base.trimmed().isEmpty() ? QStringLiteral("(1=1)") : base, {}};
    if (const auto t = term(type, column, opCode, value, start, end))
        cond.andTerm(*t);
    return cond;
}

}  // namespace ListSearch
