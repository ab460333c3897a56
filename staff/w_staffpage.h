#pragma once
// What the staff pages and dialogs share: table set-up (centred read-only
// cells, whole-row single selection, no row numbers, no grid), message boxes
// and the steps of the input dialogs' OK.
#include "commonpack/dbclient.h"
#include "staff/staffdb.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

class QDialog;
class QLineEdit;
class QTableWidget;
class w_PageListBase;

namespace staffpage {

// The pager's table with these columns; the pager's select-all and invert
// buttons are hidden (the staff lists have no check-box column).
void setUpTable(w_PageListBase *pager, const QStringList &headers);
// A plain table with these headers (the rights dialogs).
void setUpPlainTable(QTableWidget *table, const QStringList &headers);
// The "允许" column of the rights tables: a checkable item without text whose
// box is drawn in the middle of the cell and toggled by a click or Space.
void setCheckColumn(QTableWidget *table, int column);
// A centred read-only text cell.
void setCell(QTableWidget *table, int row, int column, const QString &text);
// The staff lists' rows: value c of a row as the text of column c, the flag
// column as yesNo.
void fillRows(QTableWidget *table, const DbRows &rows, int flagColumn);
// "是" for a set flag, "否" for a clear or NULL one.
QString yesNo(const QVariant &flag);
// A flag read from the database: NULL counts as clear.
bool flagOf(const QVariant &flag);

// The message boxes of the staff windows: "警告" with the warning icon,
// "错误" with the critical icon, "提示" with the information icon.
void warn(const QString &text);
void fail(const QString &text);
void info(const QString &text);

// The guarded writes of accounts and administrator flags (staffdb::AdminGuard).
enum class AdminWrite { AddAccount, ModifyAccount, DeleteAccount, RoleFlag };
// The warning for a guarded write that did not happen (any outcome but
// Allowed): "记录没找到，请重试！" for a row that is gone, otherwise the rule
// that refused it.
QString adminGuardText(staffdb::AdminGuard outcome, AdminWrite write);

// The name check of an input dialog's insert and modify saves: test() gives
// the verdict on the name (staffdb::userNameTest, roleNameTest). Taken:
// "检测到当前所输入的<noun><name>已被使用，请更换其他<noun>！"; Duplicated:
// "检测到当前的<noun><name>在系统中有重复，建议更换其他<noun>！"; both focus field.
// A failed test shows and logs failedText with %1 the database's text.
// false after its message.
bool nameIsFree(const std::function<KeyTest()> &test, const QString &name, const QString &noun,
                const QString &failedText, QLineEdit *field);

// The end of an input dialog's OK once its fields passed their checks: a
// modify (openType 2) closes the dialog after its save; an insert closes it
// (closeAfterInsert) or clears the fields for the next entry. true after a save.
bool finishSave(QDialog *dialog, int openType, bool closeAfterInsert, const std::function<bool()> &insert,
                const std::function<bool()> &modify, const std::function<void()> &clear);

// An input dialog's OK slot: runs ok; whatever it throws ends in the warning
// failedText (a database or other standard error also logged under logText).
void guardOk(const QString &logText, const QString &failedText, const std::function<void()> &ok);

}  // namespace staffpage
