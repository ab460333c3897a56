#pragma once
// What the holdings dialogs share: the main window's database object, the
// close label of their title strip and moving a frameless window.
#include <QObject>
#include <memory>

class MSSQL;
class QDialog;
class QLabel;
class QMouseEvent;
class QString;
class QWidget;

namespace holdings_ui {

// The main window's database object now (the dialog keeps this copy), or null.
std::shared_ptr<MSSQL> mainDatabase(QWidget *mainParent);

// The close label of a frameless dialog: pressed, it shows a highlighted
// background; released, it closes the dialog.
void bindCloseLabel(QDialog *dialog, QLabel *label);

// A left press on the dialog (outside its inputs) moves the window.
void moveByMouse(QWidget *window, QMouseEvent *event);

// The title label's point size: 19 on macOS, 16 elsewhere.
int titlePointSize();

// The frame of the two sequence dialogs (class and set numbers): the light
// dialog style, fixed at 586 x 453, the window title, frameless, the title
// label's point size and the close label.
void setUpSequenceDialog(QDialog *dialog, QLabel *titleLabel, QLabel *closeLabel, const QString &windowTitle);

// The sequence dialogs' preview: head + value, then head + each of the two
// numbers after value (guf_GetNextSN).
void showNextThree(QLabel *first, QLabel *second, QLabel *third, const QString &head, const QString &value);

}  // namespace holdings_ui
