#pragma once
// What the holdings dialogs share: the main window's database object and the
// sequence dialogs' preview. (Their frame, close label and moving come from
// w_FramelessDialog.)
#include <memory>

class MSSQL;
class QLabel;
class QString;
class QWidget;

namespace holdings_ui {

// The main window's database object now (the dialog keeps this copy), or null.
std::shared_ptr<MSSQL> mainDatabase(QWidget *mainParent);

// The sequence dialogs' preview: head + value, then head + each of the two
// numbers after value (guf_GetNextSN).
void showNextThree(QLabel *first, QLabel *second, QLabel *third, const QString &head, const QString &value);

}  // namespace holdings_ui
