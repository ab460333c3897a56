#pragma once
// Small pieces shared by the dictionary and statistics list pages.
#include "commonpack/dbclient.h"
#include "commonpack/pagelist_sql.h"

#include <QDate>
#include <QString>
#include <functional>

class QComboBox;
class QDateEdit;
class QLineEdit;
class QTableWidget;

namespace DictionaryPages {

// The text a list cell shows for a database value: empty for NULL, a date
// and time as "yyyy-MM-dd HH:mm:ss", a date as "yyyy-MM-dd", numbers in
// decimal, anything else as its text.
QString cellText(const QVariant &value);

// Replaces the table's rows with `rows`: value i of a row goes to column
// firstColumn + i as a centred, read-only item (text from `text` when given,
// else cellText); the table selects whole rows, one at a time.
void fillTable(QTableWidget *table, const DbRows &rows, int firstColumn = 0,
               const std::function<QString(int column, const QVariant &value)> &text = {});

// Trims leading and trailing white space of every kind (line breaks, the
// no-break space and the ideographic space U+3000 included).
QString trimAll(const QString &text);

}  // namespace DictionaryPages

namespace DictionarySearch {

// The nine text operators in the operator box; the date boxes hidden, the
// text box shown, no validator.
void setupTextOperators(QComboBox *compare, QLineEdit *text, QDateEdit *start, QDateEdit *end);

// base (or "(1=1)" when empty) plus one term on column when the trimmed text
// is not empty.
PageCondition textCondition(const PageCondition &base, const QString &column, const QString &opCode,
                            const QString &text);

// Rows whose value falls on a day from start through end, both whole days
// included (also for values with a time of day): "(column >= start and
// column < the day after end)", both bound.
PageCondition dateRangeTerm(const QString &column, const QDate &start, const QDate &end);

}  // namespace DictionarySearch
