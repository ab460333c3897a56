#pragma once
// The record list page (menu leaf 书籍编目): the bibliographic records one page
// at a time, searched by one field, with add, edit and delete.
#include "ui_w_PageList_BookInfo.h"
#include "widgets/w_PageListBase.h"

#include <QWidget>
#include <functional>
#include <optional>
#include <memory>

class MSSQL;

class w_PageList_BookInfo : public QWidget, public w_PageListHost {
    Q_OBJECT
public:
    explicit w_PageList_BookInfo(QWidget *parent);
    ~w_PageList_BookInfo() override;

    Ui_w_PageList_BookInfo ui;
    w_PageListBase *win_PageListBase = nullptr;
    QWidget *Parent_Win = nullptr;
    QString table_joinField;

    void Pagelist_ShowData(const DbRows &rows) override;
    w_PageListBase::RowDelete deleteBook(qint64 bookId);

    // Test seam: how the record dialog runs (default: modally). Receives the
    // dialog's arguments and returns its modified flag.
    using DialogRunner = std::function<bool(int openType, std::optional<qint64> bookId, QWidget *mainParent,
                                            QWidget *page)>;
    static void setDialogRunner(DialogRunner runner);

public slots:
    void Pagelist_insertNew();
    void Pagelist_modi();
    void Pagelist_delete();
    void Pagelist_Search();
    void SearchCondition_Changed();

private:
    bool Join_seachString();
    std::shared_ptr<MSSQL> m_ms;
};
