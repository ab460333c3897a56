/*
 * Shows and saves the sub-right flags of one action for one role. The constructor first passes
 * every catalogue entry of userRightID to staffdb::addSubRight, allowed, then uf_GetRightValue
 * loads the role's rows into the table and records each loaded flag in m_stored. On 确认,
 * uf_OKClicked runs uf_ModifyInfo, which writes one flag per row inside a single TransactionScope
 * and leaves m_held set when a lock conflict was met. modified becomes true only after a save that
 * succeeded.
 */
#include "staff/w_input_UserRole_RightSub_Dialog.h"

#include "commonpack/connecttype.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/lockconflict.h"
#include "commonpack/transaction.h"
#include "staff/staffdb.h"
#include "staff/w_staffpage.h"
#include "widgets/tablekeys.h"
#include "widgets/w_maincontext.h"

#include <QHeaderView>
#include <QTableWidget>

using staffpage::warn;

w_input_UserRole_RightSub_Dialog::w_input_UserRole_RightSub_Dialog(qint64 roleId, qint64 rightId,
                                                                   QWidget *mainParent_, QWidget *Parent,
                                                                   const QString &userSubRightName)
    : w_FramelessDialog(Parent)
{
    ui.setupUi(this);
    // Without a parent the dialog stays bare: no ids, no connection and no button connections are
    // set.
    if (!Parent)
        return;
    userRoleID = roleId;
    userRightID = rightId;
    mainParent = mainParent_;
    Parent_Win = Parent;
    modified = false;
    if (w_MainContext *ctx = w_MainContext::of(mainParent))
        m_ms = ctx->mainMs();

    setupFrame(ui.label_title, QStringLiteral("权限操作"));
    setupChrome(ui.label_close, {ui.frame_win_title, ui.label_title});
    if (!userSubRightName.isEmpty())
        ui.label_title->setText(QStringLiteral("操作权限(") + userSubRightName + QStringLiteral(")的子权限设置"));

    // Entries are added before the table is read, so rows created here show up in the same load.
    uf_setuserrolesubright();
    uf_GetRightValue();
    widenColumnsToText(ui.tableWidget_Action);

    connect(ui.pushButton_ok, &QPushButton::clicked, this, &w_input_UserRole_RightSub_Dialog::uf_OKClicked);
    connect(ui.pushButton_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool w_input_UserRole_RightSub_Dialog::uf_setuserrolesubright()
{
    // Only entries of this dialog's action are passed on. A failed entry is logged by
    // uf_set_button_subright and the loop goes on, and the method returns true whatever happened.
    for (const staffdb::SubRightEntry &entry : staffdb::subRightCatalogue())
        if (entry.rightId == userRightID)
            uf_set_button_subright(entry.rightId, userRoleID, entry.subRightId, true,
                                   QString::fromUtf16(entry.caption));
    return true;
}

bool w_input_UserRole_RightSub_Dialog::uf_set_button_subright(qint64 li_rightid, qint64 li_roleid,
                                                              qint64 li_rightid_sub, bool lb_allow,
                                                              const QString &ls_caption)
{
    try {
        // A database exception is logged and becomes false, so the caller sees a failure without a
        // throw.
        return staffdb::addSubRight(m_ms.get(), li_roleid, li_rightid, li_rightid_sub, lb_allow, ls_caption);
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("添加子权限%1失败").arg(li_rightid_sub), dbErrorText(e));
        return false;
    }
}

bool w_input_UserRole_RightSub_Dialog::uf_GetRightValue()
{
    QTableWidget *table = ui.tableWidget_Action;
    // Columns 0 to 2 keep the ids the save needs, hidden; column 3 is the caption and column 4 the
    // clerk's check box.
    staffpage::setUpPlainTable(table, {QStringLiteral("rightid"), QStringLiteral("roleid"), QStringLiteral("subrightid"),
                                       QStringLiteral("项目名称"), QStringLiteral("允许")});
    table->setColumnHidden(0, true);
    table->setColumnHidden(1, true);
    table->setColumnHidden(2, true);
    staffpage::setCheckColumn(table, 4);
    table->horizontalHeader()->setSectionResizeMode(4, QHeaderView::Fixed);
    table->setColumnWidth(4, 90);
    try {
        const DbRows rows = staffdb::subRights(m_ms.get(), userRoleID, userRightID);
        table->setRowCount(int(rows.size()));
        for (int r = 0; r < rows.size(); ++r) {
            const DbRow &row = rows.at(r);
            staffpage::setCell(table, r, 0, row.value(0).toString());
            staffpage::setCell(table, r, 1, row.value(1).toString());
            staffpage::setCell(table, r, 2, row.value(2).toString());
            staffpage::setCell(table, r, 3, row.value(3).toString());
            auto *allow = new QTableWidgetItem();
            allow->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            // The loaded value is recorded against this item; uf_ModifyInfo reads it back through
            // m_stored.flag.
            m_stored.show(allow, row.value(4));
            table->setItem(r, 4, allow);
        }
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("获取当前的用户角色子权限表中所有的功能权限时出错！"), dbErrorText(e));
        msgBox(QStringLiteral("警告"), QStringLiteral("获取当前的用户角色子权限表中所有的功能权限时出错！"),
               QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Information);
        return false;
    }
    return true;
}

bool w_input_UserRole_RightSub_Dialog::Save_UserRoleActionSubRight(TransactionScope &tx, qint64 SubRightID,
                                                                   const QVariant &RightValueSet)
{
    try {
        staffdb::saveSubRight(tx, userRoleID, userRightID, SubRightID, RightValueSet);
        return true;
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("保存子权限%1失败").arg(SubRightID), dbErrorText(e));
        return false;
    }
}

bool w_input_UserRole_RightSub_Dialog::uf_ModifyInfo()
{
    // Cleared first so that a conflict met by an earlier press is not reported again.
    m_held = false;
    TransactionScope tx(m_ms.get(), TransactionScope::Notice::Dialog);
    if (!tx.isOpen())
        return false;
    ui.pushButton_ok->setFocus();
    bool ok = true;
    QTableWidget *table = ui.tableWidget_Action;
    // The loop stops at the first row whose write fails, and it skips rows missing the sub-right
    // id (column 2) or the check item.
    for (int r = 0; ok && r < table->rowCount(); ++r) {
        const QTableWidgetItem *sub = table->item(r, 2);
        const QTableWidgetItem *allow = table->item(r, 4);
        if (!sub || !allow)
            continue;
        ok = Save_UserRoleActionSubRight(tx, sub->text().toLongLong(), m_stored.flag(allow));
    }
    // finishRightsSave receives the loop's result and its return is the save's result; m_held is
    // read from tx only after that call.
    const bool saved = staffdb::finishRightsSave(tx, ok);
    m_held = tx.metLockConflict();
    return saved;
}

bool w_input_UserRole_RightSub_Dialog::uf_OKClicked()
{
    try {
        if (uf_ModifyInfo()) {
            modified = true;
            accept();
            return true;
        }
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("参数保存失败"), dbErrorText(e));
    } catch (...) {
        guf_function::logErr(QStringLiteral("参数保存失败"));
    }
    // Reached on a false save or on any exception; failureText gets m_held, so a conflict with
    // another operation can be worded apart from other failures.
    warn(failureText(m_held, QStringLiteral("参数保存失败"), QStringLiteral("，请检查设置内容是否有错！")));
    return false;
}
