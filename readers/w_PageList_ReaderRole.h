#pragma once
// The reader-role list page (menu 读者角色): roles a page at a time, search by
// name or remark, adding and modifying through the role dialog, the rights
// dialog of the selected role, and deleting a role no reader uses.
#include "ui_w_PageList_ReaderRole.h"
#include "widgets/w_PageListBase.h"

#include <QWidget>
#include <memory>

class MSSQL;

class w_PageList_ReaderRole : public QWidget, public w_PageListHost {
    Q_OBJECT
public:
    explicit w_PageList_ReaderRole(QWidget *parent = nullptr);

    Ui_w_PageList_ReaderRole ui;
    w_PageListBase *win_PageListBase = nullptr;
    QWidget *Parent_Win = nullptr;
    QString table_joinField;   // the base condition: none

    void Pagelist_ShowData(const DbRows &rows) override;

public slots:
    void Pagelist_Search();
    void SearchCondition_Changed(int index);
    void Pagelist_insertNewReader();
    void Pagelist_modiReader();
    void Pagelist_deleteReader();
    void Pagelist_ReaderRoleRightSet();

private:
    bool Join_seachString();
    QWidget *mainWindow() const;

    std::shared_ptr<MSSQL> main_ms_owner;
};
