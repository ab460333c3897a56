#pragma once
// Staff users: the list of accounts with their roles, and add, modify and
// delete through the user dialog. The logged-in user cannot modify or delete
// his own account here.
#include "ui_w_PageList_User.h"
#include "widgets/w_PageListBase.h"

#include <QWidget>
#include <memory>

class MSSQL;

class w_PageList_User : public QWidget, public w_PageListHost {
    Q_OBJECT
public:
    explicit w_PageList_User(QWidget *parent);

    Ui_w_PageList_User ui;
    w_PageListBase *win_PageListBase = nullptr;
    QWidget *Parent_Win = nullptr;
    QString table_joinField;

    void Pagelist_ShowData(const DbRows &rows) override;

public slots:
    void Pagelist_insertUser();
    void Pagelist_modiUser();
    void Pagelist_deleteUser();
    void Pagelist_Search();
    void SearchCondition_Changed();

private:
    std::shared_ptr<MSSQL> m_ms;
};
