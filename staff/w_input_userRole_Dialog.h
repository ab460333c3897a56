#pragma once
// The staff role dialog: adds a role (openType 1) or renames one and changes
// its remark (2). The administrator flag is set in the rights dialog only.
#include "ui_w_input_userRole_Dialog.h"
#include "widgets/storedvalues.h"
#include "widgets/w_FramelessDialog.h"

#include <QVariant>
#include <memory>

class MSSQL;

class w_input_userRole_Dialog : public w_FramelessDialog {
    Q_OBJECT
public:
    w_input_userRole_Dialog(int openType = 1, const QVariant &userRoleID = QVariant(), QWidget *mainParent = nullptr,
                            QWidget *Parent = nullptr, bool closeAfterInsertNewReader = false);

    Ui_w_input_userRole_DialogClass ui;
    int openType = 1;
    QVariant userRoleID;
    QString oldUserRoleName;
    bool closeAfterInsertNewReader = false;
    bool modified = false;
    QWidget *mainParent = nullptr;
    QWidget *Parent_Win = nullptr;

    bool uf_GetValue(MSSQL *ms, const QVariant &roleId);
    bool uf_InsertInfo();
    bool uf_ModifyInfo();
    void uf_ClearInfo();

public slots:
    void uf_OKClicked();

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::shared_ptr<MSSQL> m_ms;
    bool m_closeOnShow = false;
    StoredValues m_stored;   // modify: the loaded name and remark
    // The name to check and store: as stored while unchanged, else typed and folded.
    QString typedName();
};
