#pragma once
// The collection locations page (数据字典 / 馆藏地管理): list, search, add,
// modify and delete the rows of tb_place.
#include "ui_w_PageList_GcdInfo.h"
#include "widgets/w_PageListBase.h"

#include <QWidget>
#include <memory>

class MSSQL;
class w_MainContext;

class w_PageList_GcdInfo : public QWidget, public w_PageListHost {
    Q_OBJECT
public:
    // parent: the main window (a w_MainContext); without it only the form is built.
    explicit w_PageList_GcdInfo(QWidget *parent = nullptr);

    Ui_w_PageList_GcdInfo ui;
    w_MainContext *Parent_Win = nullptr;
    w_PageListBase *win_PageListBase = nullptr;
    QString table_joinField;

    void Pagelist_ShowData(const DbRows &rows) override;

public slots:
    void SearchCondition_Changed();
    bool Join_seachString();
    void Pagelist_Search();
    void Pagelist_insertNew();
    void Pagelist_modi();
    void Pagelist_delete();

private:
    std::shared_ptr<MSSQL> m_ms;
};
