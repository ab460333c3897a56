#pragma once
// The caption dialog: staff rename the configurable captions of one caption
// table id (tb_VirtualFieldsName rows offered for renaming).
#include "ui_w_setini_column_virtualName_Dialog.h"

#include <QDialog>
#include <QStyledItemDelegate>

class MSSQL;
class TransactionScope;
class QValidator;

// Single-line editor of a fixed width (200 for the caption column, 100 for
// the value columns of the reader-role rights). Tab and Shift+Tab move on to
// the window's next or previous field, as in a form; the editor hands its
// text to its cell as it loses the focus (when its validator accepts it).
class FixedWidthDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit FixedWidthDelegate(QObject *parent = nullptr, int width = 200)
        : QStyledItemDelegate(parent), m_width(width) {}
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    int m_width = 200;
};

class w_setini_column_virtualName_Dialog : public QDialog {
    Q_OBJECT
public:
    // mainParent: the main window (a w_MainContext); Parent: the opener, which
    // must be given, else only the form is built.
    w_setini_column_virtualName_Dialog(qint64 li_TableID, QWidget *mainParent, QWidget *Parent,
                                       const QString &winTitle = QString());

    // A caption: one or more characters, none of ( ) { } [ ] ^ / , . * % & | ' " ? < > @ ! ~
    static QValidator *createCaptionValidator(QObject *parent);

    Ui_w_setini_column_virtualName_DialogClass ui;
    bool modified = false;
    QWidget *Parent_Win = nullptr;
    QWidget *mainParent = nullptr;
    qint64 li_TableID = 0;

public slots:
    void uf_OKClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void uf_GetVirtualFieldsNameValue(qint64 tableId);
    bool uf_ModifyInfo();
    bool Save_virtualfieldsname(TransactionScope &tx, const QString &oldName, const QString &newName);
    bool m_held = false;   // the last save met a row held by another operation
    void commitEditors();
    MSSQL *database() const;
    void on_label_click();
    void on_label_released();
};
