#pragma once
// What the holdings dialogs share: the main window's database object, the
// close label of their title strip and moving a frameless window.
#include <QObject>

class MSSQL;
class QDialog;
class QLabel;
class QMouseEvent;
class QWidget;

namespace holdings_ui {

// The database object of the main window (a w_MainContext), or null.
MSSQL *mainDatabase(QWidget *mainParent);

// The close label of a frameless dialog: pressed, it shows a highlighted
// background; released, it closes the dialog.
void bindCloseLabel(QDialog *dialog, QLabel *label);

// A left press on the dialog (outside its inputs) moves the window.
void moveByMouse(QWidget *window, QMouseEvent *event);

// The title label's point size: 19 on macOS, 16 elsewhere.
int titlePointSize();

}  // namespace holdings_ui
