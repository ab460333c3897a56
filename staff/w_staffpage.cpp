/*
 * Holds the shared helpers of the staff pages and dialogs. The table helpers set up read-only
 * tables with single whole-row selection and fill them cell by cell, showing the flag column as 是
 * or 否 through flagOf. A private delegate paints the rights tables' check column as a centred
 * image and toggles it itself, because the normal check indicator is stripped from what gets
 * painted. The message and save helpers give the input dialogs their OK sequence: guardOk wraps
 * the whole slot, nameIsFree runs the name test, and finishSave decides whether the dialog closes
 * or clears after a save.
 */
#include "staff/w_staffpage.h"

#include "commonpack/connecttype.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/keyfold.h"
#include "widgets/w_PageListBase.h"

#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableWidget>

namespace {

// Draws a check item's box centred in its cell with the system's own images.
class CenteredCheckDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        // The standard indicator and the text are removed, so the style paints only the background
        // and selection, and the box image is drawn on top.
        opt.features &= ~QStyleOptionViewItem::HasCheckIndicator;
        opt.text.clear();
        const QWidget *w = option.widget;
        QStyle *style = w ? w->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
        const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        const QPixmap box(on ? QStringLiteral(":/respic/icons/checked.png")
                             : QStringLiteral(":/respic/icons/unchecked.png"));
        // The rectangle takes the image's size and is centred on the cell: a 16×16 image in a
        // 100×30 cell at (0,0) has centre (49,14) and lands at (42,7).
        QRect r(QPoint(0, 0), box.size());
        r.moveCenter(option.rect.center());
        painter->save();
        // A disabled cell's box is drawn at 40% opacity; save and restore keep that opacity out of
        // later painting.
        if (!(option.state & QStyle::State_Enabled))
            painter->setOpacity(0.4);
        painter->drawPixmap(r, box);
        painter->restore();
    }

    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override
    {
        const Qt::ItemFlags flags = model->flags(index);
        // A cell that is not both checkable and enabled gets the default handling.
        if (!(flags & Qt::ItemIsUserCheckable) || !(flags & Qt::ItemIsEnabled))
            return false;
        bool toggle = false;
        // A toggle needs a left-button release inside the cell. A double click is consumed without
        // toggling, and Space toggles from the keyboard.
        if (event->type() == QEvent::MouseButtonRelease)
            toggle = static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton &&
                     option.rect.contains(static_cast<QMouseEvent *>(event)->position().toPoint());
        else if (event->type() == QEvent::MouseButtonDblClick)
            return true;
        else if (event->type() == QEvent::KeyPress)
            toggle = static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space;
        if (!toggle)
            return false;
        const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        // Partially checked counts as off, so it becomes Checked; the return value is setData's
        // success.
        return model->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    }
};

}  // namespace

namespace staffpage {

void setUpPlainTable(QTableWidget *table, const QStringList &headers)
{
    table->setColumnCount(int(headers.size()));
    table->setHorizontalHeaderLabels(headers);
    table->verticalHeader()->setVisible(false);
    table->setShowGrid(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Stretch gives every column an equal share of the width, and the user cannot resize the
    // columns.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
}

void setUpTable(w_PageListBase *pager, const QStringList &headers)
{
    setUpPlainTable(pager->ui.tableWidget, headers);
    pager->ui.pushButton_selectAll->hide();
    pager->ui.pushButton_inverse->hide();
}

void setCheckColumn(QTableWidget *table, int column)
{
    // The table is the delegate's parent, so the delegate is freed along with the table.
    table->setItemDelegateForColumn(column, new CenteredCheckDelegate(table));
}

void setCell(QTableWidget *table, int row, int column, const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    // Without ItemIsEditable a cell cannot be edited, whatever the edit triggers say.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    table->setItem(row, column, item);
}

void fillRows(QTableWidget *table, const DbRows &rows, int flagColumn)
{
    // Dropping to zero rows first removes every old item, so no cell from a previous fill
    // survives.
    table->setRowCount(0);
    table->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const DbRow &row = rows.at(r);
        for (int c = 0; c < table->columnCount(); ++c)
            setCell(table, r, c, c == flagColumn ? yesNo(row.value(c)) : row.value(c).toString());
    }
}

bool flagOf(const QVariant &flag)
{
    // NULL and 0 are clear and any other number, such as 1 or -1, is set; a text that does not
    // convert gives 0 and so counts as clear.
    return !flag.isNull() && flag.toLongLong() != 0;
}

QString yesNo(const QVariant &flag)
{
    return flagOf(flag) ? QStringLiteral("是") : QStringLiteral("否");
}


void warn(const QString &text)
{
    msgBox(QStringLiteral("警告"), text, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Warning);
}

void fail(const QString &text)
{
    msgBox(QStringLiteral("错误"), text, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Critical);
}

void info(const QString &text)
{
    msgBox(QStringLiteral("提示"), text, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Information);
}

QString adminGuardText(staffdb::AdminGuard outcome, AdminWrite write)
{
    // Allowed has no warning, hence the empty text; the final return covers any value outside the
    // listed cases.
    switch (outcome) {
    case staffdb::AdminGuard::Allowed:
        return QString();
    case staffdb::AdminGuard::Missing:
        return QStringLiteral("记录没找到，请重试！");
    case staffdb::AdminGuard::AdminAccount:
        // Deleting an administrator account has its own wording; adding and modifying share the
        // modify wording.
        return write == AdminWrite::DeleteAccount ? QStringLiteral("只有系统管理员才能删除管理员账户！")
                                                  : QStringLiteral("只有系统管理员才能修改管理员账户！");
    case staffdb::AdminGuard::AdminRole:
        // RoleFlag speaks of the administrator identity, and every other write speaks of the
        // administrator role.
        return write == AdminWrite::RoleFlag ? QStringLiteral("只有系统管理员才能设置管理员身份！")
                                             : QStringLiteral("只有系统管理员才能设置管理员角色！");
    case staffdb::AdminGuard::LastAdministrator:
        switch (write) {
        case AdminWrite::DeleteAccount:
            return QStringLiteral("系统至少要保留一个启用的管理员账户，不能删除该账户！");
        case AdminWrite::RoleFlag:
            return QStringLiteral("系统至少要保留一个启用的管理员账户，不能取消该角色的管理员身份！");
        // Adding and modifying an account share the wording about disabling it or removing its
        // administrator role.
        default:
            return QStringLiteral("系统至少要保留一个启用的管理员账户，不能停用该账户或取消其管理员角色！");
        }
    }
    return QString();
}

bool nameIsFree(const std::function<KeyTest()> &test, const QString &name, const QString &noun,
                const QString &failedText, QLineEdit *field)
{
    KeyTest verdict = KeyTest::Free;
    try {
        verdict = test();
    } catch (const std::exception &e) {
        const QString text = failedText.arg(dbErrorText(e));
        guf_function::logErr(text);
        warn(text);
        return false;
    }
    if (verdict == KeyTest::Free)
        return true;
    // Every verdict other than Free and Duplicated gets the "already in use" wording.
    if (verdict == KeyTest::Duplicated)
        warn(QStringLiteral("检测到当前的") + noun + visibleKeyText(name) + QStringLiteral("在系统中有重复，建议更换其他") + noun
             + QStringLiteral("！"));
    else
        warn(QStringLiteral("检测到当前所输入的") + noun + visibleKeyText(name) + QStringLiteral("已被使用，请更换其他") + noun
             + QStringLiteral("！"));
    field->setFocus();
    return false;
}

bool finishSave(QDialog *dialog, int openType, bool closeAfterInsert, const std::function<bool()> &insert,
                const std::function<bool()> &modify, const std::function<void()> &clear)
{
    if (openType == 2) {
        // A successful modify closes the dialog, whatever closeAfterInsert says.
        if (!modify())
            return false;
        dialog->accept();
        return true;
    }
    // A failed insert leaves the fields as they are, so the user can correct them and retry.
    if (!insert())
        return false;
    if (closeAfterInsert)
        dialog->accept();
    else
        clear();
    return true;
}

void guardOk(const QString &logText, const QString &failedText, const std::function<void()> &ok)
{
    try {
        // Only a standard error carries text to log; any other exception ends in the same warning
        // without a log entry.
        ok();
    } catch (const std::exception &e) {
        guf_function::logErr(logText, dbErrorText(e));
        warn(failedText);
    } catch (...) {
        warn(failedText);
    }
}

}  // namespace staffpage
