/*
 * Lets staff rename the captions of one caption table id. It loads the tb_VirtualFieldsName rows
 * marked modi_able for li_TableID into a three-column table, whose column 1 has persistent
 * fixed-width line editors from FixedWidthDelegate, each guarded by createCaptionValidator. On OK,
 * uf_ModifyInfo moves the editors' text into the cells, writes one UPDATE per row inside a single
 * TransactionScope, commits, and has the main window reload its captions. A failed row or commit
 * rolls the whole set back, and the dialog stays open with a warning. The window is frameless, so
 * the close label and mousePressEvent provide closing and dragging.
 */
#include "widgets/w_setini_column_virtualName_Dialog.h"

#include "commonpack/connecttype.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/lockconflict.h"
#include "commonpack/transaction.h"
#include "widgets/fixedsize.h"
#include "widgets/tablekeys.h"
#include "widgets/w_maincontext.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRegularExpressionValidator>
#include <QToolTip>
#include <QWindow>

namespace {


void warn(const QString &text)
{
    msgBox(QStringLiteral("警告"), text, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Warning);
}

// These are the close label's look at rest (with a hover tint) and while the mouse is held on it;
// on_label_click and on_label_released switch between them.
const QString kCloseNormal = QStringLiteral(
    "QLabel#label_close{border-image: url(:/reader_ctl/icons/close_normal.png);}"
    "QLabel#label_close:hover{background-color: rgb(245, 244, 254);}");
const QString kClosePressed = QStringLiteral(
    "QLabel#label_close{border-image: url(:/reader_ctl/icons/close_normal.png);"
    "background-color: rgb(224, 219, 252);}");

}  // namespace

QWidget *FixedWidthDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    auto *editor = new QLineEdit(parent);
    // A fixed width and a fixed size policy keep the editor at m_width whatever the cell size, for
    // example 200 pixels in the caption column.
    editor->setFixedWidth(m_width);
    editor->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return editor;
}

bool FixedWidthDelegate::eventFilter(QObject *object, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Tab and Shift+Tab bypass the base delegate, which would end the edit and move to the
        // neighbouring item. Returning false leaves them to normal focus handling along the chain
        // built in the constructor. Other keys, and the commit on focus loss, still go to the
        // base.
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
            return false;
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

QValidator *w_setini_column_virtualName_Dialog::createCaptionValidator(QObject *parent)
{
    // The validator must match the whole text. So "A-B" is acceptable, "A.B" cannot be typed, and
    // an empty text is only intermediate, which commitEditors treats as not acceptable.
    return new QRegularExpressionValidator(QRegularExpression(QStringLiteral(R"([^(){}\[\]\^/,.*%&|'"?<>@!~]+)")),
                                           parent);
}

w_setini_column_virtualName_Dialog::w_setini_column_virtualName_Dialog(qint64 tableId, QWidget *mainParent_,
                                                                       QWidget *Parent, const QString &winTitle)
    : QDialog(nullptr)
{
    ui.setupUi(this);
    // Without Parent only the form exists: nothing is loaded, no buttons are wired and the window
    // keeps its frame.
    if (!Parent)
        return;
    modified = false;
    Parent_Win = Parent;
    mainParent = mainParent_;
    li_TableID = tableId;

    guf_function::set_Qss_UI(this, QStringLiteral(":/resqss/themes/style01_light_Dialog.qss"));
    // The form's designed size is locked, so the window does not grow with the number of rows
    // loaded.
    setFixedSize(size());
    fitFixedSizeWhenShown(this);
    setWindowTitle(QStringLiteral("字段名称设置"));
    // A frameless window has no title bar, so the title goes to label_title, closing to
    // label_close and moving to mousePressEvent.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    if (!winTitle.isNull())
        ui.label_title->setText(winTitle);

    // The rows and their editors have to exist before the Tab chain is built over them.
    uf_GetVirtualFieldsNameValue(li_TableID);
    // Tab runs through the caption editors.
    chainCellWidgets(ui.tableWidget_Action);

    connect(ui.pushButton_ok, &QPushButton::clicked, this, &w_setini_column_virtualName_Dialog::uf_OKClicked);
    connect(ui.pushButton_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The close label's presses reach this dialog through eventFilter.
    ui.label_close->installEventFilter(this);
}

MSSQL *w_setini_column_virtualName_Dialog::database() const
{
    // This returns null when mainParent is not a w_MainContext; the loader then reports an error
    // instead of querying.
    auto *ctx = dynamic_cast<w_MainContext *>(mainParent);
    return ctx ? ctx->context_main_ms() : nullptr;
}

void w_setini_column_virtualName_Dialog::uf_GetVirtualFieldsNameValue(qint64 tableId)
{
    QTableWidget *table = ui.tableWidget_Action;
    // Columns and headers are set before the query, so the table is laid out even when loading
    // fails; the row count is set only when rows come back.
    table->setColumnCount(3);
    table->setHorizontalHeaderLabels(
        {QStringLiteral("原始属性名"), QStringLiteral("设置属性名"), QStringLiteral("tableid")});
    table->setColumnWidth(0, 200);
    table->setColumnWidth(1, 200);
    // Column 1 gets FixedWidthDelegate at its default width of 200, matching the column width, and
    // column 2 keeps the table id out of sight.
    table->setItemDelegateForColumn(1, new FixedWidthDelegate(table));
    table->setColumnHidden(2, true);
    table->verticalHeader()->setVisible(false);
    table->setShowGrid(false);

    DbRows rows;
    try {
        MSSQL *ms = database();
        if (!ms)
            throw DbError(QStringLiteral("没有可用的数据库连接"));
        // Only rows with modi_able = 1 for this table id come back, in ordernum order; the single
        // %s takes tableId.
        rows = ms->ExecQuery_Auto(
            QStringLiteral("SELECT tb_VirtualFieldsName.old_name, tb_VirtualFieldsName.new_name, "
                           "tb_VirtualFieldsName.table_id FROM tb_VirtualFieldsName "
                           "WHERE (tb_VirtualFieldsName.table_id = %s) AND (tb_VirtualFieldsName.modi_able = 1) "
                           "ORDER BY tb_VirtualFieldsName.ordernum ASC"),
            {tableId});
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("获取当前的自定义属性字段时出错！"), dbErrorText(e));
        msgBox(QStringLiteral("警告"), QStringLiteral("获取当前的自定义属性字段时出错！"), QMessageBox::Ok,
               QMessageBox::Ok, QMessageBox::Information);
        return;
    }
    // No rows leaves the table empty and the tooltip font untouched.
    if (rows.isEmpty())
        return;

    // QToolTip::setFont is application-wide, so every tooltip shown afterwards uses 12-point text,
    // not only this dialog's tooltips.
    QFont tipFont = QToolTip::font();
    tipFont.setPointSize(12);
    QToolTip::setFont(tipFont);

    table->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const DbRow &row = rows.at(r);
        auto *oldItem = new QTableWidgetItem(row.value(0).toString());
        oldItem->setTextAlignment(Qt::AlignCenter);
        // Columns 0 and 2 are enabled but neither selectable nor editable, so only column 1 can
        // change.
        oldItem->setFlags(Qt::ItemIsEnabled);
        table->setItem(r, 0, oldItem);

        auto *newItem = new QTableWidgetItem(row.value(1).toString());
        newItem->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        table->setItem(r, 1, newItem);

        auto *idItem = new QTableWidgetItem(row.value(2).toString());
        idItem->setTextAlignment(Qt::AlignCenter);
        idItem->setFlags(Qt::ItemIsEnabled);
        table->setItem(r, 2, idItem);

        // Each caption cell keeps an open editor made by FixedWidthDelegate. The validator is
        // parented to that editor, so both are deleted together.
        table->openPersistentEditor(newItem);
        if (auto *editor = qobject_cast<QLineEdit *>(table->indexWidget(table->model()->index(r, 1))))
            editor->setValidator(createCaptionValidator(editor));
    }
}

// Hands every editor's complete text to its cell, as losing the focus does; an
// editor left empty keeps its cell's last complete caption.
void w_setini_column_virtualName_Dialog::commitEditors()
{
    QTableWidget *table = ui.tableWidget_Action;
    for (int r = 0; r < table->rowCount(); ++r) {
        auto *editor = qobject_cast<QLineEdit *>(table->indexWidget(table->model()->index(r, 1)));
        QTableWidgetItem *item = table->item(r, 1);
        // uf_ModifyInfo saves what the cells hold, so text that is not acceptable, such as an
        // empty caption, never reaches the database.
        if (editor && item && editor->hasAcceptableInput())
            item->setText(editor->text());
    }
}

bool w_setini_column_virtualName_Dialog::Save_virtualfieldsname(TransactionScope &tx, const QString &oldName,
                                                                const QString &newName)
{
    try {
        // The three %s markers take newName, the table id and oldName in that order. The row is
        // found by table id and old name, so the original caption is the key, and the result is
        // whatever tx.exec reports.
        return tx.exec(QStringLiteral("UPDATE tb_VirtualFieldsName SET new_name = %s "
                                      "WHERE (tb_VirtualFieldsName.table_id = %s) "
                                      "AND (tb_VirtualFieldsName.old_name = %s)"),
                       {newName, li_TableID, oldName});
    } catch (const std::exception &e) {
        // A thrown error is logged with the old name and turned into false, so the caller rolls
        // back just as for a failed update.
        guf_function::logErr(QStringLiteral("保存字段%1失败！").arg(oldName), dbErrorText(e));
        return false;
    }
}

bool w_setini_column_virtualName_Dialog::uf_ModifyInfo()
{
    MSSQL *ms = database();
    // m_held is cleared first, so a warning after an early return never reports a conflict left
    // over from an earlier save.
    m_held = false;
    TransactionScope tx(ms, TransactionScope::Notice::Dialog);
    // When no transaction could be opened, nothing is written and false is returned.
    if (!tx.isOpen())
        return false;

    // Moving focus to OK makes the editor that had focus hand its text to its cell as it loses
    // focus; commitEditors then covers every other editor.
    ui.pushButton_ok->setFocus();
    commitEditors();

    bool ok = true;
    QTableWidget *table = ui.tableWidget_Action;
    for (int r = 0; r < table->rowCount(); ++r) {
        const QTableWidgetItem *oldItem = table->item(r, 0);
        const QTableWidgetItem *newItem = table->item(r, 1);
        if (!oldItem || !newItem)
            continue;
        // The first failed row stops the loop, so later rows are not attempted and the whole set
        // is rolled back below.
        if (!Save_virtualfieldsname(tx, oldItem->text(), newItem->text())) {
            ok = false;
            break;
        }
    }
    if (ok) {
        // A commit that throws counts as a failure and falls through to the rollback.
        try {
            tx.commit();
        } catch (const std::exception &e) {
            guf_function::logErr(QStringLiteral("参数保存失败"), dbErrorText(e));
            ok = false;
        }
    }
    if (ok) {
        // After a successful commit, the main window reloads all captions through this
        // transaction's cursor before release; a mainParent that is not a w_MainContext skips the
        // reload.
        if (auto *ctx = dynamic_cast<w_MainContext *>(mainParent))
            ctx->context_getAll_virtualFieldsName(tx.cursor(), ms);
    } else {
        tx.rollback();
    }
    // This is read before release, so uf_OKClicked can word its warning for a row held by another
    // operation.
    m_held = tx.metLockConflict();
    // Once committed the captions stand: a failure to close is only logged.
    tx.release();
    return ok;
}

void w_setini_column_virtualName_Dialog::uf_OKClicked()
{
    try {
        // On failure the dialog stays open and modified is unchanged, so the user can correct
        // captions and retry; modified becomes true only after a successful save.
        if (!uf_ModifyInfo()) {
            warn(failureText(m_held, QStringLiteral("参数保存失败"), QStringLiteral("，请检查设置内容是否有错！")));
            return;
        }
        modified = true;
        accept();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("参数保存失败"), dbErrorText(e));
        warn(QStringLiteral("参数保存失败，请检查设置内容是否有错！"));
    } catch (...) {
        warn(QStringLiteral("参数保存失败，请检查设置内容是否有错！"));
    }
}

void w_setini_column_virtualName_Dialog::on_label_click()
{
    ui.label_close->setStyleSheet(kClosePressed);
}

void w_setini_column_virtualName_Dialog::on_label_released()
{
    ui.label_close->setStyleSheet(kCloseNormal);
    // close() leaves the dialog rejected, so modified stays false and nothing is saved.
    close();
}

bool w_setini_column_virtualName_Dialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui.label_close) {
        // Presses and releases on the label are consumed here. The release goes to the label that
        // took the press even when the mouse has moved off it, so letting go anywhere still closes
        // the dialog.
        if (event->type() == QEvent::MouseButtonPress) {
            on_label_click();
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            on_label_released();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void w_setini_column_virtualName_Dialog::mousePressEvent(QMouseEvent *event)
{
    // Left presses on the dialog's own surface start a system move, which replaces dragging by the
    // missing title bar; windowHandle is null until the window has been shown.
    if (event->button() == Qt::LeftButton && windowHandle())
        windowHandle()->startSystemMove();
    QDialog::mousePressEvent(event);
}
