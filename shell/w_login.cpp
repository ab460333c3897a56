/*
 * Builds the login dialog from the saved configuration, fills the location list from tb_place and,
 * when the clerk confirms, checks the typed name and password against tb_user. The constructor
 * restores the saved name, password and check boxes before it connects the change slots, so
 * loading them writes nothing back. Check-box and location changes are saved at once by
 * uf_changeconfig. The name and password are saved only by a successful accept, and only after
 * typing has set inputChanged. The auto-login timer ends in accept, which calls login; accept and
 * reject both stop the timer first.
 */
#include "shell/w_login.h"

#include "commonpack/config.h"
#include "commonpack/connecttype.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_son_cls.h"
#include "shell/shellservices.h"
#include "widgets/fixedsize.h"

#include <QPushButton>

namespace {
const QString kLoginSetting = QStringLiteral("LoginSetting");

// Reads the user_use column as a flag. An invalid or null value counts as not set, so such a user
// is not disabled. A string counts as set only when it trims to "1" or to "true" in any letter
// case, so "0", "yes" or "false" give false. Other types go through QVariant::toBool, so the
// integer 1 gives true and 0 gives false.
bool isSet(const QVariant &v) {
    if (!v.isValid() || v.isNull())
        return false;
    if (v.typeId() == QMetaType::QString)
        return v.toString().trimmed() == QLatin1String("1") ||
               v.toString().trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    return v.toBool();
}

void errorBox(const QString &text) {
    msgBox(QStringLiteral("错误"), text, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Critical);
}
}  // namespace

// lb_LoginType true marks the first login at program start. It picks the window title, and it is
// the only case in which a saved AutoLogin starts the timer.
w_login::w_login(bool lb_LoginType) : m_firstLogin(lb_LoginType) {
    ui.setupUi(this);
    guf_function::set_Qss_UI(this);
    guf_function::set_Qss_UI(ui.groupBox, QStringLiteral(":/resqss/themes/style01_light_menu.qss"));
    setFixedSize(size());
    fitFixedSizeWhenShown(this);
    setWindowTitle(m_firstLogin ? QStringLiteral("用户登录") : QStringLiteral("切换用户或登录设置"));
    ui.buttonBox->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    ui.buttonBox->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    // Keyboard order: user, password, location, 自动登陆, 记住密码, 确定, 取消
    // (the form gives the boxes' order; the two buttons follow here).
    QWidget *okButton = ui.buttonBox->button(QDialogButtonBox::Ok);
    QWidget *cancelButton = ui.buttonBox->button(QDialogButtonBox::Cancel);
    setTabOrder(ui.checkBox_savePwd, okButton);
    setTabOrder(okButton, cancelButton);
    connect(ui.buttonBox, &QDialogButtonBox::accepted, this, &w_login::accept);
    connect(ui.buttonBox, &QDialogButtonBox::rejected, this, &w_login::reject);

    // The single shot calls accept 1200 ms after it starts, as if 确定 had been pressed. Unchecking
    // 自动登陆, or calling accept or reject, stops it before it fires.
    autoLoginTimer.setSingleShot(true);
    autoLoginTimer.setInterval(1200);
    connect(&autoLoginTimer, &QTimer::timeout, this, &w_login::accept);

    QVariantMap config;
    // A missing or unreadable configuration is only logged. config then stays empty, so the dialog
    // opens with empty boxes, unchecked options and no test hints.
    try {
        config = get_config();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("读取配置文件失败"), e);
    }
    // Hints while the saved connection is the public test database.
    const QString type = config.value(QStringLiteral("DbServerType"), QStringLiteral("MsSqlServer")).toString();
    const shellsvc::TestDatabase t = shellsvc::publicTestDatabase();
    // The hints apply only when a public test database is defined (non-empty host) and the saved
    // MsSqlServer host, user and database name equal it after guf_decode with false. The host
    // compares in any letter case; the user and database compare exactly.
    if (type == QLatin1String("MsSqlServer") && !t.host.isEmpty()) {
        const QVariantMap ms = config.value(QStringLiteral("MsSqlServer")).toMap();
        const QString host = guf_function::guf_decode(ms.value(QStringLiteral("dbHost")).toString(), false);
        const QString user = guf_function::guf_decode(ms.value(QStringLiteral("dbUser")).toString(), false);
        const QString db = guf_function::guf_decode(ms.value(QStringLiteral("dbName")).toString(), false);
        if (host.compare(t.host, Qt::CaseInsensitive) == 0 && user == t.user && db == t.database) {
            ui.lineEdit_userName->setPlaceholderText(QStringLiteral("测试数据默认为admin"));
            ui.lineEdit_passWord->setPlaceholderText(QStringLiteral("测试数据默认为demo2025"));
        }
    }

    const QVariantMap ls = config.value(kLoginSetting).toMap();
    const QString savedName = guf_function::guf_decode(ls.value(QStringLiteral("LOGIN_NAME")).toString(), false);
    // The saved name is restored in both branches; the saved password only when SavePassword is
    // true.
    if (ls.value(QStringLiteral("SavePassword"), false).toBool()) {
        ui.checkBox_savePwd->setChecked(true);
        ui.lineEdit_userName->setText(savedName);
        ui.lineEdit_passWord->setText(
            guf_function::guf_decode(ls.value(QStringLiteral("LOGIN_PASSWORD")).toString(), false));
    } else {
        ui.checkBox_savePwd->setChecked(false);
        ui.lineEdit_userName->setText(savedName);
    }
    // The clerk starts typing where the first empty box is.
    if (savedName.isEmpty())
        ui.lineEdit_userName->setFocus();
    else
        ui.lineEdit_passWord->setFocus();
    // The check box reflects AutoLogin every time the dialog opens, but the timer starts only on
    // the first login, so switching users does not log in by itself.
    if (ls.value(QStringLiteral("AutoLogin"), false).toBool()) {
        ui.checkBox_autoLogin->setChecked(true);
        if (m_firstLogin)
            autoLoginTimer.start();
    } else {
        ui.checkBox_autoLogin->setChecked(false);
    }

    // The list is filled before the slots below are connected, so adding items does not save the
    // configuration.
    uf_GetGcdList();

    connect(ui.checkBox_savePwd, &QCheckBox::stateChanged, this, &w_login::uf_changeconfig);
    connect(ui.checkBox_autoLogin, &QCheckBox::stateChanged, this, &w_login::uf_changeconfig);
    connect(ui.comboBox_gcd, &QComboBox::currentIndexChanged, this, &w_login::uf_changeconfig);
    connect(ui.lineEdit_userName, &QLineEdit::textChanged, this, &w_login::uf_StateChanged);
    connect(ui.lineEdit_passWord, &QLineEdit::textChanged, this, &w_login::uf_StateChanged);
    // Only edits made from here on count as changes to the name or password, which decides whether
    // accept saves them.
    inputChanged = false;
}

// Reads every location as (id, gcd): the name is shown and the id is kept as the item's data, as a
// string. With no rows it only warns and returns, leaving the list empty; uf_changeconfig then
// saves a null LoginGcdID. A query failure shows the error and also leaves the list empty.
void w_login::uf_GetGcdList() {
    try {
        MSSQL ms;
        const DbRows rows = ms.ExecQuery(QStringLiteral("SELECT id,gcd FROM tb_place "));
        if (rows.isEmpty()) {
            msgBox(QStringLiteral("警告"), QStringLiteral("当前系统没有设置馆藏地，请联系管理员先设置馆藏地！"),
                   QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Warning);
            return;
        }
        for (const DbRow &row : rows)
            ui.comboBox_gcd->addItem(row.value(1).toString(), row.value(0).toString());
        set_current_item(ms.CurrentGcdID);
    } catch (const std::exception &e) {
        errorBox(QStringLiteral("数据库执行或连接失败！") + shellsvc::errorText(e));
    }
}

// A null id, or one not in the list, selects the first item and writes it as LoginGcdID at once
// through uf_changeconfig. For example, id "7" with items "3" and "5" selects "3" and saves it. A
// found id is selected without that direct write.
void w_login::set_current_item(const QVariant &gcdId) {
    const int idx = gcdId.isNull() ? -1 : ui.comboBox_gcd->findData(gcdId.toString());
    if (idx >= 0) {
        ui.comboBox_gcd->setCurrentIndex(idx);
    } else {
        ui.comboBox_gcd->setCurrentIndex(0);
        uf_changeconfig();
    }
}

// Rereads the configuration and writes back LoginGcdID (the selected id, or null when the list is
// empty) together with both check boxes. Unchecking 记住密码 clears the stored password at once but
// keeps the saved name. Failures are only logged.
void w_login::uf_changeconfig() {
    try {
        QVariantMap config = get_config();
        config[QStringLiteral("LoginGcdID")] =
            ui.comboBox_gcd->count() > 0 ? ui.comboBox_gcd->currentData() : QVariant();
        QVariantMap ls = config.value(kLoginSetting).toMap();
        ls[QStringLiteral("AutoLogin")] = ui.checkBox_autoLogin->isChecked();
        ls[QStringLiteral("SavePassword")] = ui.checkBox_savePwd->isChecked();
        if (!ui.checkBox_savePwd->isChecked())
            ls[QStringLiteral("LOGIN_PASSWORD")] = QString();
        config[kLoginSetting] = ls;
        set_config(config);
        // Unchecking 自动登陆 while the timer runs cancels the pending automatic login.
        if (!ui.checkBox_autoLogin->isChecked())
            autoLoginTimer.stop();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("uf_changeconfig"), e);
    }
}

void w_login::uf_StateChanged() {
    inputChanged = true;
}

// Takes the first row found for the name. It succeeds only when a row exists, user_use is not set,
// the password is not null and shellsvc::passwordMatches accepts the typed text. An unknown user,
// a disabled user and a wrong password all get the same message. A query failure shows the
// database error and returns false.
bool w_login::login() {
    const QString name = ui.lineEdit_userName->text();
    const QString typed = ui.lineEdit_passWord->text();
    DbRows rows;
    MSSQL ms;
    try {
        rows = ms.ExecQuery(QStringLiteral("SELECT password,user_use FROM tb_user WHERE username = %s"), {name});
    } catch (const std::exception &e) {
        errorBox(QStringLiteral("数据库执行或连接失败！") + shellsvc::errorText(e));
        return false;
    }
    bool ok = false;
    QString stored;
    if (!rows.isEmpty()) {
        const QVariant pwd = rows.first().value(0);
        const bool disabled = isSet(rows.first().value(1));
        if (!disabled && !pwd.isNull()) {
            stored = pwd.toString();
            ok = shellsvc::passwordMatches(stored, typed);
        }
    }
    if (!ok) {
        errorBox(QStringLiteral("用户名或密码错误！"));
        return false;
    }
    // A password still stored in the older scrambled form is replaced by the
    // one-way form now that the typed password is known to be right.
    if (shellsvc::passwordIsLegacy(stored)) {
        try {
            // The extra password condition updates the row only while it still holds the old
            // stored value, so a password written in the meantime is not overwritten. If the
            // upgrade fails, the login still succeeds and the failure is only logged.
            ms.ExecSql(QStringLiteral("UPDATE tb_user SET password = %s WHERE username = %s AND password = %s"),
                       {shellsvc::passwordHash(typed), name, stored});
        } catch (const std::exception &e) {
            guf_function::logErr(QStringLiteral("登录密码升级失败"), e);
        }
    }
    return true;
}

void w_login::accept() {
    try {
        // A click made before the timer fires would otherwise be followed by a second login
        // attempt when it fires.
        autoLoginTimer.stop();
        if (!login()) {
            loginFlag = false;
            // The clerk types the password again: the refused one goes as he types.
            ui.lineEdit_passWord->setFocus();
            ui.lineEdit_passWord->selectAll();
            return;
        }
        loginUserName = ui.lineEdit_userName->text();
        // This is the shown location name; the configuration's LoginGcdID holds the item's id
        // instead.
        CurrentGcdID = ui.comboBox_gcd->currentText();
        // Only edited names and passwords are written here, because uf_changeconfig has already
        // saved the check boxes and the location. With 记住密码 unchecked, the saved name is left
        // unchanged and only the password is cleared.
        if (inputChanged) {
            QVariantMap config = get_config();
            QVariantMap ls = config.value(kLoginSetting).toMap();
            ls[QStringLiteral("AutoLogin")] = ui.checkBox_autoLogin->isChecked();
            if (ui.checkBox_savePwd->isChecked()) {
                ls[QStringLiteral("LOGIN_NAME")] = guf_function::guf_decode(loginUserName, true);
                ls[QStringLiteral("LOGIN_PASSWORD")] = guf_function::guf_decode(ui.lineEdit_passWord->text(), true);
                ls[QStringLiteral("SavePassword")] = true;
            } else {
                ls[QStringLiteral("LOGIN_PASSWORD")] = QString();
                ls[QStringLiteral("SavePassword")] = false;
            }
            config[kLoginSetting] = ls;
            set_config(config);
        }
        loginFlag = true;
        QDialog::accept();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("w_login.accept"), e);
        errorBox(QStringLiteral("数据库执行或连接失败！") + shellsvc::errorText(e));
    }
}

// Cancelling stops any automatic login and leaves loginFlag false for whoever opened the dialog.
void w_login::reject() {
    autoLoginTimer.stop();
    loginFlag = false;
    QDialog::reject();
}
