#pragma once
// The staff user dialog: adds an account (openType 1) or modifies one (2).
// Passwords are stored in their one-way form only and never read back.
#include "staff/staffdb.h"
#include "ui_w_input_User_Dialog.h"
#include "widgets/storedvalues.h"
#include "widgets/w_FramelessDialog.h"

#include <functional>
#include <memory>
#include <optional>

class MSSQL;
class TransactionScope;

class w_input_User_Dialog : public w_FramelessDialog {
    Q_OBJECT
public:
    w_input_User_Dialog(int openType = 1, const QString &userName = QString(), QWidget *mainParent = nullptr,
                        QWidget *Parent = nullptr, bool closeAfterInsertNewReader = false);

    Ui_w_input_User_DialogClass ui;
    int openType = 1;
    QString userName;
    QString oldUserName;
    bool closeAfterInsertNewReader = false;
    bool modified = false;
    QWidget *mainParent = nullptr;
    QWidget *Parent_Win = nullptr;

    bool uf_GetUserRoleList(MSSQL *ms);
    bool uf_GetValue(MSSQL *ms, const QString &name);
    bool uf_InsertInfo();
    bool uf_ModifyInfo();
    void uf_ClearInfo();

public slots:
    void uf_OKClicked();

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::shared_ptr<MSSQL> m_ms;
    QString m_loginName;  // the acting user, for the guard of administrator accounts
    bool m_closeOnShow = false;
    StoredValues m_stored;     // modify: the loaded name and disabled flag (NULL when never set)
    // The name to check and store: as stored while unchanged, else typed and folded.
    QString typedName();
    // Runs a guarded write in a transaction of its own, committed when the
    // guard allows it; its outcome, or none when it failed, told once as
    // `failed` and why.
    std::optional<staffdb::AdminGuard> written(const QString &failed, const QString &heldSubject,
                                               const std::function<staffdb::AdminGuard(TransactionScope &)> &write);
};
