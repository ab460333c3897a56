#pragma once
// Staff roles: the list of roles, add, modify and delete through the role
// dialog, and the rights dialog of the selected role (never of the logged-in
// user's own role).
#include "ui_w_PageList_UserRole.h"
#include "widgets/w_PageListBase.h"

#include <QWidget>
#include <memory>

class MSSQL;

class w_PageList_UserRole : public QWidget, public w_PageListHost {
    Q_OBJECT
public:
    explicit w_PageList_UserRole(QWidget *parent);

    Ui_w_PageList_UserRole ui;
    w_PageListBase *win_PageListBase = nullptr;
    QWidget *Parent_Win = nullptr;
    QString table_joinField;

    void Pagelist_ShowData(const DbRows &rows) override;

public slots:
    void Pagelist_insertNewUser();
    void Pagelist_modiUser();
    void Pagelist_deleteUser();
    void Pagelist_UserRoleRightSet();
    void Pagelist_Search();
    void SearchCondition_Changed();

private:
    std::shared_ptr<MSSQL> m_ms;
};
