#pragma once
// The search rules of the list pages: one field, one operator, one typed value
// (or a date range) at a time, appended to the page's base condition.
//
// A field is text, long text, number or date; its type decides the operators
// offered:
//   text:   包含 like, 左包含 left like, 右包含 right like, 等于 str=, 不等于 str<>,
//           大于 str>, 小于 str<, 大于等于 str>=, 小于等于 str<=
//   long text: the text operators, on a column that SQL Server keeps as ntext
//           (which it compares only by LIKE): see comparedColumn
//   number: 大于 int>, 小于 int<, 等于 int=, 不等于 int<>, 大于等于 int>=, 小于等于 int<=
//   date:   介于区间 between: every moment of the days from start through end
//           (an end on 9999-12-31, the last day of the servers and the date
//           boxes, leaves the range open above); the date boxes begin at
//           firstServerDate(), and a start after the end is refused with
//           reversedRangeMessage()
// Every typed value is bound (%s marker plus value), never pasted into the SQL
// text. In 包含 / 左包含 / 右包含 the user's own % and _ keep their wildcard
// meaning ("张_" finds every two-character name starting with 张); every other
// character of the value matches itself. The comparisons (等于 ...) are literal.
// A number value must be complete (optional sign, digits, at most two places,
// within -1000000..1000000); a blank value adds no term at all.
//
// Usage in a list page (w_PageListHost), at every search:
//
//   std::optional<PageCondition> c = ListSearch::condition(
//       table_joinField, ListSearch::Text, QStringLiteral("tb_reader.rd_name"),
//       QStringLiteral("like"), ui.lineEdit_whereStr->text());
//   if (!c) { msgBox(..., ListSearch::badNumberMessage(), ...); return; }
//   search_condition = c->text;
//   search_values = c->values;
//   win_PageListBase->Pagelist_Rowcount_Refresh();
//
// Pages with the usual search row (comboBox_whereStr, comboBox_compare,
// lineEdit_whereStr, dateEdit_start, dateEdit_end) let
// widgets/listsearchcontrols.h do the widget side (operator box by field type,
// validator, shown and hidden boxes, the message).
#include "commonpack/pagelist_sql.h"

#include <QDate>
#include <QList>
#include <QString>
#include <optional>

namespace ListSearch {

enum FieldType { Text = 0, Number = 1, Date = 2, LongText = 3 };

struct Operator {
    QString caption;   // shown in the operator box
    QString code;      // the operator box's item data
};

// The operators of a field type, in the order the operator box lists them.
QList<Operator> operatorsFor(FieldType type);

// The column as the terms of a field type compare it on a server type
// ("MsSqlServer" or "MySql"): a long-text column is cast to nvarchar(max) on
// SQL Server; every other column stays as it is.
QString comparedColumn(FieldType type, const QString &column, const QString &databaseType);

// The term alone (no leading " and "): nullopt when it adds nothing (a blank
// text or number value). Throws std::invalid_argument for a number value that
// is not complete, or an operator code that does not belong to the type.
// start and end are used by the date type only.
std::optional<PageCondition> term(FieldType type, const QString &column, const QString &opCode,
                                  const QString &value, const QDate &start = {}, const QDate &end = {});

// The page's whole condition: base (or "(1=1)" when the base is empty) plus
// " and " + the term. nullopt when the number value is not complete; the page
// then shows badNumberMessage() and keeps its current condition.
std::optional<PageCondition> condition(const QString &base, FieldType type, const QString &column,
                                       const QString &opCode, const QString &value, const QDate &start = {},
                                       const QDate &end = {});

// A complete number for a number field (see above).
bool isCompleteNumber(const QString &text);

// "请输入有效的数值（最多两位小数）！"
QString badNumberMessage();

// The first day that both servers compare as a date and time: 1753-01-01, where
// SQL Server's datetime begins (MySQL's DATETIME and DATE begin at 1000-01-01).
QDate firstServerDate();

// "开始日期不能晚于结束日期！"
QString reversedRangeMessage();

}  // namespace ListSearch
