/*
 * Adds a role or, with openType 2, loads one by id and saves its new name and remark. The
 * constructor takes the shared connection from the main window's context. For a modify it also
 * loads the row at once. A failed load only sets a flag, and showEvent then closes the dialog. OK
 * folds and trims the fields, refuses an empty name, and hands over to staffpage::finishSave,
 * which calls uf_InsertInfo or uf_ModifyInfo. Both saves first ask staffdb::roleNameTest whether
 * the name is free; the modify also passes the name as it was loaded.
 */
#include "staff/w_input_userRole_Dialog.h"

#include "commonpack/connecttype.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/lockconflict.h"
#include "staff/staffdb.h"
#include "staff/w_staffpage.h"
#include "widgets/entryfield.h"
#include "widgets/w_maincontext.h"

#include <QTimer>

using staffpage::fail;
using staffpage::info;
using staffpage::warn;

w_input_userRole_Dialog::w_input_userRole_Dialog(int openType_, const QVariant &roleId, QWidget *mainParent_,
                                                 QWidget *Parent, bool closeAfter)
    : w_FramelessDialog(Parent), openType(openType_), userRoleID(roleId), closeAfterInsertNewReader(closeAfter),
      mainParent(mainParent_), Parent_Win(Parent)
{
    ui.setupUi(this);
    if (w_MainContext *ctx = w_MainContext::of(mainParent))
        m_ms = ctx->mainMs();
    limitEntry(ui.lineEdit_userRoleName, Columns::tb_userrole::rolename, m_ms.get(), EntryKind::Key);
    setupFrame(ui.label_title, QStringLiteral("用户角色信息"));
    setupChrome(ui.label_close, {ui.frame_win_title, ui.label_title});

    if (openType == 2) {
        ui.label_title->setText(QStringLiteral("修改用户角色"));
        ui.pushButton_ok->setText(QStringLiteral("保存信息"));
        // The dialog is not shown yet, so a reject here would be undone when it is opened; the
        // flag hands the close to showEvent.
        if (!uf_GetValue(m_ms.get(), userRoleID))
            m_closeOnShow = true;
    } else {
        ui.label_title->setText(QStringLiteral("新增用户角色"));
        ui.pushButton_ok->setText(QStringLiteral("新增确认"));
    }

    connect(ui.pushButton_ok, &QPushButton::clicked, this, &w_input_userRole_Dialog::uf_OKClicked);
    connect(ui.pushButton_cancel, &QPushButton::clicked, this, &QDialog::reject);
    ui.lineEdit_userRoleName->setFocus();
}

void w_input_userRole_Dialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A zero-delay timer runs the reject once control is back in the event loop, after the show
    // has finished.
    if (m_closeOnShow)
        QTimer::singleShot(0, this, &QDialog::reject);
}

bool w_input_userRole_Dialog::uf_GetValue(MSSQL *ms, const QVariant &roleId)
{
    DbRows rows;
    try {
        // The id is read as a 64-bit number; a QVariant that does not convert gives 0.
        rows = staffdb::loadRole(ms, roleId.toLongLong());
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("读取用户角色失败"), dbErrorText(e));
        fail(QStringLiteral("数据库执行或连接失败！") + dbFailureText(e));
        return false;
    }
    // No row means the role is gone or the id matched nothing, so nothing is shown and the dialog
    // will close.
    if (rows.isEmpty()) {
        warn(QStringLiteral("记录没找到，请重试！"));
        return false;
    }
    // The first column is the name and the second the remark; m_stored keeps each value as loaded,
    // so an unchanged field can be told from an edited one.
    m_stored.show(ui.lineEdit_userRoleName, rows.at(0).value(0));
    m_stored.show(ui.plainTextEdit_oth, rows.at(0).value(1));
    // uf_ModifyInfo hands this loaded name to the name test.
    oldUserRoleName = rows.at(0).value(0).toString();
    return true;
}

void w_input_userRole_Dialog::uf_ClearInfo()
{
    ui.lineEdit_userRoleName->clear();
    ui.plainTextEdit_oth->clear();
}

void w_input_userRole_Dialog::uf_OKClicked()
{
    staffpage::guardOk(QStringLiteral("保存用户角色失败"),
                       openType == 2 ? QStringLiteral("用户角色修改失败！") : QStringLiteral("用户角色添加失败！"),
                       [this] {
        // Only a field that was changed is folded or trimmed, and this happens before anything is
        // checked.
        m_stored.foldChanged(ui.lineEdit_userRoleName);
        const QString name = typedName();
        m_stored.trimChanged(ui.plainTextEdit_oth);
        // A name of spaces only counts as empty: "  " trims to nothing, so the save stops and
        // focus returns to the field.
        if (name.trimmed().isEmpty()) {
            warn(QStringLiteral("请输入用户角色名称！"));
            ui.lineEdit_userRoleName->setFocus();
            return;
        }
        // modified is set only when finishSave reports a save, never when a check or a write
        // fails.
        if (staffpage::finishSave(
                this, openType, closeAfterInsertNewReader, [this] { return uf_InsertInfo(); },
                [this] { return uf_ModifyInfo(); }, [this] { uf_ClearInfo(); }))
            modified = true;
    });
}

// One spelling of a name: a look-alike is checked and stored as the name it looks like.
QString w_input_userRole_Dialog::typedName()
{
    return m_stored.keyText(ui.lineEdit_userRoleName);
}

bool w_input_userRole_Dialog::uf_InsertInfo()
{
    const QString name = typedName();
    MSSQL *ms = m_ms.get();
    // An insert has no loaded name to pass, hence QString() in its place.
    if (!staffpage::nameIsFree([&] { return staffdb::roleNameTest(ms, name, QString()); }, name,
                               QStringLiteral("角色名称"), QStringLiteral("检测当前角色名称是否重复失败！%1！"),
                               ui.lineEdit_userRoleName))
        return false;
    // A throwing insert is logged and shown with dbFailureText's detail, and the fields stay
    // filled for another try.
    try {
        staffdb::insertRole(ms, name, m_stored.text(ui.plainTextEdit_oth));
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("用户角色添加失败！"), dbErrorText(e));
        warn(QStringLiteral("用户角色添加失败！") + dbFailureText(e));
        return false;
    }
    info(QStringLiteral("用户角色添加成功！"));
    return true;
}

bool w_input_userRole_Dialog::uf_ModifyInfo()
{
    const QString name = typedName();
    MSSQL *ms = m_ms.get();
    if (!staffpage::nameIsFree([&] { return staffdb::roleNameTest(ms, name, oldUserRoleName); }, name,
                               QStringLiteral("角色名称"), QStringLiteral("检测当前用户角色名称是否重复失败！%1！"),
                               ui.lineEdit_userRoleName))
        return false;
    // matched is the number of rows the update touched; 0 means no row had this id, for example
    // because the role was removed after the dialog loaded it.
    qint64 matched = 0;
    try {
        matched = staffdb::updateRole(ms, userRoleID.toLongLong(), name, m_stored.text(ui.plainTextEdit_oth));
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("用户角色修改失败！"), dbErrorText(e));
        // The second argument names the role as what a lock held elsewhere would be holding.
        warn(QStringLiteral("用户角色修改失败！") + dbFailureText(e, QStringLiteral("该用户角色")));
        return false;
    }
    if (matched == 0) {
        guf_function::logErr(QStringLiteral("用户角色修改失败！"), QStringLiteral("记录没找到"));
        warn(QStringLiteral("记录没找到，请重试！"));
        return false;
    }
    info(QStringLiteral("用户角色修改成功！"));
    return true;
}
