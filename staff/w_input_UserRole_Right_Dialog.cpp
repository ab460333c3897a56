/*
 * Edits every right of one role: the administrator flag, one allow flag per action and per
 * collection location, and, through a per-row button, the sub-rights dialog. The constructor reads
 * the stored administrator flag, creates the role's missing action and location rows unless the
 * role is gone, fills both tables and records each loaded value in m_stored. uf_OKClicked calls
 * uf_ModifyInfo, which writes the administrator flag and then, when that box is clear, every
 * action and location flag in one TransactionScope. m_guard and m_held keep why a save failed so
 * the warning can name it.
 */
#include "staff/w_input_UserRole_Right_Dialog.h"

#include "commonpack/connecttype.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/keyfold.h"
#include "commonpack/lockconflict.h"
#include "commonpack/transaction.h"
#include "staff/staffdb.h"
#include "staff/w_input_UserRole_RightSub_Dialog.h"
#include "staff/w_staffpage.h"
#include "widgets/tablekeys.h"
#include "widgets/w_maincontext.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QHeaderView>
#include <QTableWidget>

using staffpage::warn;

namespace {

// Every load or creation failure is shown through this information box, after the same text has
// been logged.
void note(const QString &text)
{
    msgBox(QStringLiteral("警告"), text, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Information);
}

// The check box placed in a location row's "允许" cell.
QCheckBox *areaBox(QTableWidget *table, int row)
{
    // Returns null for a row with no widget in column 3; otherwise the cell is the box itself or a
    // container holding it, as uf_GetRightValue builds it.
    QWidget *cell = table->cellWidget(row, 3);
    if (!cell)
        return nullptr;
    if (auto *box = qobject_cast<QCheckBox *>(cell))
        return box;
    return cell->findChild<QCheckBox *>();
}

}  // namespace

w_input_UserRole_Right_Dialog::w_input_UserRole_Right_Dialog(qint64 roleId, QWidget *mainParent_, QWidget *Parent,
                                                             const QString &userRoleName, bool areaSuperAdmin)
    : w_FramelessDialog(Parent)
{
    ui.setupUi(this);
    // Without a parent the dialog keeps only its generated widgets: no ids, no data and no button
    // connections.
    if (!Parent)
        return;
    userRoleID = roleId;
    mainParent = mainParent_;
    Parent_Win = Parent;
    modified = false;
    if (w_MainContext *ctx = w_MainContext::of(mainParent)) {
        m_ms = ctx->mainMs();
        m_loginName = ctx->loginUserName;
    }

    // The flag as stored now, not as the opener's list showed it: a save must
    // not write back a value that another client has changed since.
    ui.checkBox_super->setChecked(areaSuperAdmin);
    try {
        // No row for the role sets m_roleGone, which stops missing rights from being created for
        // it; on an exception the areaSuperAdmin value passed in stays in the box.
        if (const std::optional<QVariant> stored = staffdb::roleAdmin(m_ms.get(), userRoleID))
            m_stored.show(ui.checkBox_super, *stored);
        else
            m_roleGone = true;
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("读取管理员身份失败"), dbErrorText(e));
    }

    setupFrame(ui.label_title, QStringLiteral("权限操作"));
    setupChrome(ui.label_close, {ui.frame_win_title, ui.label_title});
    if (!userRoleName.isEmpty())
        ui.label_title->setText(QStringLiteral("用户角色权限(") + visibleKeyText(userRoleName) + QStringLiteral(")"));

    // The action list is the longer one: it takes two thirds of the height.
    ui.verticalLayout_inner->setStretchFactor(ui.tableWidget_Action, 2);
    ui.verticalLayout_inner->setStretchFactor(ui.tableWidget_Area, 1);

    // Missing rows are created before the tables are read, so they show in this same load.
    if (!m_roleGone)
        uf_setuserroleright(userRoleID);
    uf_GetRightValue();
    // The box was set before its signal was connected, so this call gives both tables their
    // starting enabled state.
    uf_superStateChanged();
    // Captions whole in the current font; Tab runs through the tables' controls.
    for (QTableWidget *table : {ui.tableWidget_Action, ui.tableWidget_Area}) {
        widenColumnsToText(table);
        chainCellWidgets(table);
    }

    connect(ui.pushButton_ok, &QPushButton::clicked, this, &w_input_UserRole_Right_Dialog::uf_OKClicked);
    connect(ui.pushButton_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui.checkBox_super, &QCheckBox::stateChanged, this, &w_input_UserRole_Right_Dialog::uf_superStateChanged);
}

bool w_input_UserRole_Right_Dialog::uf_setuserroleright(qint64 roleId)
{
    MSSQL *ms = m_ms.get();
    // step counts what is missing and calls add only when the count is not zero; a failure in
    // either call is logged and shown, and step returns false. Its generic parameters take the
    // staffdb functions directly.
    const auto step = [&](auto missing, auto add, const QString &queryText, const QString &addText) {
        qint64 n = 0;
        try {
            n = missing(ms, roleId);
        } catch (const std::exception &e) {
            guf_function::logErr(queryText, dbErrorText(e));
            note(queryText);
            return false;
        }
        if (n == 0)
            return true;
        try {
            add(ms, roleId);
        } catch (const std::exception &e) {
            guf_function::logErr(addText, dbErrorText(e));
            note(addText);
            return false;
        }
        return true;
    };
    // Location rows are checked only after the action rows succeeded; the constructor does not
    // look at the result.
    if (!step(staffdb::missingActionRights, staffdb::addMissingActionRights,
              QStringLiteral("检测当前的用户角色权限表中有没有所有的功能权限时出错！"),
              QStringLiteral("添加用户角色权限表中没有的功能权限时出错！")))
        return false;
    return step(staffdb::missingAreaRights, staffdb::addMissingAreaRights,
                QStringLiteral("检测当前的用户角色权限表中有没有所有的馆藏地范围权限时出错！"),
                QStringLiteral("添加用户角色权限表中没有的馆藏地范围权限时出错！"));
}

bool w_input_UserRole_Right_Dialog::uf_GetRightValue()
{
    MSSQL *ms = m_ms.get();
    QTableWidget *actions = ui.tableWidget_Action;
    // Action columns: 0 and 1 hold the right and role ids, hidden; 2 the name; 3 the allow item; 4
    // a 管理 button when the row's fifth value is a true flag, else the text 无.
    staffpage::setUpPlainTable(actions, {QStringLiteral("rightid"), QStringLiteral("roleid"), QStringLiteral("项目名称"),
                                         QStringLiteral("允许"), QStringLiteral("子权限管理")});
    actions->setColumnHidden(0, true);
    actions->setColumnHidden(1, true);
    staffpage::setCheckColumn(actions, 3);
    actions->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Fixed);
    actions->setColumnWidth(3, 90);
    actions->horizontalHeader()->setSectionResizeMode(4, QHeaderView::Fixed);
    actions->setColumnWidth(4, 140);
    try {
        const DbRows rows = staffdb::actionRights(ms, userRoleID);
        actions->setRowCount(int(rows.size()));
        for (int r = 0; r < rows.size(); ++r) {
            const DbRow &row = rows.at(r);
            staffpage::setCell(actions, r, 0, row.value(0).toString());
            staffpage::setCell(actions, r, 1, row.value(1).toString());
            staffpage::setCell(actions, r, 2, row.value(2).toString());
            auto *allow = new QTableWidgetItem();
            allow->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            // The loaded value is recorded against this item; uf_ModifyInfo reads it back through
            // m_stored.flag.
            m_stored.show(allow, row.value(3));
            actions->setItem(r, 3, allow);
            if (staffpage::flagOf(row.value(4))) {
                auto *button = new QPushButton(QStringLiteral("管理"));
                button->setCursor(Qt::PointingHandCursor);
                // The button keeps its row index r; uf_subRightManage checks it against the row
                // count before use.
                connect(button, &QPushButton::clicked, this, [this, r] { uf_subRightManage(r); });
                actions->setCellWidget(r, 4, button);
            } else {
                staffpage::setCell(actions, r, 4, QStringLiteral("无"));
            }
        }
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("获取当前的用户角色权限表中所有的功能权限时出错！"), dbErrorText(e));
        note(QStringLiteral("获取当前的用户角色权限表中所有的功能权限时出错！"));
        return false;
    }

    QTableWidget *areas = ui.tableWidget_Area;
    staffpage::setUpPlainTable(areas, {QStringLiteral("areaid"), QStringLiteral("roleid"), QStringLiteral("馆藏地"),
                                       QStringLiteral("允许")});
    areas->setColumnHidden(0, true);
    areas->setColumnHidden(1, true);
    areas->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Fixed);
    areas->setColumnWidth(3, 90);
    try {
        const DbRows rows = staffdb::areaRights(ms, userRoleID);
        areas->setRowCount(int(rows.size()));
        for (int r = 0; r < rows.size(); ++r) {
            const DbRow &row = rows.at(r);
            staffpage::setCell(areas, r, 0, row.value(0).toString());
            staffpage::setCell(areas, r, 1, row.value(1).toString());
            staffpage::setCell(areas, r, 2, row.value(2).toString());
            // The box sits in a centred, margin-free container, which is why areaBox searches the
            // cell's children.
            auto *cell = new QWidget;
            auto *layout = new QHBoxLayout(cell);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setAlignment(Qt::AlignCenter);
            auto *box = new QCheckBox;
            m_stored.show(box, row.value(3));
            layout->addWidget(box);
            areas->setCellWidget(r, 3, cell);
        }
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("获取当前的用户角色权限表中所有的范围权限时出错！"), dbErrorText(e));
        note(QStringLiteral("获取当前的用户角色权限表中所有的范围权限时出错！"));
        return false;
    }
    return true;
}

void w_input_UserRole_Right_Dialog::uf_superStateChanged()
{
    // A checked administrator box greys out both tables, and uf_ModifyInfo then writes only the
    // flag, leaving the rows as stored.
    const bool enabled = !ui.checkBox_super->isChecked();
    ui.tableWidget_Action->setEnabled(enabled);
    ui.tableWidget_Area->setEnabled(enabled);
}

void w_input_UserRole_Right_Dialog::uf_subRightManage(int rownum)
{
    try {
        QTableWidget *actions = ui.tableWidget_Action;
        if (rownum < 0 || rownum >= actions->rowCount() || !actions->item(rownum, 0))
            return;
        // The role id comes from the row's hidden column, not from userRoleID.
        const qint64 rightId = actions->item(rownum, 0)->text().toLongLong();
        const qint64 roleId = actions->item(rownum, 1)->text().toLongLong();
        const QString name = actions->item(rownum, 2) ? actions->item(rownum, 2)->text() : QString();
        // Passing this as parent lets the sub-dialog finish its setup; it runs modally and saves
        // in its own transaction, apart from this dialog's save.
        w_input_UserRole_RightSub_Dialog dlg(roleId, rightId, mainParent, this, name);
        dlg.exec();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("子权限设置失败"), dbErrorText(e));
    } catch (...) {
        guf_function::logErr(QStringLiteral("子权限设置失败"));
    }
}

bool w_input_UserRole_Right_Dialog::Save_UserRoleAreaRight_isSuper(TransactionScope &tx, qint64 roleId,
                                                                   const QVariant &isSuper)
{
    try {
        // The login name goes with the write; the AdminGuard result stays in m_guard for
        // uf_OKClicked, and only Allowed counts as success.
        m_guard = staffdb::saveRoleAdmin(tx, m_loginName, roleId, isSuper);
        if (m_guard == staffdb::AdminGuard::Missing) {
            // The role was deleted by another client meanwhile.
            guf_function::logErr(QStringLiteral("保存管理员身份失败"), QStringLiteral("记录没找到"));
        }
        return m_guard == staffdb::AdminGuard::Allowed;
    } catch (const std::exception &e) {
        // An exception leaves m_guard as it was, Allowed after uf_ModifyInfo's reset, so the
        // generic failure text is shown.
        guf_function::logErr(QStringLiteral("保存管理员身份失败"), dbErrorText(e));
        return false;
    }
}

bool w_input_UserRole_Right_Dialog::Save_UserRoleActionRight(TransactionScope &tx, qint64 rightId, qint64 roleId,
                                                             const QVariant &allow)
{
    try {
        // Any exception is logged with the right id and turned into false, which ends
        // uf_ModifyInfo's loop.
        staffdb::saveActionRight(tx, rightId, roleId, allow);
        return true;
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("保存功能权限%1失败").arg(rightId), dbErrorText(e));
        return false;
    }
}

bool w_input_UserRole_Right_Dialog::Save_UserRoleAreaRight(TransactionScope &tx, const QString &areaId,
                                                           qint64 roleId, const QVariant &allow)
{
    try {
        staffdb::saveAreaRight(tx, areaId, roleId, allow);
        return true;
    } catch (const std::exception &e) {
        // The location id is text here, unlike the numeric action and role ids.
        guf_function::logErr(QStringLiteral("保存馆藏地权限%1失败").arg(areaId), dbErrorText(e));
        return false;
    }
}

bool w_input_UserRole_Right_Dialog::uf_ModifyInfo()
{
    // Both are reset on each save so that an earlier press's refusal or lock conflict is not
    // reported again.
    m_guard = staffdb::AdminGuard::Allowed;
    m_held = false;
    TransactionScope tx(m_ms.get(), TransactionScope::Notice::Dialog);
    if (!tx.isOpen())
        return false;
    ui.pushButton_ok->setFocus();

    const bool super = ui.checkBox_super->isChecked();
    bool ok = Save_UserRoleAreaRight_isSuper(tx, userRoleID, m_stored.flag(ui.checkBox_super));
    // With the administrator box checked, no action or location row is written; each loop stops at
    // the first failed row and skips rows missing an item.
    if (ok && !super) {
        QTableWidget *actions = ui.tableWidget_Action;
        for (int r = 0; ok && r < actions->rowCount(); ++r) {
            const QTableWidgetItem *code = actions->item(r, 0);
            const QTableWidgetItem *role = actions->item(r, 1);
            const QTableWidgetItem *allow = actions->item(r, 3);
            if (!code || !role || !allow)
                continue;
            ok = Save_UserRoleActionRight(tx, code->text().toLongLong(), role->text().toLongLong(),
                                          m_stored.flag(allow));
        }
        QTableWidget *areas = ui.tableWidget_Area;
        for (int r = 0; ok && r < areas->rowCount(); ++r) {
            const QTableWidgetItem *area = areas->item(r, 0);
            const QTableWidgetItem *role = areas->item(r, 1);
            const QCheckBox *box = areaBox(areas, r);
            if (!area || !role || !box)
                continue;
            ok = Save_UserRoleAreaRight(tx, area->text(), role->text().toLongLong(), m_stored.flag(box));
        }
    }
    // staffdb::finishRightsSave receives the combined result and its return is the save's; m_held
    // is then read from the transaction.
    const bool saved = staffdb::finishRightsSave(tx, ok);
    m_held = tx.metLockConflict();
    return saved;
}

bool w_input_UserRole_Right_Dialog::uf_OKClicked()
{
    try {
        if (!uf_ModifyInfo()) {
            // A refused administrator write is worded by adminGuardText, any other failure by
            // failureText, which is told whether a lock conflict was met.
            if (m_guard != staffdb::AdminGuard::Allowed)
                warn(staffpage::adminGuardText(m_guard, staffpage::AdminWrite::RoleFlag));
            else
                warn(failureText(m_held, QStringLiteral("参数保存失败"), QStringLiteral("，请检查设置内容是否有错！")));
            return false;
        }
        modified = true;
        accept();
        return true;
    } catch (const std::exception &e) {
        // An exception from the save skips both texts and ends in the generic warning below.
        guf_function::logErr(QStringLiteral("参数保存失败"), dbErrorText(e));
    } catch (...) {
        guf_function::logErr(QStringLiteral("参数保存失败"));
    }
    warn(QStringLiteral("参数保存失败，请检查设置内容是否有错！"));
    return false;
}
