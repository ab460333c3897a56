#include "staff/w_input_User_Dialog.h"

#include "commonpack/connecttype.h"
#include "commonpack/dbbound.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/keyfold.h"
#include "commonpack/lockconflict.h"
#include "commonpack/transaction.h"
#include "staff/staffdb.h"
#include "staff/w_staffpage.h"
#include "widgets/entryfield.h"
#include "widgets/w_maincontext.h"

#include <QTimer>

using staffpage::fail;
using staffpage::info;
using staffpage::warn;

w_input_User_Dialog::w_input_User_Dialog(int openType_, const QString &userName_, QWidget *mainParent_,
                                         QWidget *Parent, bool closeAfter)
    : w_FramelessDialog(Parent), openType(openType_), userName(userName_), closeAfterInsertNewReader(closeAfter),
      mainParent(mainParent_), Parent_Win(Parent)
{
    ui.setupUi(this);
    if (w_MainContext *ctx = w_MainContext::of(mainParent)) {
        m_ms = ctx->mainMs();
        m_loginName = ctx->loginUserName;
    }

    limitEntry(ui.lineEdit_userName, Columns::tb_user::username, m_ms.get(), EntryKind::Key);
    if (!uf_GetUserRoleList(m_ms.get()))
        m_closeOnShow = true;
    setupFrame(ui.label_title, QStringLiteral("用户信息"));
    setupChrome(ui.label_close, {ui.frame_win_title, ui.label_title});

    if (openType == 2) {
        ui.label_title->setText(QStringLiteral("修改用户"));
        ui.pushButton_ok->setText(QStringLiteral("保存信息"));
        if (!m_closeOnShow && !uf_GetValue(m_ms.get(), userName))
            m_closeOnShow = true;
    } else {
        ui.label_title->setText(QStringLiteral("新增用户"));
        ui.pushButton_ok->setText(QStringLiteral("新增确认"));
        ui.checkBox->setChecked(false);
    }

    connect(ui.pushButton_ok, &QPushButton::clicked, this, &w_input_User_Dialog::uf_OKClicked);
    connect(ui.pushButton_cancel, &QPushButton::clicked, this, &QDialog::reject);
    ui.lineEdit_userName->setFocus();
}

void w_input_User_Dialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_closeOnShow)
        QTimer::singleShot(0, this, &QDialog::reject);
}

bool w_input_User_Dialog::uf_GetUserRoleList(MSSQL *ms)
{
    DbRows rows;
    try {
        rows = staffdb::roleList(ms);
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("获取用户角色失败"), dbErrorText(e));
        fail(QStringLiteral("数据库执行或连接失败！") + dbFailureText(e));
        return false;
    }
    ui.comboBox_role->clear();
    if (rows.isEmpty()) {
        warn(QStringLiteral("当前系统没有设置用户角色，请联系管理员先设置用户角色！"));
        return true;
    }
    // A new account starts in the first role that is not an administrator
    // role, so that a name, a password and Enter never make an administrator.
    int ordinary = -1;
    for (const DbRow &row : rows) {
        if (ordinary < 0 && !staffpage::flagOf(row.value(2)))
            ordinary = ui.comboBox_role->count();
        ui.comboBox_role->addItem(row.value(1).toString(), row.value(0));
    }
    if (openType != 2 && ordinary >= 0)
        ui.comboBox_role->setCurrentIndex(ordinary);
    return true;
}

bool w_input_User_Dialog::uf_GetValue(MSSQL *ms, const QString &name)
{
    DbRows rows;
    try {
        rows = staffdb::loadUser(ms, name);
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("读取用户失败"), dbErrorText(e));
        fail(QStringLiteral("数据库执行或连接失败！") + dbFailureText(e));
        return false;
    }
    if (rows.isEmpty()) {
        warn(QStringLiteral("记录没找到，请重试！"));
        return false;
    }
    const DbRow &row = rows.at(0);
    m_stored.show(ui.lineEdit_userName, row.value(0));
    // A role whose row is gone (another tool wrote the account) is shown
    // and kept as stored: no role is given without the clerk's pick.
    const QVariant role = row.value(1).toLongLong();
    m_stored.show(ui.comboBox_role, role, StoredValues::keptName(QString(), QStringLiteral("角色"), role));
    m_stored.show(ui.checkBox, row.value(2));
    ui.lineEdit_pwd->clear();
    ui.lineEdit_pwdrpt->clear();
    oldUserName = row.value(0).toString();
    return true;
}

void w_input_User_Dialog::uf_ClearInfo()
{
    ui.lineEdit_userName->clear();
    ui.lineEdit_pwd->clear();
    ui.lineEdit_pwdrpt->clear();
}

void w_input_User_Dialog::uf_OKClicked()
{
    // The name's look-up is the save's work.
    const DbWorkWords words(QStringLiteral("正在保存用户信息，请稍候..."));
    staffpage::guardOk(QStringLiteral("保存用户失败"),
                       openType == 2 ? QStringLiteral("用户修改失败！") : QStringLiteral("用户添加失败！"), [this] {
        m_stored.foldChanged(ui.lineEdit_userName);
        const QString name = typedName();
        if (name.trimmed().isEmpty()) {
            warn(QStringLiteral("请输入用户名称！"));
            ui.lineEdit_userName->setFocus();
            return;
        }
        if (ui.lineEdit_pwd->text() != ui.lineEdit_pwdrpt->text()) {
            warn(QStringLiteral("两次输入的密码不一致！"));
            ui.lineEdit_pwd->setFocus();
            return;
        }
        if (staffpage::finishSave(
                this, openType, closeAfterInsertNewReader, [this] { return uf_InsertInfo(); },
                [this] { return uf_ModifyInfo(); }, [this] { uf_ClearInfo(); }))
            modified = true;
    });
}

// One spelling of a name: a look-alike (full width, an invisible character,
// a decomposed accent) is checked and stored as the name it looks like.
QString w_input_User_Dialog::typedName()
{
    return m_stored.keyText(ui.lineEdit_userName);
}

bool w_input_User_Dialog::uf_InsertInfo()
{
    const QString name = typedName();
    MSSQL *ms = m_ms.get();
    if (!staffpage::nameIsFree([&] { return staffdb::userNameTest(ms, name, QString()); }, name,
                               QStringLiteral("用户名称"), QStringLiteral("检测当前用户名称是否重复失败！%1！"),
                               ui.lineEdit_userName))
        return false;
    const staffdb::AccountValues account = staffdb::accountValues(
        name, ui.comboBox_role->currentData(), qint64(ui.checkBox->isChecked() ? 1 : 0), ui.lineEdit_pwd->text());
    const std::optional<staffdb::AdminGuard> outcome = written(
        {QStringLiteral("用户添加失败！"), QStringLiteral("该记录"), QStringLiteral("用户新增"),
         QStringLiteral("请先按用户名称") + visibleKeyText(name) + QStringLiteral("查找该用户，没有找到再重新新增！")},
        [&](TransactionScope &tx) { return staffdb::insertUser(tx, m_loginName, account); },
        // The new account is its name with its password's stored form, which
        // is salted: no other write stores the same text.
        [&](DbCursor &look) { return staffdb::accountRecorded(look, account); });
    if (!outcome)
        return false;
    if (*outcome != staffdb::AdminGuard::Allowed) {
        warn(staffpage::adminGuardText(*outcome, staffpage::AdminWrite::AddAccount));
        return false;
    }
    info(QStringLiteral("用户添加成功！"));
    return true;
}

bool w_input_User_Dialog::uf_ModifyInfo()
{
    const QString name = typedName();
    MSSQL *ms = m_ms.get();
    if (!staffpage::nameIsFree([&] { return staffdb::userNameTest(ms, name, oldUserName); }, name,
                               QStringLiteral("用户名称"), QStringLiteral("检测当前用户名称是否重复失败！%1！"),
                               ui.lineEdit_userName))
        return false;
    std::optional<QString> password;
    if (!ui.lineEdit_pwd->text().isEmpty() || !ui.lineEdit_pwdrpt->text().isEmpty())
        password = ui.lineEdit_pwd->text();
    // A flag never set stays NULL while the box is left as it showed it.
    const staffdb::AccountValues account =
        staffdb::accountValues(name, m_stored.choice(ui.comboBox_role), m_stored.flag(ui.checkBox), password);
    const std::optional<staffdb::AdminGuard> outcome = written(
        {QStringLiteral("用户修改失败！"), QStringLiteral("该用户"), QStringLiteral("用户信息修改"),
         QStringLiteral("请查看该用户现在的信息后再操作！")},
        [&](TransactionScope &tx) { return staffdb::updateUser(tx, m_loginName, userName, account); },
        // The account under its new name holding every value written, and
        // none left under the old name.
        [&](DbCursor &look) { return staffdb::accountRecorded(look, account, oldUserName); });
    if (!outcome)
        return false;
    if (*outcome != staffdb::AdminGuard::Allowed) {
        if (*outcome == staffdb::AdminGuard::Missing)
            guf_function::logErr(QStringLiteral("用户修改失败！"), QStringLiteral("记录没找到"));
        warn(staffpage::adminGuardText(*outcome, staffpage::AdminWrite::ModifyAccount));
        return false;
    }
    info(QStringLiteral("用户修改成功！"));
    return true;
}

std::optional<staffdb::AdminGuard> w_input_User_Dialog::written(
    const SaveWords &words, const std::function<staffdb::AdminGuard(TransactionScope &)> &write,
    const dbsession::WorkRecorded &recorded)
{
    std::optional<staffdb::AdminGuard> outcome;
    TransactionScope::CheckedCommit commit;
    QString error;
    bool held = false;
    {
        // A connection that cannot be had is told here, once, in the dialog's
        // words with the driver's text after them.
        TransactionScope tx(m_ms.get(), TransactionScope::Notice::Silent, TransactionScope::OpenFailure::ToldByCaller);
        if (!tx.isOpen()) {
            guf_function::logErr(words.failed, tx.openError());
            warn(words.failed + QStringLiteral("数据库连接失败，请重试！") + tx.openError());
            return std::nullopt;
        }
        try {
            outcome = write(tx);
            if (*outcome == staffdb::AdminGuard::Allowed)
                commit = tx.commitChecked(recorded);
            else
                tx.rollback();
        } catch (const std::exception &e) {
            outcome.reset();
            error = dbErrorText(e);
            held = dbLockConflict(e);
            tx.rollback();
        }
        // The administrator roles and the account stay locked until the
        // transaction ends: it ends before any box waits for the clerk.
        // Once committed the account stands: a failure to close is only logged.
        tx.release();
    }
    if (!outcome) {
        // Refused: the lock words when another operation held the account,
        // else the server's own words.
        guf_function::logErr(words.failed, error);
        warn(words.failed + (held ? lockConflictText(words.heldSubject) : error));
        return std::nullopt;
    }
    if (*outcome != staffdb::AdminGuard::Allowed || commit.done())
        return outcome;
    if (commit.unknown()) {
        // The account may stand: the dialog closes, so that OK is not pressed
        // again on a save that may be in the database.
        guf_function::logErr(words.operation + QStringLiteral("结果未确认"), commit.error);
        unconfirmed = true;
        warn(unconfirmedText(words.operation, words.check, commit.error));
        reject();
        return std::nullopt;
    }
    guf_function::logErr(words.failed, commit.error);
    if (commit.lockConflict)
        warn(words.failed + lockConflictNote(true, words.heldSubject));
    else
        warn(checkedNotDoneText(words.failed, QStringLiteral("用户信息没有保存"), commit.error));
    return std::nullopt;
}
