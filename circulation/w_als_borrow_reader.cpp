/*
 * Shows one reader's rows in a table and runs desk actions on the selected row. The rows come from
 * the desk, a w_borrow parent, as column headers and value rows, and cellText turns each value
 * into display text. Typing in the filter hides the rows that don't match, and the arrow keys move
 * the selection among the rows still shown. A button runs runAction, which builds a request from
 * the selected row, runs it on the desk's connection and cursor, and writes the result to the
 * desk's log. After a renewal the row's due date and renewal count are read again from the
 * database; after any other action that succeeds, the row is removed.
 */
#include "circulation/w_als_borrow_reader.h"

#include "circulation/desk_sql.h"
#include "circulation/w_borrow.h"
#include "commonpack/connecttype.h"
#include "commonpack/dbbound.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/inputguard.h"
#include "widgets/fixedsize.h"
#include "widgets/process_status.h"
#include "widgets/tablekeys.h"

#include <QDateTime>
#include <QHeaderView>
#include <QKeyEvent>
#include <optional>

namespace {

void warn(const QString &text) {
    msgBox(QStringLiteral("警告"), text, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Warning);
}

void inform(const QString &text) {
    msgBox(QStringLiteral("提示"), text, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Information);
}

// The columns the filter searches. A header that is not among the dialog's columns is skipped,
// because columnOf returns -1 for it.
const QStringList kFilterHeaders = {QStringLiteral("编号"), QStringLiteral("名称"), QStringLiteral("索取号"),
                                    QStringLiteral("馆藏地代码"), QStringLiteral("馆藏地名称")};

}  // namespace

// The two coded headers are checked before the null test, so a null in-library value shows 否 and a
// null kind shows 期刊. Only the other headers show empty text for a null value.
QString w_als_borrow_reader::cellText(const QString &header, const QVariant &value) {
    static const QStringList dateHeaders = {QStringLiteral("借出日期"), QStringLiteral("应还日期"),
                                            QStringLiteral("注册日期"), QStringLiteral("预借日期"),
                                            QStringLiteral("截止日期")};
    // Any nonzero number shows 是. A zero, a null, or text that toLongLong can't parse (which gives
    // 0) shows 否.
    if (header == QStringLiteral("在馆状态"))
        return !value.isNull() && value.toLongLong() != 0 ? QStringLiteral("是") : QStringLiteral("否");
    // Only the text "1" maps to 书籍, and every other value maps to 期刊. runAction maps this text
    // back to kind 1 or 2.
    if (header == QStringLiteral("类别"))
        return value.toString() == QLatin1String("1") ? QStringLiteral("书籍") : QStringLiteral("期刊");
    if (!value.isValid() || value.isNull())
        return QString();
    if (dateHeaders.contains(header)) {
        if (value.typeId() == QMetaType::QDateTime)
            return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd"));
        if (value.typeId() == QMetaType::QDate)
            return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
        // A date that arrives as text, such as "yyyy-MM-dd hh:mm:ss", keeps its first ten
        // characters, which are the date part.
        return value.toString().left(10);
    }
    return value.toString();
}

// If the parent is not a w_borrow, only setupUi runs. No rows are filled and no signals are
// connected, so the buttons do nothing.
w_als_borrow_reader::w_als_borrow_reader(const QStringList &columns, const DbRows &data, QWidget *parent)
    : QDialog(parent) {
    ui.setupUi(this);
    m_desk = qobject_cast<w_borrow *>(parent);
    if (!m_desk)
        return;
    setFixedSize(1097, 528);
    fitFixedSizeWhenShown(this);
    guf_function::set_Qss_UI(this);
    m_columns = columns;
    // The option values are copied here, once. Ticking the desk's boxes while the dialog is open
    // does not change what runAction sends.
    m_showMsgOverTime = m_desk->ui.checkBox_lb_ShowMsg_OverTime->isChecked();
    m_showMsgWithPayment = m_desk->ui.checkBox_lb_ShowMsg_WithPayment->isChecked();
    m_readerId = m_desk->curr_Readerid;
    m_loginUserName = m_desk->loginUserName;
    m_ms = m_desk->main_ms;
    subTitle = m_desk->subTitle;
    // The list counts as loans only when the subtitle matches exactly. Any other subtitle is
    // treated as the other list.
    const bool loans = subTitle == QStringLiteral("已借信息");

    // Buttons and hint by desk mode and list.
    const QString mode = m_desk->CirculationTitle;
    bool lend = false, giveBack = false, renew = false;
    QString hint;
    // In lend mode, a loans list offers renew and any other list offers lend. Return and renew
    // modes offer their button only on a loans list. Any other mode shows all three buttons and no
    // hint.
    if (mode == QStringLiteral("借出操作")) {
        if (loans) {
            renew = true;
            hint = QStringLiteral("[可对所选记录进行续借操作]");
        } else {
            lend = true;
            hint = QStringLiteral("[可对所选记录进行借出操作]");
        }
    } else if (mode == QStringLiteral("归还操作")) {
        if (loans) {
            giveBack = true;
            hint = QStringLiteral("[可对所选记录进行归还操作]");
        }
    } else if (mode == QStringLiteral("续借操作")) {
        if (loans) {
            renew = true;
            hint = QStringLiteral("[可对所选记录进行续借操作]");
        }
    } else {
        lend = giveBack = renew = true;
    }
    ui.pushButton_borrow->setVisible(lend);
    ui.pushButton_return->setVisible(giveBack);
    ui.pushButton_renew->setVisible(renew);

    ui.lineEdit_Filter->setPlaceholderText(QStringLiteral("请输入[编号,名称,索取号,馆藏地代码,馆藏地名称]过滤关键字"));

    QTableWidget *t = ui.tableWidget;
    // Sorting stays off while the cells are filled, so that no row is re-sorted partway through
    // the fill.
    t->setSortingEnabled(false);
    t->setColumnCount(columns.size());
    t->setHorizontalHeaderLabels(columns);
    t->setRowCount(data.size());
    for (int r = 0; r < data.size(); ++r)
        for (int c = 0; c < columns.size(); ++c) {
            // If a data row has fewer values than there are columns, value(c) returns an invalid
            // QVariant and the cell shows empty text.
            auto *item = new QTableWidgetItem(cellText(columns.at(c), data.at(r).value(c)));
            item->setTextAlignment(Qt::AlignCenter);
            t->setItem(r, c, item);
        }
    t->setSortingEnabled(true);
    if (const int c = columnOf(QStringLiteral("名称")); c >= 0) {
        t->setColumnWidth(c, 260);
        t->horizontalHeader()->setSectionResizeMode(c, QHeaderView::Stretch);
    }
    if (const int c = columnOf(QStringLiteral("类别")); c >= 0)
        t->setColumnWidth(c, 40);
    if (const int c = columnOf(QStringLiteral("续借次数")); c >= 0)
        t->setColumnWidth(c, 50);
    if (const int c = columnOf(QStringLiteral("在馆状态")); c >= 0)
        t->setColumnWidth(c, 50);
    // The column is hidden but its items remain, so the filter still matches on it.
    if (const int c = columnOf(QStringLiteral("馆藏地代码")); c >= 0)
        t->setColumnHidden(c, true);
    widenColumnsToText(t);
    if (t->rowCount() > 0)
        t->selectRow(0);

    // A count of 100 or more is taken as a cut-off list. For example, 100 rows give "仅显示前100条记录"
    // and 37 rows give "共37条记录".
    const int n = int(data.size());
    setWindowTitle(n >= 100 ? subTitle + QStringLiteral("，仅显示前") + QString::number(n) + QStringLiteral("条记录") + hint
                            : subTitle + QStringLiteral("，共") + QString::number(n) + QStringLiteral("条记录") + hint);

    connect(ui.pushButton_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui.pushButton_borrow, &QPushButton::clicked, this, &w_als_borrow_reader::uf_borrow);
    connect(ui.pushButton_return, &QPushButton::clicked, this, &w_als_borrow_reader::uf_return);
    connect(ui.pushButton_renew, &QPushButton::clicked, this, &w_als_borrow_reader::uf_renew);
    connect(ui.lineEdit_Filter, &QLineEdit::textChanged, this, &w_als_borrow_reader::uf_filtet_textChanged);
    // The filter lets the arrow keys move the table's selection while the focus stays in the
    // filter field.
    ui.lineEdit_Filter->installEventFilter(this);
}

int w_als_borrow_reader::columnOf(const QString &header) const { return int(m_columns.indexOf(header)); }

// The match is a case-insensitive substring test, so "ab" matches "XAB-1". The first row left
// visible is selected. If no row is visible, the selection stays where it was, possibly on a
// hidden row, and runAction refuses a hidden row.
void w_als_borrow_reader::uf_filtet_textChanged(const QString &curr_text) {
    try {
        QTableWidget *t = ui.tableWidget;
        const QString needle = curr_text.toLower();
        QList<int> cols;
        for (const QString &h : kFilterHeaders)
            if (const int c = columnOf(h); c >= 0)
                cols << c;
        int first = -1;
        for (int r = 0; r < t->rowCount(); ++r) {
            // Empty text starts every row as shown, so the inner loop breaks at once.
            bool shown = needle.isEmpty();
            for (int c : cols) {
                if (shown)
                    break;
                const QTableWidgetItem *item = t->item(r, c);
                shown = item && item->text().toLower().contains(needle);
            }
            t->setRowHidden(r, !shown);
            if (shown && first < 0)
                first = r;
        }
        if (first >= 0)
            t->selectRow(first);
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("uf_filtet_textChanged"), e);
    }
}

// The key is not consumed, so the line edit still receives it after the selection has moved.
bool w_als_borrow_reader::eventFilter(QObject *obj, QEvent *event) {
    if (obj == ui.lineEdit_Filter && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Up)
            scrollToPreviousVisibleRow(ui.tableWidget);
        else if (key == Qt::Key_Down)
            scrollToNextVisibleRow(ui.tableWidget);
    }
    return QDialog::eventFilter(obj, event);
}

// Nothing happens when the current row is the first row, when there is no current row, or when no
// visible row lies above.
void w_als_borrow_reader::scrollToPreviousVisibleRow(QTableWidget *tableWidget) {
    const int current = tableWidget->currentRow();
    if (current <= 0)
        return;
    for (int r = current - 1; r >= 0; --r)
        if (!tableWidget->isRowHidden(r)) {
            tableWidget->selectRow(r);
            return;
        }
}

// With no current row, the search starts at row 0.
void w_als_borrow_reader::scrollToNextVisibleRow(QTableWidget *tableWidget) {
    const int current = tableWidget->currentRow();
    for (int r = current < 0 ? 0 : current + 1; r < tableWidget->rowCount(); ++r)
        if (!tableWidget->isRowHidden(r)) {
            tableWidget->selectRow(r);
            return;
        }
}

void w_als_borrow_reader::uf_borrow() { runAction(DeskOp::Borrow); }
void w_als_borrow_reader::uf_return() { runAction(DeskOp::Return); }
void w_als_borrow_reader::uf_renew() { runAction(DeskOp::Renew); }

// m_running blocks a second action started while the boxes of the first one run the event loop.
// The Reset object clears it on every return and on exceptions.
void w_als_borrow_reader::runAction(DeskOp op) {
    if (m_running || !m_desk)
        return;
    m_running = true;
    struct Reset {
        bool &f;
        ~Reset() { f = false; }
    } reset{m_running};
    // A scan that meets the action (the next barcode, into the filter) is
    // dropped whole and leaves its row in the desk's log; the boxes the
    // action opens are answered by the clerk.
    BusyInputGuard::ScanEntry scanned = m_desk->scanEntry(deskOpTitle(op), w_borrow::kActionScanNotice);
    scanned.startedByEnter = false;
    const BusyInputGuard oneAction(std::move(scanned));
    // An action that keeps the clerk waiting shows what it does; the notice
    // ends with the action's database work, before its box.
    std::optional<SlowWorkNotice> notice;
    try {
        QTableWidget *t = ui.tableWidget;
        const int row = t->currentRow();
        // The filter can hide the current row, so a hidden row counts as no selection.
        if (row < 0 || t->isRowHidden(row)) {
            warn(QStringLiteral("没有选择记录！"));
            return;
        }
        // The barcode and kind are read by position, from columns 0 and 2, not by header.
        const QString barcode = t->item(row, 0) ? t->item(row, 0)->text() : QString();
        const QString kindText = t->item(row, 2) ? t->item(row, 2)->text() : QString();
        DeskActionRequest req;
        req.op = op;
        req.reader = m_readerId;
        req.barcode = barcode;
        req.kind = kindText == QStringLiteral("书籍") ? 1 : 2;
        req.kindText = kindText;
        req.userName = m_loginUserName;
        req.gcdId = m_ms && !m_ms->CurrentGcdID.isNull() ? m_ms->CurrentGcdID.toString() : QString();
        req.askOverdue = m_showMsgOverTime;
        req.askPayment = m_showMsgWithPayment;
        DbConnection *conn = m_desk->main_connector.get();
        DbCursor *cursor = m_desk->main_cursor.get();
        // Without a desk connection or cursor, the action ends silently, with no log row and no
        // box.
        if (!conn || !cursor)
            return;
        notice.emplace(deskOpBusyText(op));
        const DeskActionOutcome out = runDeskAction(m_ms.get(), conn, cursor, req);
        // Everything after the action names the barcode as stored, and the
        // return's borrower as his loan names him.
        if (!out.ok) {
            notice.reset();
            guf_function::logErr(deskOpTitle(op), out.text);
            m_desk->uf_addFailedActionLog(out, deskOpTitle(op), kindText, out.barcode);
            warn(out.text);
            return;
        }
        m_desk->uf_addOperationLog(true, deskOpTitle(op), kindText, out.barcode,
                                   desk_sql::circulationRemark(deskActionReader(req, out), deskOpVerb(op), out.barcode,
                                                               kindText, out.text));
        if (op == DeskOp::Renew) {
            DbRows rows;
            bool readFailed = false;
            try {
                // No part of the renewal, which stands: a bound of its own.
                const DbWorkBound bound(deskActionBound());
                cursor->execute(QStringLiteral("SELECT rtn_date, cont_cnt, username FROM ")
                                    + (req.kind == 1 ? QStringLiteral("tb_bookborrow") : QStringLiteral("tb_magzborrow"))
                                    + QStringLiteral(" WHERE zl_id = %s"),
                                {out.barcode});
                rows = cursor->fetchall();
            } catch (const std::exception &e) {
                guf_function::logErr(QStringLiteral("查询续借后的信息出错"), e);
                readFailed = true;
            }
            // The read ends before the dialog waits for the clerk again.
            try {
                // The rollback ends the read's transaction on the shared connection before any box
                // is shown. If the rollback fails, the failure is only logged.
                conn->rollback();
            } catch (const std::exception &e) {
                guf_function::logErr(QStringLiteral("数据库回滚失败"), e);
            }
            notice.reset();
            if (readFailed) {
                inform(QStringLiteral("查询续借后的信息出错！"));
            } else if (!rows.isEmpty()) {
                // Sorting is switched off so that changing column 8 cannot move the row before
                // column 9 is written at the same index.
                t->setSortingEnabled(false);
                if (QTableWidgetItem *due = t->item(row, 8))
                    due->setText(cellText(QStringLiteral("应还日期"), rows.first().value(0)));
                if (QTableWidgetItem *count = t->item(row, 9))
                    count->setText(cellText(QStringLiteral("续借次数"), rows.first().value(1)));
                t->setSortingEnabled(true);
            }
        } else {
            // A lent or returned item no longer belongs in this list, so its row is removed.
            t->removeRow(row);
        }
        // Resetting an optional that is already empty, as on the renew path, does nothing.
        notice.reset();
        inform(deskOpVerb(op) + QStringLiteral("成功"));
    } catch (const std::exception &e) {
        notice.reset();
        guf_function::logErr(QStringLiteral("w_als_borrow_reader"), e);
        warn(dbErrorText(e));
    }
}
