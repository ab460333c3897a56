#pragma once
// The set sequence dialog: shows and sets a set's base call number and the
// sub-number that its next title without a volume number receives
// (tb_tp_sn_suit). The base is locked until the user confirms a warning.
#include "commonpack/dbclient.h"
#include "ui_w_setini_kindSnSuit_Dialog.h"
#include "widgets/storedvalues.h"
#include "widgets/w_FramelessDialog.h"

#include <memory>

class MSSQL;
class QAction;

class w_setini_kindSnSuit_Dialog : public w_FramelessDialog {
    Q_OBJECT
public:
    // ls_suitName: the series title; mainParent: the main window; Parent: the
    // opener (without it only the form is built); ls_tempSQH: the opener's
    // proposal, read only when the set has no row.
    w_setini_kindSnSuit_Dialog(const QString &ls_suitName, QWidget *mainParent, QWidget *Parent,
                               const QString &ls_tempSQH);

    Ui_w_setini_kindSnSuit_DialogClass ui;
    bool modified = false;
    QString rn_sqh;                  // set by a successful save (or the numbers confirmed)
    bool lb_ExistKindSnName = false;
    QString ls_suitName;
    QString ls_tempSQH;
    QWidget *mainParent = nullptr;
    QWidget *Parent_Win = nullptr;
    QAction *unlockAction = nullptr;   // the button inside lineEdit_sqh

    // The unlock button inside lineEdit_sqh.
    void on_lineEdit_sqh_button_action_clicked();

    // The preview of the next three call numbers.
    void on_key_press();

public slots:
    void uf_OKClicked();

private:
    void uf_GetValue();
    bool uf_ModifyInfo();
    void refuseBlankKey();
    bool baseLocked() const;
    // The key of the set's sequence row as stored (holdings_numbering::setKey);
    // empty for a series title that is blank once filtered.
    QString m_rowKey;
    std::shared_ptr<MSSQL> m_ms;
    // The set's row (sn_sqh, sn_max) as stored; none when it has none.
    DbRows storedRow() const;
    // The stored row's values; those left as shown are not written.
    StoredValues m_stored;
    // The parts of the call number handed back, trimmed: those written, or
    // what the row holds where the clerk left a field as shown.
    QString m_savedBase;
    QString m_savedSub;
};
