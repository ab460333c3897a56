/*
 * Lets the logged-in user change his own password. The constructor takes the connection and the
 * login name from the main window's context, and OK calls uf_ModifyPwd. That method checks that
 * the two new entries match, reads the stored form, and tests the old password against it with
 * staffPasswordCheck. Only then does it write the new one through staffdb::setPassword. The
 * write's PasswordSave is read in a fixed order: no matching row, an unconfirmed commit, a failed
 * save, success. Only success sets modified and accepts; an unconfirmed outcome sets unconfirmed
 * and rejects.
 */
#include "staff/w_input_user_PwdChange_Dialog.h"

#include "commonpack/connecttype.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/lockconflict.h"
#include "commonpack/staffpassword.h"
#include "staff/staffdb.h"
#include "staff/w_staffpage.h"
#include "widgets/w_maincontext.h"

namespace {

// Every box here has a single OK button, which is also the default.
void box(const QString &title, const QString &text, QMessageBox::Icon icon)
{
    msgBox(title, text, QMessageBox::Ok, QMessageBox::Ok, icon);
}

}  // namespace

w_input_user_PwdChange_Dialog::w_input_user_PwdChange_Dialog(QWidget *mainParent_)
    : w_FramelessDialog(mainParent_), mainParent(mainParent_)
{
    ui.setupUi(this);
    // Without a main window only the form is set up: there is no connection, no title text, and OK
    // is not connected.
    if (!mainParent)
        return;
    if (w_MainContext *ctx = w_MainContext::of(mainParent)) {
        m_ms = ctx->mainMs();
        m_loginUserName = ctx->loginUserName;
    }
    setupFrame(ui.label_title, QStringLiteral("用户密码修改"));
    setupChrome(ui.label_close, {ui.frame_win_title, ui.label_title});
    ui.label_title->setText(QStringLiteral("用户密码修改"));
    ui.pushButton_ok->setText(QStringLiteral("修改确认"));
    connect(ui.pushButton_ok, &QPushButton::clicked, this, &w_input_user_PwdChange_Dialog::uf_OKClicked);
    connect(ui.pushButton_cancel, &QPushButton::clicked, this, &QDialog::reject);
    ui.lineEdit_pwd_old->setFocus();
}

void w_input_user_PwdChange_Dialog::uf_OKClicked()
{
    // Anything uf_ModifyPwd lets escape is caught here so that no exception leaves the slot; a
    // standard error is logged and names the user as the locked subject.
    try {
        if (uf_ModifyPwd()) {
            modified = true;
            accept();
        }
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("当前用户密码修改失败！"), dbErrorText(e));
        box(QStringLiteral("警告"), QStringLiteral("当前用户密码修改失败！") + dbFailureText(e, QStringLiteral("该用户")),
            QMessageBox::Information);
    } catch (...) {
        box(QStringLiteral("警告"), QStringLiteral("当前用户密码修改失败！"), QMessageBox::Information);
    }
}

bool w_input_user_PwdChange_Dialog::uf_ModifyPwd()
{
    const QString oldPwd = ui.lineEdit_pwd_old->text();
    const QString newPwd = ui.lineEdit_pwd_new->text();
    // The two new entries are compared first, so a typo costs no database call.
    if (newPwd != ui.lineEdit_pwd_rpt->text()) {
        box(QStringLiteral("警告"), QStringLiteral("新密码确认与新密码不一致，请重新输入！"), QMessageBox::Information);
        ui.lineEdit_pwd_rpt->setFocus();
        ui.lineEdit_pwd_rpt->selectAll();
        return false;
    }
    std::optional<QVariant> stored;
    try {
        stored = staffdb::storedPassword(m_ms.get(), m_loginUserName);
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("检测当前用户密码时失败！"), dbErrorText(e));
        box(QStringLiteral("警告"), QStringLiteral("检测当前用户密码时失败！") + dbErrorText(e) + QStringLiteral("！"),
            QMessageBox::Information);
        return false;
    }
    // An empty result is reported as "no current user", with nothing written.
    if (!stored) {
        box(QStringLiteral("警告"), QStringLiteral("无当前用户!"), QMessageBox::Warning);
        return false;
    }
    // The old password is tested against the stored form on the client, and only the check's ok
    // field decides.
    if (!staffPasswordCheck(oldPwd, *stored).ok) {
        box(QStringLiteral("警告"), QStringLiteral("当前所输入的旧密码不正确，请重新输入！"), QMessageBox::Warning);
        ui.lineEdit_pwd_old->setFocus();
        ui.lineEdit_pwd_old->selectAll();
        return false;
    }
    staffdb::PasswordSave saved;
    try {
        saved = staffdb::setPassword(m_ms.get(), m_loginUserName, newPwd);
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("当前用户密码修改失败！"), dbErrorText(e));
        box(QStringLiteral("警告"), QStringLiteral("当前用户密码修改失败！") + dbFailureText(e, QStringLiteral("该用户")),
            QMessageBox::Information);
        return false;
    }
    // No row matched the login name when the write ran.
    if (saved.matched == 0) {
        box(QStringLiteral("警告"), QStringLiteral("无当前用户!"), QMessageBox::Warning);
        return false;
    }
    // This test comes before the saved test, so a lost commit answer is never reported as a plain
    // failure.
    if (saved.unconfirmed) {
        // The new password may stand: the dialog closes rather than let OK
        // test the old one again.
        guf_function::logErr(QStringLiteral("当前用户密码修改结果未确认"), saved.error);
        unconfirmed = true;
        box(QStringLiteral("警告"),
            unconfirmedText(QStringLiteral("当前用户密码修改"),
                            QStringLiteral("请稍后重新修改，旧密码不正确时，本次输入的新密码已经生效！"), saved.error),
            QMessageBox::Warning);
        reject();
        // false keeps uf_OKClicked from calling accept after this reject.
        return false;
    }
    if (!saved.saved) {
        guf_function::logErr(QStringLiteral("当前用户密码修改失败！"), saved.error);
        const QString failed = QStringLiteral("当前用户密码修改失败！");
        // A lock conflict names the user as the holder; any other failure is reported as checked
        // and not done, together with the error text.
        box(QStringLiteral("警告"),
            saved.lockConflict ? failed + lockConflictText(QStringLiteral("该用户"))
                               : checkedNotDoneText(failed, QStringLiteral("当前用户密码修改没有完成"), saved.error),
            QMessageBox::Information);
        return false;
    }
    box(QStringLiteral("提示"), QStringLiteral("当前用户密码修改成功！"), QMessageBox::Information);
    return true;
}
