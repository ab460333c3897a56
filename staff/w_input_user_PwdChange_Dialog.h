#pragma once
// A staff user changes his own password: the old one is tested against the
// stored form (the older scrambled form included) and the new one is stored
// in the one-way form.
#include "ui_w_input_user_PwdChange_Dialog.h"
#include "widgets/w_FramelessDialog.h"

#include <memory>

class MSSQL;

class w_input_user_PwdChange_Dialog : public w_FramelessDialog {
    Q_OBJECT
public:
    explicit w_input_user_PwdChange_Dialog(QWidget *mainParent);

    Ui_w_input_user_PwdChange_DialogClass ui;
    QWidget *mainParent = nullptr;
    bool modified = false;
    // The change's outcome could not be learnt (its commit's answer was lost
    // and the server could not be asked in time): the clerk is told, and the
    // dialog closes.
    bool unconfirmed = false;

    bool uf_ModifyPwd();

public slots:
    void uf_OKClicked();

private:
    std::shared_ptr<MSSQL> m_ms;
    QString m_loginUserName;
};
