#pragma once
// Small pieces shared by the dictionary and statistics list pages.
#include "commonpack/dbclient.h"
#include "commonpack/pagelist_sql.h"

#include <QDate>
#include <QString>
#include <functional>
#include <optional>

class MSSQL;
class QComboBox;
class QDateEdit;
class QDialog;
class QLineEdit;
class QObject;
class QTableWidget;
class QWidget;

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

// Exports the shown rows of a list page's table (its visible columns) as a
// text file through the shared list export, with the save dialog titled
// `title`. True when the file was written.
bool saveTable(QWidget *parent, const QString &title, QTableWidget *table);

// Enter in a date box of a search row runs search, as Enter in the text box
// does; the box has read the typed date by then.
void searchOnReturn(QDateEdit *box, QObject *receiver, const std::function<void()> &search);

// The row an input dialog opened to modify: the first row of sql with values.
// nullopt after the box "数据库执行或连接失败！" (read failed) or
// "记录没找到，请重试！" (no row); the dialog then closes as soon as it runs.
std::optional<DbRow> readRowOrClose(QDialog *dialog, MSSQL *ms, const QString &sql, const QVariantList &values);

}  // namespace DictionaryPages

