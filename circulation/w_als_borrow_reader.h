#pragma once
// The reader's loans (已借信息) or reservations (预借信息) over the desk: a table
// with filter-as-you-type and the lend, return and renew actions that the desk
// mode allows, each run at once on the desk's connection and logged in the
// desk's operation log.
#include "circulation/desk_action.h"
#include "commonpack/dbclient.h"
#include "ui_w_als_borrow_reader.h"

#include <QDialog>
#include <QStringList>

class w_borrow;
class MSSQL;

class w_als_borrow_reader : public QDialog {
    Q_OBJECT
public:
    // parent: the desk. Without it only the form is built.
    w_als_borrow_reader(const QStringList &columns, const DbRows &data, QWidget *parent = nullptr);

    Ui_w_als_borrow_reader ui;
    QString subTitle;

    // The text a cell shows for a value under a header.
    static QString cellText(const QString &header, const QVariant &value);

public slots:
    void uf_borrow();
    void uf_return();
    void uf_renew();
    void uf_filtet_textChanged(const QString &curr_text);

protected:
    bool eventFilter(QObject *obj, QEvent *event) override;

private:
    void scrollToPreviousVisibleRow(QTableWidget *tableWidget);
    void scrollToNextVisibleRow(QTableWidget *tableWidget);
    void runAction(DeskOp op);
    int columnOf(const QString &header) const;

    w_borrow *m_desk = nullptr;
    QStringList m_columns;
    bool m_showMsgOverTime = false;
    bool m_showMsgWithPayment = true;
    QString m_readerId;
    QString m_loginUserName;
    std::shared_ptr<MSSQL> m_ms;
    bool m_running = false;
};
