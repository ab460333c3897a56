#pragma once
// The rights of one staff role: the administrator flag, one allow flag per
// action code and per collection location, and (through "管理") the
// sub-rights of an action. Opening it creates the role's missing rights rows;
// "确认" writes every flag shown in one transaction: those the clerk set as 1
// or 0, the others as they were loaded.
#include "staff/staffdb.h"
#include "ui_w_input_userRole_Right_Dialog.h"
#include "widgets/storedvalues.h"
#include "widgets/w_FramelessDialog.h"

#include <memory>

class MSSQL;
class TransactionScope;

class w_input_UserRole_Right_Dialog : public w_FramelessDialog {
    Q_OBJECT
public:
    w_input_UserRole_Right_Dialog(qint64 userRoleID, QWidget *mainParent, QWidget *Parent,
                                  const QString &userRoleName = QString(), bool areaSuperAdmin = false);

    Ui_w_input_userRole_Right_DialogClass ui;
    qint64 userRoleID = 0;
    QWidget *mainParent = nullptr;
    QWidget *Parent_Win = nullptr;
    bool modified = false;

    bool uf_setuserroleright(qint64 roleId);
    bool uf_GetRightValue();
    bool uf_ModifyInfo();
    // The flags to write, as StoredValues::flag gives them.
    bool Save_UserRoleAreaRight_isSuper(TransactionScope &tx, qint64 roleId, const QVariant &isSuper);
    bool Save_UserRoleActionRight(TransactionScope &tx, qint64 rightId, qint64 roleId, const QVariant &allow);
    bool Save_UserRoleAreaRight(TransactionScope &tx, const QString &areaId, qint64 roleId, const QVariant &allow);

public slots:
    void uf_superStateChanged();
    void uf_subRightManage(int rownum);
    bool uf_OKClicked();

private:
    std::shared_ptr<MSSQL> m_ms;
    QString m_loginName;  // the acting user, for the guard of the administrator flag
    bool m_roleGone = false;
    // Why the last save's flag update did not happen (Allowed when it did or was not reached).
    staffdb::AdminGuard m_guard = staffdb::AdminGuard::Allowed;
    bool m_held = false;   // the last save met a row held by another operation
    // The flags as loaded: the administrator box, the action items and the location boxes.
    StoredValues m_stored;
};
