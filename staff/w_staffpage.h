#pragma once
// Table set-up shared by the staff pages and rights dialogs: centred
// read-only cells, whole-row single selection, no row numbers, no grid.
#include <QString>
#include <QStringList>
#include <QVariant>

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
// "是" for a set flag, "否" for a clear or NULL one.
QString yesNo(const QVariant &flag);
// A flag read from the database: NULL counts as clear.
bool flagOf(const QVariant &flag);

}  // namespace staffpage

class QDialog;
class QFrame;
class QLabel;

namespace staffpage {

// The frameless dialogs' chrome: style sheet, fixed size, window title and
// flag, the title label's point size by system (19 on macOS, 16 elsewhere),
// the close label (pressed look on press, closes on release) and a system
// move on a left press on the title strip or the title label.
void setUpDialog(QDialog *dialog, QFrame *titleFrame, QLabel *titleLabel, QLabel *closeLabel,
                 const QString &windowTitle);

}  // namespace staffpage
