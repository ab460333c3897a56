/*
 * Resets one reader's password. When the field is left empty, the default from
 * reader_account::defaultReaderPassword is used. uf_OKClicked checks the panel's state and picks
 * the typed or the default password. uf_ModifyInfo passes it to reader_account::setPassword and
 * ends in one of three ways: unconfirmed, not done, or saved.
 */
#include "circulation/w_inbox_Reader_ResetPwd.h"

#include "circulation/reader_account.h"
#include "commonpack/guf_def.h"

w_inbox_reader_ResetPwd::w_inbox_reader_ResetPwd(const QString &id, w_MainContext *ctx, QWidget *opener)
    : w_inbox_reader_Frame(id, ctx, opener) {
    ui.setupUi(this);
    setupFrame(ui.verticalLayout_main, ui.pushButton, ui.pushButton_ok, QStringLiteral("读者操作"),
               QStringLiteral("密码重置"), QStringLiteral("新密码设置"));
    ui.label_newpwd->setText(QStringLiteral("读者新密码："));
    ui.pushButton_ok->setText(QStringLiteral("密码重置"));
    // The default is fetched once. The same value feeds both the placeholder hint and the fallback
    // in uf_OKClicked, so the hint shows what is actually stored.
    m_defaultPassword = reader_account::defaultReaderPassword();
    ui.lineEdit_Pwd->setEchoMode(QLineEdit::Password);
    ui.lineEdit_Pwd->setPlaceholderText(QStringLiteral("不输入则默认密码为") + m_defaultPassword);
    ui.lineEdit_Pwd->setFocus();
}

void w_inbox_reader_ResetPwd::uf_OKClicked() {
    if (!win_inbox_reader->loaded)
        return;
    if (!normalStateOk(QStringLiteral("读者密码重置")))
        return;
    const QString typed = ui.lineEdit_Pwd->text();
    // Only a truly empty field falls back to the default; a password of spaces is used as typed.
    if (uf_ModifyInfo(typed.isEmpty() ? m_defaultPassword : typed))
        accept();
}

bool w_inbox_reader_ResetPwd::uf_ModifyInfo(const QString &password) {
    const reader_account::Write w = reader_account::setPassword(m_ms.get(), readerID, password);
    // Unconfirmed is tested before ok(), so an unconfirmed write ends through unconfirmedEnd and
    // never reaches the notDone path.
    if (w.result == reader_account::WriteResult::Unconfirmed) {
        unconfirmedEnd(QStringLiteral("读者密码重置"), QStringLiteral("请重新重置该读者的密码！"), w);
        return false;
    }
    if (!w.ok()) {
        notDone(QStringLiteral("读者密码重置失败！"), QStringLiteral("读者密码重置"), w);
        return false;
    }
    saved();
    success(QStringLiteral("读者密码重置成功！"));
    return true;
}
