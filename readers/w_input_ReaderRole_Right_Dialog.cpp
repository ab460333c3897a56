/*
 * Edits the rights of one reader role in two tables: action rights, one parameter value per row,
 * and location rights, an allow box and a loan-count limit per row. The constructor first has
 * ReaderRoleStore::ensureRightRows add any missing right rows, then uf_GetRightValue fills both
 * tables, and every editor, box and combo records its loaded value in m_stored. On OK,
 * uf_ModifyInfo collects only the values m_stored reports as changed, checks each with
 * ReaderRoleStore::readValue or readLimit, and passes them, with the unlimited flag when it
 * changed, to ReaderRoleStore::saveRights in one call. Ticking the unlimited box disables the
 * location table and keeps its rows out of the save.
 */
#include "readers/w_input_ReaderRole_Right_Dialog.h"

#include "commonpack/connecttype.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/columnlengths.h"
#include "commonpack/keyfold.h"
#include "commonpack/lockconflict.h"
#include "readers/readerrolestore.h"
#include "widgets/entryfield.h"
#include "widgets/tablekeys.h"
#include "widgets/w_maincontext.h"
#include "widgets/w_setini_column_virtualName_Dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QToolTip>

namespace {

// Tooltip for the caption and unit cells of the code 1080 row, explaining the custom value A:
// 99999 or more lifts the limit, 0 caps loans at the balance, and a negative A holds back its
// size, e.g. -100 on a balance of 300 caps loans at 200.
const QString kLoanValueTip = QStringLiteral(
    "<div style='background-color: yellow; color: red; padding: 5px; border: 1px solid black; max-width: 500px; "
    "max-height: 500px;'>"
    "假设自定义设置值为A：<br>"
    "A &gt;= 99999：表示外借合计金额不限制；<br>"
    "A = 0：表示外借合计金额不大于读者充值余额；<br>"
    "A &lt; 0：表示外借合计金额不大于扣除A后的读者充值余额。<br>"
    "（A &lt; 0举例：假如设置限制是-100，即A = -100，读者充值余额是300，因为300-100=200，所以合计借出图书总价格不能多于200，"
    "对于图书馆来说也就是保留100.00质押金不能动）</div>");

// The action table edits column 3; the location table keeps its allow box in column 3 and its
// limit in column 4, and both tables hide their ids in columns 0 and 1.
constexpr int kValueColumn = 3;
constexpr int kAllowColumn = 3;
constexpr int kLimitColumn = 4;
const QString kNullLimit = QStringLiteral("6");

void inform(const QString &text)
{
    msgBox(QStringLiteral("警告"), text, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Information);
}

void warn(const QString &text)
{
    msgBox(QStringLiteral("警告"), text, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Warning);
}

// Only ItemIsEnabled is set, so the cell is neither selectable nor editable and ids, captions and
// units cannot be typed over.
QTableWidgetItem *fixedItem(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    item->setFlags(Qt::ItemIsEnabled);
    return item;
}

QString textOf(const QVariant &v)
{
    return v.isNull() ? QString() : v.toString();
}


// Persistent editors are found as index widgets; null when the cell has no editor or its editor is
// not a QLineEdit.
QLineEdit *editorAt(QTableWidget *table, int row, int column)
{
    return qobject_cast<QLineEdit *>(table->indexWidget(table->model()->index(row, column)));
}

// widths start at column 2 because columns 0 and 1 are hidden, so the list needs headers.size() -
// 2 entries, three for both tables here.
void setUpTable(QTableWidget *table, const QStringList &headers, const QList<int> &widths, int editorColumn)
{
    table->setColumnCount(int(headers.size()));
    table->setHorizontalHeaderLabels(headers);
    for (int c = 2; c < headers.size(); ++c)
        table->setColumnWidth(c, widths.at(c - 2));
    table->setItemDelegateForColumn(editorColumn, new FixedWidthDelegate(table, 100));
    table->setColumnHidden(0, true);
    table->setColumnHidden(1, true);
    table->verticalHeader()->setVisible(false);
    table->setShowGrid(false);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectItems);
}

// QToolTip's font is application-wide, so this enlarges every tooltip, not only those in this
// dialog.
void largerToolTips()
{
    QFont tipFont = QToolTip::font();
    tipFont.setPointSize(12);
    QToolTip::setFont(tipFont);
}

}  // namespace

w_input_ReaderRole_Right_Dialog::w_input_ReaderRole_Right_Dialog(qint64 roleId_, QWidget *mainParent, QWidget *Parent,
                                                                 const QString &roleName, bool unlimited)
    : w_FramelessDialog(Parent)
{
    ui.setupUi(this);
    if (!Parent)
        return;
    modified = false;
    roleId = roleId_;
    Parent_Win = Parent;
    // The connection comes from mainParent when it is the context itself, else from the context
    // found from Parent; with neither, main_ms stays empty and loading reports the missing
    // connection.
    w_MainContext *ctx = dynamic_cast<w_MainContext *>(mainParent);
    if (!ctx)
        ctx = w_MainContext::of(Parent);
    if (ctx)
        main_ms = ctx->mainMs();

    // Recording the flag as loaded lets OK write it only when the clerk toggles it.
    m_stored.show(ui.checkBox_super, unlimited);
    setupFrame(ui.label_title, QStringLiteral("权限操作"));
    setupChrome(ui.label_close, {ui.frame_win_title, ui.label_title});
    if (!roleName.isEmpty())
        ui.label_title->setText(QStringLiteral("读者角色权限(") + visibleKeyText(roleName) + u')');

    try {
        // Missing right rows are added before the tables read them, and the location table's
        // enable state is applied only after it is filled; a false result from the first step is
        // not acted on, its failures having been shown.
        uf_setreaderroleright(roleId);
        uf_GetRightValue();
        uf_superStateChanged(ui.checkBox_super->checkState());
        // Captions whole in the current font; Tab runs through the editors.
        for (QTableWidget *table : {ui.tableWidget_Action, ui.tableWidget_Area}) {
            widenColumnsToText(table);
            chainCellWidgets(table);
        }
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("读者角色权限加载失败"), e);
    }

    connect(ui.pushButton_ok, &QPushButton::clicked, this, &w_input_ReaderRole_Right_Dialog::uf_OKClicked);
    connect(ui.pushButton_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui.checkBox_super, &QCheckBox::stateChanged, this, &w_input_ReaderRole_Right_Dialog::uf_superStateChanged);
    // Tracks focus application-wide for the dialog's life; with this as context the connection
    // ends when the dialog is destroyed.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { followFocus(now); });
}

// Return in a cell editor confirms that cell only: while the keyboard focus is
// in one of the tables OK is not the default button. A button that takes the
// focus makes itself the default, as in any dialog.
void w_input_ReaderRole_Right_Dialog::followFocus(QWidget *now)
{
    if (!now || now->window() != this || qobject_cast<QPushButton *>(now))
        return;
    // Counts both a table and anything inside it, such as a cell editor or the loan-value combo.
    const bool inTable = ui.tableWidget_Action->isAncestorOf(now) || ui.tableWidget_Action == now
                         || ui.tableWidget_Area->isAncestorOf(now) || ui.tableWidget_Area == now;
    ui.pushButton_ok->setDefault(!inTable);
}

bool w_input_ReaderRole_Right_Dialog::uf_setreaderroleright(qint64 id)
{
    if (!main_ms) {
        inform(QStringLiteral("检测当前的读者角色权限表中有没有所有的功能权限时出错！"));
        return false;
    }
    // Every failure is its own message, and true comes back only when there were none.
    const QStringList failures = ReaderRoleStore::ensureRightRows(main_ms.get(), id);
    for (const QString &f : failures)
        inform(f);
    return failures.isEmpty();
}

void w_input_ReaderRole_Right_Dialog::uf_GetRightValue()
{
    QTableWidget *action = ui.tableWidget_Action;
    setUpTable(action,
               {QStringLiteral("rightid"), QStringLiteral("roleid"), QStringLiteral("项目名称"), QStringLiteral("内容"),
                QStringLiteral("单位")},
               {200, 100, 40}, kValueColumn);
    DbRows rows;
    try {
        // A missing connection is reported once and returns before either table is filled, so the
        // location query below always has a connection.
        if (!main_ms)
            throw DbError(QStringLiteral("没有可用的数据库连接"));
        rows = ReaderRoleStore::actionRights(main_ms.get(), roleId);
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("获取读者角色功能权限出错"), dbErrorText(e));
        inform(QStringLiteral("获取当前的读者角色权限表中所有的功能权限时出错！"));
        return;
    }
    if (!rows.isEmpty()) {
        action->setRowCount(int(rows.size()));
        largerToolTips();
        for (int r = 0; r < rows.size(); ++r) {
            const DbRow &row = rows.at(r);
            const qint64 code = row.value(0).toLongLong();
            // Table columns match row value indexes; column 3, the value, is built separately
            // below.
            for (int c : {0, 1, 2, 4}) {
                QTableWidgetItem *item = fixedItem(textOf(row.value(c == 4 ? 4 : c)));
                if (code == 1080 && (c == 2 || c == 4))
                    item->setToolTip(kLoanValueTip);
                action->setItem(r, c, item);
            }
            // The value cell keeps an item as well as its editor; for code 1080 loanValueChanged
            // mirrors the combo text into it.
            auto *value = new QTableWidgetItem(textOf(row.value(3)));
            value->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            action->setItem(r, kValueColumn, value);
            action->openPersistentEditor(value);
            // Every keystroke stays in the editor; OK reads a changed value
            // against the parameter's rule and names what it refuses.
            if (code == 1080) {
                setupLoanValueCombo(r, row.value(3));
            } else if (QLineEdit *editor = editorAt(action, r, kValueColumn)) {
                // limitEntry bounds the editor by the valueset column; show records the loaded
                // value so an untouched editor is skipped on save.
                limitEntry(editor, Columns::tb_ReaderRoleActionRight::valueset, main_ms.get());
                m_stored.show(editor, row.value(3));
            }
        }
    }

    QTableWidget *area = ui.tableWidget_Area;
    setUpTable(area,
               {QStringLiteral("areaid"), QStringLiteral("roleid"), QStringLiteral("馆藏地"), QStringLiteral("允许"),
                QStringLiteral("可外借册数限制")},
               {200, 30, 100}, kLimitColumn);
    try {
        // A failure here leaves the location table with headers and no rows.
        rows = ReaderRoleStore::areaRights(main_ms.get(), roleId);
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("获取读者角色范围权限出错"), dbErrorText(e));
        inform(QStringLiteral("获取当前的读者角色权限表中所有的范围权限时出错！"));
        return;
    }
    if (rows.isEmpty())
        return;
    area->setRowCount(int(rows.size()));
    largerToolTips();
    for (int r = 0; r < rows.size(); ++r) {
        const DbRow &row = rows.at(r);
        for (int c : {0, 1, 2})
            area->setItem(r, c, fixedItem(textOf(row.value(c))));
        // The allow cell holds an inert item under its checkbox widget.
        auto *allowItem = fixedItem(QString());
        area->setItem(r, kAllowColumn, allowItem);
        auto *box = new QCheckBox;
        m_stored.show(box, row.value(3));
        area->setCellWidget(r, kAllowColumn, box);
        // A NULL limit counts as 6 and shows so; left alone it stays NULL.
        auto *limit = new QTableWidgetItem(row.value(4).isNull() ? kNullLimit : row.value(4).toString());
        limit->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        area->setItem(r, kLimitColumn, limit);
        area->openPersistentEditor(limit);
        if (QLineEdit *editor = editorAt(area, r, kLimitColumn)) {
            limitEntry(editor, -1, main_ms.get());
            m_stored.show(editor, row.value(4), kNullLimit);
        }
    }
}

void w_input_ReaderRole_Right_Dialog::setupLoanValueCombo(int row, const QVariant &stored)
{
    QTableWidget *action = ui.tableWidget_Action;
    // The line editor is closed and an editable combo takes the cell as a cell widget; the item
    // stays as the place loanValueChanged writes the combo text.
    action->closePersistentEditor(action->item(row, kValueColumn));
    auto *combo = new QComboBox;
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->addItems({QStringLiteral("充值余额"), QStringLiteral("无限制"), QStringLiteral("自定义")});
    m_stored.show(combo, stored);
    limitEntry(combo, Columns::tb_ReaderRoleActionRight::valueset, main_ms.get());
    action->setCellWidget(row, kValueColumn, combo);
    m_loanValueCombo = combo;
    // chosen false shows the stored value as it is and sets editability from it.
    loanValueChanged(row, false);
    connect(combo, &QComboBox::currentTextChanged, this, [this, row](const QString &) {
        try {
            loanValueChanged(row, true);
        } catch (const std::exception &e) {
            guf_function::logErr(QStringLiteral("外借图书价格合计金额限制设置失败"), e);
        }
    });
}

void w_input_ReaderRole_Right_Dialog::loanValueChanged(int row, bool chosen)
{
    QComboBox *combo = m_loanValueCombo;
    if (!combo)
        return;
    // setCurrentIndex and setEditable can emit currentTextChanged again; the flag keeps that
    // nested call from redoing this block, while the cell text below is still mirrored.
    if (!m_inLoanValueChange) {
        m_inLoanValueChange = true;
        const QString text = combo->currentText();
        // A fixed choice is selected and the combo made non-editable; a stored 无限制 ends here,
        // while a stored number such as 150.00 falls to the last branch and stays editable with
        // its text.
        if (text == QStringLiteral("充值余额") || text == QStringLiteral("无限制")) {
            combo->setCurrentIndex(combo->findText(text));
            combo->setEditable(false);
        } else if (text == QStringLiteral("自定义") && chosen) {
            combo->setEditable(true);
            // Turning editing off removes QComboBox's line edit, so the entry limit is applied
            // again whenever editing is turned back on.
            limitEntry(combo, Columns::tb_ReaderRoleActionRight::valueset, main_ms.get());
            // A fresh 自定义 choice starts at 300.00, selected so typing replaces it.
            combo->setEditText(QStringLiteral("300.00"));
            combo->lineEdit()->selectAll();
        } else if (!combo->isEditable()) {
            combo->setEditable(true);
            limitEntry(combo, Columns::tb_ReaderRoleActionRight::valueset, main_ms.get());
        }
        m_inLoanValueChange = false;
    }
    if (QTableWidgetItem *cell = ui.tableWidget_Action->item(row, kValueColumn))
        cell->setText(combo->currentText());
}

void w_input_ReaderRole_Right_Dialog::uf_superStateChanged(int state)
{
    // Only Qt::Unchecked enables the location table; a checked or partly checked box disables it.
    ui.tableWidget_Area->setEnabled(state == Qt::Unchecked);
}

void w_input_ReaderRole_Right_Dialog::backTo(QTableWidget *table, int row, int column)
{
    // The cell widget is tried first, then the cell's line editor; a cell with neither is left
    // alone.
    QWidget *w = table->cellWidget(row, column);
    if (!w)
        w = editorAt(table, row, column);
    if (!w)
        return;
    table->scrollTo(table->model()->index(row, column));
    w->setFocus();
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        edit->selectAll();
}

// Writes only what the clerk changed: each changed value or limit is read
// once against its rule, and the first refusal names it; everything left
// alone stays as stored, NULL included.
bool w_input_ReaderRole_Right_Dialog::uf_ModifyInfo()
{
    m_refused = false;
    m_held = false;
    // Focus moves to OK, out of any cell editor, before anything is read.
    ui.pushButton_ok->setFocus();
    // refuse shows the reason, puts focus back on the offending cell and sets m_refused so
    // uf_OKClicked adds no second message.
    const auto refuse = [this](const QString &refusal, QTableWidget *table, int row, int column) {
        m_refused = true;
        inform(refusal);
        backTo(table, row, column);
        return false;
    };

    QList<ReaderRoleStore::ActionValue> actions;
    QTableWidget *action = ui.tableWidget_Action;
    for (int r = 0; r < action->rowCount(); ++r) {
        const QTableWidgetItem *code = action->item(r, 0);
        const QTableWidgetItem *role = action->item(r, 1);
        const QTableWidgetItem *caption = action->item(r, 2);
        const QTableWidgetItem *unit = action->item(r, 4);
        const QWidget *field = action->cellWidget(r, kValueColumn);
        // Rows lacking their id items or value widget, and values the clerk left alone, are not
        // written.
        if (!code || !role || !field || !m_stored.changed(field))
            continue;
        // readValue checks the text against its code's rule; the caption, or the code when it is
        // missing, and the unit name the value in a refusal, and the first refusal ends the save
        // before anything is written.
        const ReaderRoleStore::Checked v =
            ReaderRoleStore::readValue(code->text().toLongLong(), caption ? caption->text() : code->text(),
                                       unit ? unit->text() : QString(), m_stored.value(field).toString());
        if (!v.refusal.isEmpty())
            return refuse(v.refusal, action, r, kValueColumn);
        actions.append({code->text().toLongLong(), role->text().toLongLong(), v.value});
    }
    QList<ReaderRoleStore::AreaValue> areas;
    QTableWidget *area = ui.tableWidget_Area;
    // With the unlimited box ticked the location rows are not saved: their limits are not read.
    for (int r = 0; !ui.checkBox_super->isChecked() && r < area->rowCount(); ++r) {
        const QTableWidgetItem *place = area->item(r, 0);
        const QTableWidgetItem *role = area->item(r, 1);
        const QTableWidgetItem *name = area->item(r, 2);
        const auto *box = qobject_cast<const QCheckBox *>(area->cellWidget(r, kAllowColumn));
        const QWidget *limitField = area->cellWidget(r, kLimitColumn);
        if (!place || !role || !box || !limitField)
            continue;
        // A row is written when its limit or its allow box changed; with only the box changed the
        // limit goes out as loaded, NULL included, and with neither the row is skipped.
        QVariant limit = m_stored.value(limitField);
        if (m_stored.changed(limitField)) {
            const ReaderRoleStore::Checked c =
                ReaderRoleStore::readLimit(name ? name->text() : place->text(), limit.toString());
            if (!c.refusal.isEmpty())
                return refuse(c.refusal, area, r, kLimitColumn);
            limit = c.value;
        } else if (!m_stored.changed(box)) {
            continue;
        }
        areas.append({place->text(), role->text().toLongLong(), m_stored.flag(box), limit});
    }
    // No connection: false with m_refused still false, so OK reports a save failure.
    if (!main_ms)
        return false;
    // An untouched unlimited box passes nullopt, leaving the stored flag as it is.
    const std::optional<bool> unlimited =
        m_stored.changed(ui.checkBox_super) ? std::optional<bool>(ui.checkBox_super->isChecked()) : std::nullopt;
    // saveRights sets m_held when it met a row held by another operation, which selects the
    // failure text.
    return ReaderRoleStore::saveRights(main_ms.get(), roleId, actions, unlimited, areas, &m_held);
}

bool w_input_ReaderRole_Right_Dialog::uf_OKClicked()
{
    try {
        if (!uf_ModifyInfo()) {
            // A refused value has told its reason; anything else is the save's failure.
            if (!m_refused)
                warn(failureText(m_held, QStringLiteral("参数保存失败"), QStringLiteral("，请检查设置内容是否有错！")));
            return false;
        }
        modified = true;
        accept();
        return true;
    } catch (const std::exception &e) {
        // A std::exception is logged first; any exception ends with the same generic warning and
        // false.
        guf_function::logErr(QStringLiteral("参数保存失败"), dbErrorText(e));
    } catch (...) {
    }
    warn(QStringLiteral("参数保存失败，请检查设置内容是否有错！"));
    return false;
}
