/*
 * Shows caller-supplied rows in a read-only table and lets the user pick one row, returning its
 * column 0 text (and its column 1 text when li_MoreReturn is 2). The constructor fills cells
 * through cellText, hides columns named in kHiddenColumns and selects row 0. Typing in the filter
 * box runs uf_filtet_textChanged, which hides rows with no match in the filter columns, while
 * eventFilter lets Up and Down walk the visible rows without leaving the box. uf_confirm, reached
 * by the confirm button or a double-click, refuses a missing or hidden current row. The optional
 * extra button opens a settings dialog through the main window and then refreshes its own caption
 * and the window title.
 */
#include "widgets/w_select_Dialog.h"

#include "commonpack/decimal.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_son_cls.h"
#include "widgets/tablekeys.h"
#include "widgets/w_maincontext.h"

#include <QDate>
#include <QDateTime>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStatusBar>

namespace {

// Values under these headers show only their date part, whatever time they carry.
const QStringList kDateColumns{QStringLiteral("出生日期"), QStringLiteral("有效期至"), QStringLiteral("注册日期")};
// Columns under these headers are hidden but keep their items, so uf_confirm still reads column 0
// and the filter still searches them when they are filter columns.
const QStringList kHiddenColumns{QStringLiteral("角色ID"), QStringLiteral("书籍ID"), QStringLiteral("书籍首拼"),
                                 QStringLiteral("归类ID"), QStringLiteral("表ID")};

}  // namespace

QString w_select_Dialog::cellText(const QString &header, const QVariant &value)
{
    // Invalid and null values both give an empty cell, before any type is checked.
    if (!value.isValid() || value.isNull())
        return QString();
    const int type = value.metaType().id();
    if (kDateColumns.contains(header)) {
        if (type == QMetaType::QDateTime)
            return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd"));
        if (type == QMetaType::QDate)
            return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
        // A date column holding text: its first 19 characters are parsed as yyyy-MM-dd HH:mm:ss,
        // so trailing fractional seconds are dropped and only the date is shown. Text that doesn't
        // fit that form, such as a bare yyyy-MM-dd, is shown unchanged.
        const QString text = value.toString();
        const QDateTime dt = QDateTime::fromString(text.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (dt.isValid())
            return dt.toString(QStringLiteral("yyyy-MM-dd"));
        return text;
    }
    // Outside the date columns, a Decimal shows through its own toString and a date-time keeps its
    // time to the second.
    if (type == qMetaTypeId<Decimal>())
        return value.value<Decimal>().toString();
    if (type == QMetaType::QDateTime)
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (type == QMetaType::QDate)
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    return value.toString();
}

bool w_select_Dialog::isHiddenColumn(const QString &header)
{
    return kHiddenColumns.contains(header);
}

w_select_Dialog::w_select_Dialog(const QStringList &columns, const DbRows &data, QWidget *parent,
                                 const QStringList &filterColumns, const QString &ls_Title, QWidget *mainParent,
                                 std::optional<int> li_MoreFunction, std::optional<int> li_MoreReturn)
    : QDialog(nullptr)
{
    ui.setupUi(this);
    // Without parent only the form from setupUi exists: there is no title, no table content, no
    // filter wiring and no status bar, and statusBar stays null.
    if (!parent)
        return;
    guf_function::set_Qss_UI(this, QStringLiteral(":/resqss/themes/style01_light.qss"));

    m_moreReturn = li_MoreReturn;
    m_mainParent = mainParent;
    m_moreFunction = li_MoreFunction;
    modified = false;

    // The extra button is shown whenever li_MoreFunction has any value; what a click does depends
    // on that value in on_pushButton_MoreFunction_clicked.
    if (m_moreFunction.has_value()) {
        ui.pushButton_MoreFunction->show();
        uf_setButtonText();
    } else {
        ui.pushButton_MoreFunction->hide();
    }
    // A null title keeps the form's title, while an empty non-null title clears it.
    if (!ls_Title.isNull())
        setWindowTitle(ls_Title);

    statusBar = new QStatusBar(this);
    ui.verticalLayout->addWidget(statusBar);

    ret_keywordID = QVariant();
    m_filterColumns = filterColumns;
    m_columns = columns;
    ui.lineEdit_Filter->setPlaceholderText(QStringLiteral("请输入[") + filterColumns.join(u',')
                                           + QStringLiteral("]过滤关键字"));

    connect(ui.pushButton_confirm, &QPushButton::clicked, this, &w_select_Dialog::uf_confirm);
    connect(ui.pushButton_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui.tableWidget, &QTableWidget::cellDoubleClicked, this, [this](int, int) { uf_confirm(); });
    connect(ui.lineEdit_Filter, &QLineEdit::textChanged, this, &w_select_Dialog::uf_filtet_textChanged);
    // Keys typed in the filter box pass through eventFilter first, which is how Up and Down move
    // the table selection while the user is typing.
    ui.lineEdit_Filter->installEventFilter(this);

    QTableWidget *table = ui.tableWidget;
    table->setRowCount(int(data.size()));
    table->setColumnCount(int(columns.size()));
    table->setHorizontalHeaderLabels(columns);
    // Column c takes the row's value at index c, so values line up with the headers by position.
    for (int r = 0; r < data.size(); ++r) {
        const DbRow &row = data.at(r);
        for (int c = 0; c < columns.size(); ++c)
            table->setItem(r, c, new QTableWidgetItem(cellText(columns.at(c), row.value(c))));
    }
    for (int c = 0; c < columns.size(); ++c) {
        if (isHiddenColumn(columns.at(c)))
            table->setColumnHidden(c, true);
    }
    // Cells are read-only and a click selects a whole row, which is what the currentRow checks in
    // uf_confirm rely on.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    widenColumnsToText(table);
    // An empty table leaves currentRow at -1, which uf_confirm rejects with a warning.
    if (table->rowCount() > 0)
        table->selectRow(0);

    const qint64 n = data.size();
    // A count of 100 or more gets the too-many-hits wording; for example, 100 rows reads as only
    // the first 100 records being kept. The message clears after 5000 ms.
    statusBar->showMessage(n >= 100 ? QStringLiteral("命中数量太多，仅取前%1条记录！").arg(n)
                                    : QStringLiteral("命中%1条记录！").arg(n),
                           5000);
}

void w_select_Dialog::uf_setButtonText()
{
    // When mainParent is not a w_MainContext, the caption part is empty and the button shows only
    // the settings suffix.
    auto *ctx = dynamic_cast<w_MainContext *>(m_mainParent);
    const QString caption = ctx ? ctx->context_T_BookCollectionDCGL() : QString();
    ui.pushButton_MoreFunction->setText(caption + QStringLiteral("设置..."));
}

void w_select_Dialog::uf_filtet_textChanged(const QString &curr_text)
{
    try {
        // Matching is a case-insensitive substring test. An empty needle matches every existing
        // cell, so clearing the box shows those rows again.
        const QString needle = curr_text.toLower();
        QTableWidget *table = ui.tableWidget;
        bool selected = false;
        for (int r = 0; r < table->rowCount(); ++r) {
            for (int c = 0; c < table->columnCount(); ++c) {
                // Only columns whose header is in m_filterColumns count; if none do, no row's
                // hidden state changes.
                if (!m_filterColumns.contains(m_columns.value(c)))
                    continue;
                const QTableWidgetItem *item = table->item(r, c);
                // A non-matching filter cell hides the row at once, and a later matching cell
                // shows it again and ends the scan. A row therefore ends visible exactly when some
                // filter column matches, and the first such row is selected.
                if (item && item->text().toLower().contains(needle)) {
                    if (!selected) {
                        table->selectRow(r);
                        selected = true;
                    }
                    table->setRowHidden(r, false);
                    break;
                }
                table->setRowHidden(r, true);
            }
        }
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("uf_filtet_textChanged"), e);
    }
}

void w_select_Dialog::scrollToPreviousVisibleRow()
{
    QTableWidget *table = ui.tableWidget;
    const int current = table->currentRow();
    // With no current row, or with row 0 current, the loop does nothing and the selection stays.
    for (int r = current - 1; r >= 0 && current > 0; --r) {
        if (!table->isRowHidden(r)) {
            table->selectRow(r);
            table->scrollToItem(table->item(r, 0));
            return;
        }
    }
}

void w_select_Dialog::scrollToNextVisibleRow()
{
    QTableWidget *table = ui.tableWidget;
    const int current = table->currentRow();
    // With no current row the search starts at row 0, so Down selects the first visible row.
    for (int r = current < 0 ? 0 : current + 1; r < table->rowCount(); ++r) {
        if (!table->isRowHidden(r)) {
            table->selectRow(r);
            table->scrollToItem(table->item(r, 0));
            return;
        }
    }
}

bool w_select_Dialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui.lineEdit_Filter && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Up)
            scrollToPreviousVisibleRow();
        else if (key == Qt::Key_Down)
            scrollToNextVisibleRow();
    }
    // Up and Down are not swallowed here; whether they go on to the line edit is left to
    // QDialog::eventFilter.
    return QDialog::eventFilter(watched, event);
}

void w_select_Dialog::uf_confirm()
{
    try {
        QTableWidget *table = ui.tableWidget;
        const int row = table->currentRow();
        // A current row hidden by the filter counts as no selection. This matters because a filter
        // text that matches nothing leaves the selection on a row it has just hidden.
        if (row < 0 || table->isRowHidden(row)) {
            msgBox(QStringLiteral("警告"), QStringLiteral("没有选择记录！"), QMessageBox::Ok, QMessageBox::Ok,
                   QMessageBox::Warning);
            return;
        }
        const QTableWidgetItem *key = table->item(row, 0);
        // The returned key is the cell text of column 0, so the QVariant holds a QString even for
        // numeric ids; a missing item gives an empty string.
        ret_keywordID = key ? key->text() : QString();
        // An empty m_moreReturn compares unequal to 2, so ret_keywordID2 is set only for the value
        // 2 and otherwise keeps its previous value.
        if (m_moreReturn == 2) {
            const QTableWidgetItem *key2 = table->item(row, 1);
            ret_keywordID2 = key2 ? key2->text() : QString();
        }
        accept();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("uf_confirm"), e);
    }
}

void w_select_Dialog::on_pushButton_MoreFunction_clicked()
{
    try {
        auto *ctx = dynamic_cast<w_MainContext *>(m_mainParent);
        if (!m_mainParent || !ctx)
            return;
        // Only the value 1 has an action. modified, the button caption and the title change only
        // when context_runCollectionClassDialog returns true.
        if (m_moreFunction == 1 && ctx->context_runCollectionClassDialog(this)) {
            modified = true;
            uf_setButtonText();
            setWindowTitle(ctx->context_T_BookCollectionDCGL());
        }
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("on_pushButton_MoreFunction_clicked"), e);
    }
}
