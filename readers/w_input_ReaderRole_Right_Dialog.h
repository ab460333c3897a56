#pragma once
// The rights dialog of one reader role: its circulation parameters, its
// unlimited-location flag and its location rights with per-location limits.
#include "ui_w_input_ReaderRole_Right_Dialog.h"

#include "widgets/storedvalues.h"
#include "widgets/w_FramelessDialog.h"

#include <memory>

class MSSQL;
class QComboBox;

class w_input_ReaderRole_Right_Dialog : public w_FramelessDialog {
    Q_OBJECT
public:
    // Without an opener only the form is built.
    w_input_ReaderRole_Right_Dialog(qint64 roleId, QWidget *mainParent = nullptr, QWidget *Parent = nullptr,
                                    const QString &roleName = QString(), bool unlimited = false);

    Ui_w_input_readerRole_Right_DialogClass ui;
    qint64 roleId = 0;
    bool modified = false;
    QWidget *Parent_Win = nullptr;
    std::shared_ptr<MSSQL> main_ms;

    // The loan-value combo of code 1080 (null when the role has no such row).
    QComboBox *loanValueCombo() const { return m_loanValueCombo; }

    bool uf_setreaderroleright(qint64 id);
    void uf_GetRightValue();

public slots:
    void uf_superStateChanged(int state);
    bool uf_OKClicked();

private:
    void followFocus(QWidget *now);
    bool uf_ModifyInfo();
    void setupLoanValueCombo(int row, const QVariant &stored);
    // chosen: the clerk's choice ("自定义" then starts from 300.00); false for
    // the stored value, which is shown as it is.
    void loanValueChanged(int row, bool chosen);
    void backTo(QTableWidget *table, int row, int column);

    QComboBox *m_loanValueCombo = nullptr;
    bool m_inLoanValueChange = false;
    bool m_refused = false;   // the last save stopped at a refused value
    bool m_held = false;      // the last save met a row held by another operation
    // The unlimited box, every value and limit (through its cell's editor or
    // the loan-value combo) and every allow box as loaded: only what the
    // clerk changed is read and written.
    StoredValues m_stored;
};
