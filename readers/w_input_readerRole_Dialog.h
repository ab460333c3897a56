#pragma once
// The reader-role dialog: adds a reader role or changes a role's name and
// remark (its rights are edited in the rights dialog).
#include "ui_w_input_readerRole_Dialog.h"

#include "widgets/storedvalues.h"
#include "widgets/w_FramelessDialog.h"

#include <memory>

class MSSQL;

class w_input_readerRole_Dialog : public w_FramelessDialog {
    Q_OBJECT
public:
    // openType 1 adds, 2 modifies roleId. Without an opener only the form is built.
    explicit w_input_readerRole_Dialog(int openType = 1, qint64 roleId = 0, QWidget *mainParent = nullptr,
                                       QWidget *Parent = nullptr, bool closeAfterInsert = false);

    Ui_w_input_readerRole_DialogClass ui;
    int openType = 1;
    qint64 roleId = 0;
    bool closeAfterInsert = false;
    bool modified = false;
    QString oldName;
    QWidget *Parent_Win = nullptr;
    std::shared_ptr<MSSQL> main_ms;
    bool openingFailed = false;

public slots:
    bool uf_OKClicked();

private:
    bool uf_GetValue(MSSQL *ms, qint64 id);
    bool uf_InsertInfo();
    bool uf_ModifyInfo();
    void uf_ClearInfo();
    // The name to check and store: as stored when unchanged, else folded.
    QString roleName();

    StoredValues stored;   // modify: the loaded name and remark
};
