#pragma once
// The class sequence dialog: shows and sets the number that the next new title
// of one class receives in its call number (tb_tp_sn), with a preview of the
// next three call numbers.
#include "ui_w_setini_kindSnMax_Dialog.h"
#include "widgets/storedvalues.h"
#include "widgets/w_FramelessDialog.h"

#include <memory>

class MSSQL;

class w_setini_kindSnMax_Dialog : public w_FramelessDialog {
    Q_OBJECT
public:
    // ls_kindName: the first class part; mainParent: the main window; Parent:
    // the opener (without it only the form is built).
    w_setini_kindSnMax_Dialog(const QString &ls_kindName, QWidget *mainParent, QWidget *Parent);

    Ui_w_setini_kindSnMax_DialogClass ui;
    bool modified = false;
    QString rn_sqh;                  // set by a successful save (or a confirmed number)
    bool lb_ExistKindSnName = false;
    QString ls_kindName;
    QWidget *mainParent = nullptr;
    QWidget *Parent_Win = nullptr;

    // The preview of the next three call numbers.
    void on_key_press();

public slots:
    void uf_OKClicked();

private:
    void uf_GetValue();
    bool uf_ModifyInfo();
    void refuseBlankKey();
    std::shared_ptr<MSSQL> m_ms;
    // The key of the class's sequence row as stored (holdings_numbering::classKey);
    // empty for a class part that is blank once filtered.
    QString m_rowKey;
    // The stored row's value; a number left as shown is not written.
    StoredValues m_stored;
    // The number of the call number handed back: the one written, or the one
    // the class holds when the shown number was confirmed.
    QString m_savedNumber;
};
