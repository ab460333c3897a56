/*
 * Helpers shared by the list pages: they turn database values into cell text, fill one result page
 * into a read-only table, export a table, make Enter in a date box start a search, and read one
 * row for a dialog or else close it.
 */
#include "dictionary/w_dictionary_pages.h"

#include "commonpack/connecttype.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/listexport.h"
#include "commonpack/lockconflict.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableWidget>
#include <QTimer>

namespace DictionaryPages {

QString cellText(const QVariant &value)
{
    // Null values show as empty cells. Date-times and dates get fixed formats, and all other
    // values use QVariant's own text.
    if (value.isNull())
        return QString();
    switch (value.metaType().id()) {
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    default:
        return value.toString();
    }
}

void fillTable(QTableWidget *table, const DbRows &rows, int firstColumn,
               const std::function<QString(int, const QVariant &)> &text)
{
    // clearContents keeps the headers and column setup, and the row count is then set to the
    // page's size.
    table->clearContents();
    table->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const DbRow &row = rows.at(r);
        for (int i = 0; i < row.size(); ++i) {
            const int col = firstColumn + i;
            // The callback receives the table column, not the value's index, so with firstColumn 1
            // the second value arrives as column 2.
            auto *item = new QTableWidgetItem(text ? text(col, row.at(i)) : cellText(row.at(i)));
            item->setTextAlignment(Qt::AlignCenter);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            table->setItem(r, col, item);
        }
    }
    // The table cannot be edited, and a click selects one whole row.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
}

bool saveTable(QWidget *parent, const QString &title, QTableWidget *table)
{
    // The hidden-column test is handed to listExportRows along with the model.
    const QList<QStringList> rows =
        listExportRows(table->model(), [table](int column) { return table->isColumnHidden(column); });
    return uf_exportList(parent, title, rows);
}

void searchOnReturn(QDateEdit *box, QObject *receiver, const std::function<void()> &search)
{
    // A date box reports Enter through its editor's returnPressed, after it
    // has taken the typed text as its date.
    if (auto *editor = box->findChild<QLineEdit *>())
        QObject::connect(editor, &QLineEdit::returnPressed, receiver, search);
}

// Returns the first row of the result. On a database error or an empty result it shows a message,
// queues the dialog's close and returns nullopt.
std::optional<DbRow> readRowOrClose(QDialog *dialog, MSSQL *ms, const QString &sql, const QVariantList &values)
{
    DbRows rows;
    try {
        if (!ms)
            throw DbError(QStringLiteral("没有可用的数据库连接"));
        rows = ms->ExecQuery_Auto(sql, values);
    } catch (const std::exception &e) {
        msgBox(QStringLiteral("错误"), QStringLiteral("数据库执行或连接失败！") + dbFailureText(e), QMessageBox::Ok,
               QMessageBox::Ok, QMessageBox::Critical);
        // The close is queued with a zero timer, so it runs from the event loop after this
        // returns, even when this is called before the dialog is executed.
        QTimer::singleShot(0, dialog, &QDialog::close);
        return std::nullopt;
    }
    if (rows.isEmpty()) {
        msgBox(QStringLiteral("警告"), QStringLiteral("记录没找到，请重试！"), QMessageBox::Ok, QMessageBox::Ok,
               QMessageBox::Warning);
        QTimer::singleShot(0, dialog, &QDialog::close);
        return std::nullopt;
    }
    return rows.first();
}

}  // namespace DictionaryPages
