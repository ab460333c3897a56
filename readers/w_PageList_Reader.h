#pragma once
// The reader list page (menu 读者管理): readers a page at a time, the search
// by one field, registering and editing through the reader entry dialog, and
// the deletion of the ticked readers.
#include "readers/readerstore.h"
#include "ui_w_PageList_Reader.h"
#include "widgets/w_PageListBase.h"
#include "widgets/w_maincontext.h"

#include <QWidget>
#include <memory>

class MSSQL;

class w_PageList_Reader : public QWidget, public w_PageListHost, public w_CaptionedPage {
    Q_OBJECT
public:
    explicit w_PageList_Reader(QWidget *parent = nullptr);

    Ui_w_PageList_Reader ui;
    w_PageListBase *win_PageListBase = nullptr;
    QWidget *Parent_Win = nullptr;
    QString table_joinField;   // the base condition

    void ResetColumnCaption() override;
    void Pagelist_ShowData(const DbRows &rows) override;

public slots:
    void Pagelist_Search();
    void SearchCondition_Changed(int index);
    void Pagelist_insertNewReader();
    void Pagelist_modiReader();
    void Pagelist_deleteReader();

private:
    ReaderStore::DeleteOutcome deleteReader(const QString &cardNumber);
    bool Join_seachString();
    void setKeyPlan(const QString &searchColumn, const PageCondition &searchTerm);

    w_MainContext *ctx = nullptr;
    std::shared_ptr<MSSQL> main_ms_owner;   // keeps main_ms alive while the page lives
};
