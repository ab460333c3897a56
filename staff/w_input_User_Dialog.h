#pragma once
// The staff user dialog: adds an account (openType 1) or modifies one (2).
// Passwords are stored in their one-way form only and never read back.
#include "commonpack/dbsession.h"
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
    // A save whose outcome could not be learnt (its commit's answer was lost
    // and the server could not be asked in time): the clerk is told what to
    // check, and the dialog closes, so that OK is not pressed again on an
    // account that may stand. The opener shows the list as stored.
    bool unconfirmed = false;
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
    // The words of a save's outcome: `failed` ("用户添加失败！"), what a
    // lock held elsewhere holds ("该用户"), the operation as an unconfirmed
    // outcome names it ("用户新增") and what the clerk should check then.
    struct SaveWords {
        QString failed;
        QString heldSubject;
        QString operation;
        QString check;
    };
    // Runs a guarded write in a transaction of its own, committed when the
    // guard allows it, and ended before anything is told. Its outcome, or
    // none when it is not saved or not known, told once: a statement that
    // failed, or a commit whose answer was lost, checked by `recorded` on
    // the server (saved: the outcome; not saved: "…经核对本次用户信息没有保存…";
    // not known: `unconfirmed`, the box, and the dialog closed).
    std::optional<staffdb::AdminGuard> written(const SaveWords &words,
                                               const std::function<staffdb::AdminGuard(TransactionScope &)> &write,
                                               const dbsession::WorkRecorded &recorded);
};
