/*
 * Adds or modifies one reader role's name and remark. openType 2 loads the row in the constructor
 * and saves it with an UPDATE inside a transaction; any other openType starts empty and saves with
 * an INSERT. On OK typed text is folded or trimmed, an empty name is refused, and nameIsFree asks
 * ReaderRoleStore::checkName before either write. stored records the loaded values, so untouched
 * fields go back as stored, and modified tells the opener to refresh.
 */
#include "readers/w_input_readerRole_Dialog.h"

#include "commonpack/connecttype.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/keyfold.h"
#include "commonpack/lockconflict.h"
#include "commonpack/transaction.h"
#include "readers/readerrolestore.h"
#include "widgets/entryfield.h"
#include "widgets/w_maincontext.h"

#include <QTimer>

namespace {

// Message box with a single OK button; the icon defaults to Information.
void box(const QString &title, const QString &text, QMessageBox::Icon icon = QMessageBox::Information)
{
    msgBox(title, text, QMessageBox::Ok, QMessageBox::Ok, icon);
}

}  // namespace

w_input_readerRole_Dialog::w_input_readerRole_Dialog(int openType_, qint64 roleId_, QWidget *mainParent,
                                                     QWidget *Parent, bool closeAfterInsert_)
    : w_FramelessDialog(Parent)
{
    ui.setupUi(this);
    // Without a parent only the form is built and no connection is looked up.
    if (!Parent)
        return;
    openType = openType_;
    roleId = roleId_;
    closeAfterInsert = closeAfterInsert_;
    Parent_Win = Parent;
    w_MainContext *ctx = dynamic_cast<w_MainContext *>(mainParent);
    if (!ctx)
        ctx = w_MainContext::of(Parent);
    if (ctx)
        main_ms = ctx->mainMs();

    // The name field is bounded by the rolename column length and treated as a key entry.
    limitEntry(ui.lineEdit_readerRoleName, Columns::tb_ReaderRole::rolename, main_ms.get(), EntryKind::Key);
    setupFrame(ui.label_title, QStringLiteral("读者角色信息"));
    setupChrome(ui.label_close, {ui.frame_win_title, ui.label_title});
    if (openType == 2) {
        ui.label_title->setText(QStringLiteral("修改读者角色"));
        ui.pushButton_ok->setText(QStringLiteral("保存信息"));
        if (!uf_GetValue(main_ms.get(), roleId)) {
            openingFailed = true;
            // reject() is queued with a zero timer so it runs inside the opener's exec(); the
            // opener then sees no modified.
            QTimer::singleShot(0, this, [this] { reject(); });
        }
    } else {
        ui.label_title->setText(QStringLiteral("新增读者角色"));
        ui.pushButton_ok->setText(QStringLiteral("新增确认"));
    }
    // Modify mode keeps the loaded name to pass to the name check as storedName; add mode passes a
    // null string.
    oldName = openType == 2 ? stored.storedValue(ui.lineEdit_readerRoleName).toString() : QString();
    connect(ui.pushButton_ok, &QPushButton::clicked, this, &w_input_readerRole_Dialog::uf_OKClicked);
    connect(ui.pushButton_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool w_input_readerRole_Dialog::uf_GetValue(MSSQL *ms, qint64 id)
{
    DbRows rows;
    try {
        if (!ms)
            throw DbError(QStringLiteral("没有可用的数据库连接"));
        rows = ms->ExecQuery_Auto(QStringLiteral(" SELECT  tb_ReaderRole.rolename,    tb_ReaderRole.remark FROM "
                                                 "tb_ReaderRole  WHERE  tb_ReaderRole.roleid = %s "),
                                  {id});
    } catch (const std::exception &e) {
        box(QStringLiteral("错误"), QStringLiteral("数据库执行或连接失败！") + dbFailureText(e), QMessageBox::Critical);
        return false;
    }
    // A vanished roleid is a failure too; each failure shows its message before false comes back.
    if (rows.isEmpty()) {
        box(QStringLiteral("警告"), QStringLiteral("记录没找到，请重试！"), QMessageBox::Warning);
        return false;
    }
    // show fills each field and records its loaded value for the save.
    stored.show(ui.lineEdit_readerRoleName, rows.first().value(0));
    stored.show(ui.plainTextEdit_oth, rows.first().value(1));
    return true;
}

bool w_input_readerRole_Dialog::uf_OKClicked()
{
    try {
        // Typed text is trimmed (a name folded too); a name or remark left alone stays as stored.
        stored.foldChanged(ui.lineEdit_readerRoleName);
        stored.trimChanged(ui.plainTextEdit_oth);
        // The check uses the folded key text, so a name of spaces alone is refused.
        if (roleName().trimmed().isEmpty()) {
            box(QStringLiteral("警告"), QStringLiteral("请输入读者角色名称！"));
            ui.lineEdit_readerRoleName->setFocus();
            return false;
        }
        return openType == 2 ? uf_ModifyInfo() : uf_InsertInfo();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("读者角色保存失败"), dbErrorText(e));
        box(QStringLiteral("警告"), QStringLiteral("数据库执行或连接失败！") + dbFailureText(e));
    } catch (...) {
        box(QStringLiteral("警告"), QStringLiteral("数据库执行或连接失败！"));
    }
    return false;
}

namespace {

// The name check of both modes (storedName null when adding); false after its message.
bool nameIsFree(MSSQL *ms, const QString &name, const QString &storedName, QLineEdit *field)
{
    // Free is only the starting value; checkName replaces it, and a failing check returns false
    // after its own message.
    KeyTest verdict = KeyTest::Free;
    try {
        if (!ms)
            throw DbError(QStringLiteral("没有可用的数据库连接"));
        verdict = ReaderRoleStore::checkName(ms, name, storedName);
    } catch (const std::exception &e) {
        box(QStringLiteral("警告"), QStringLiteral("检测当前读者角色名称是否重复失败！") + dbErrorText(e) + u'！');
        return false;
    }
    switch (verdict) {
    case KeyTest::Free:
        return true;
    // Duplicated and Taken give different messages; both refocus the name field and return false.
    case KeyTest::Duplicated:
        box(QStringLiteral("警告"), QStringLiteral("检测到当前的读者角色名称") + visibleKeyText(name)
                                        + QStringLiteral("在系统中有重复，建议更换其他角色名称！"));
        break;
    case KeyTest::Taken:
        box(QStringLiteral("警告"), QStringLiteral("检测到当前所输入的读者角色名称") + visibleKeyText(name)
                                        + QStringLiteral("已被使用，请更换其他角色名称！"));
        break;
    }
    field->setFocus();
    return false;
}

}  // namespace

// One spelling of a name: a look-alike is checked and stored as the name it looks like.
QString w_input_readerRole_Dialog::roleName()
{
    return stored.keyText(ui.lineEdit_readerRoleName);
}

bool w_input_readerRole_Dialog::uf_InsertInfo()
{
    const QString name = roleName();
    if (!nameIsFree(main_ms.get(), name, QString(), ui.lineEdit_readerRoleName))
        return false;
    try {
        // nameIsFree has already refused a null connection, so main_ms is set here; a new role
        // starts with admin 0, not unlimited.
        main_ms->ExecNonQuery_Auto(QStringLiteral("INSERT INTO tb_ReaderRole ( rolename, admin,   remark)  VALUES ( %s,"
                                                  "    %s,      %s)  "),
                                   {name, 0, stored.text(ui.plainTextEdit_oth)});
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("读者角色添加失败"), dbErrorText(e));
        box(QStringLiteral("警告"), QStringLiteral("读者角色添加失败！") + lockConflictNote(e));
        return false;
    }
    box(QStringLiteral("提示"), QStringLiteral("读者角色添加成功！"));
    modified = true;
    // closeAfterInsert closes after one insert; otherwise the fields clear for the next role.
    if (closeAfterInsert)
        accept();
    else
        uf_ClearInfo();
    return true;
}

bool w_input_readerRole_Dialog::uf_ModifyInfo()
{
    const QString name = roleName();
    if (!nameIsFree(main_ms.get(), name, oldName, ui.lineEdit_readerRoleName))
        return false;
    try {
        // The update is committed only when a row matched; with no match the scope is released
        // without a commit.
        TransactionScope tx(main_ms.get(), TransactionScope::Notice::Dialog);
        if (!tx.isOpen())
            throw DbError(tx.openError());
        tx.exec(QStringLiteral("UPDATE tb_ReaderRole  SET  rolename = %s,remark = %s   WHERE  "
                               "tb_ReaderRole.roleid = %s "),
                {name, stored.text(ui.plainTextEdit_oth), roleId});
        // rowcount 0 means the roleid no longer exists.
        const bool found = tx.cursor()->rowcount() > 0;
        if (found)
            tx.commit();
        tx.release();
        if (!found) {
            box(QStringLiteral("警告"), QStringLiteral("记录没找到，请重试！"), QMessageBox::Warning);
            return false;
        }
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("读者角色修改失败"), dbErrorText(e));
        // lockConflictNote adds to the failure message, naming the role.
        box(QStringLiteral("警告"), QStringLiteral("读者角色修改失败！") + lockConflictNote(e, QStringLiteral("该读者角色")));
        return false;
    }
    box(QStringLiteral("提示"), QStringLiteral("读者角色修改成功！"));
    modified = true;
    accept();
    return true;
}

void w_input_readerRole_Dialog::uf_ClearInfo()
{
    // Only the fields are cleared, ready for another insert.
    ui.lineEdit_readerRoleName->clear();
    ui.plainTextEdit_oth->clear();
}
