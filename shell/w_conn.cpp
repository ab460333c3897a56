/*
 * Runs the server connection dialog: fields are filled from the saved configuration's section for
 * the chosen database type, two clickable labels fill in the public test database or show its
 * notes, and Save optionally creates the database, tests the connection, writes the settings and
 * upgrades the database. lb_connect_suc is set only when all these steps succeed and reject clears
 * it, so the caller reads the outcome after the dialog closes.
 */
#include "shell/w_conn.h"

#include "commonpack/config.h"
#include "commonpack/connecttype.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_son_cls.h"
#include "shell/shellservices.h"
#include "widgets/fixedsize.h"

#include <QIntValidator>
#include <QMouseEvent>
#include <QPushButton>

namespace {
const QString kMsSql = QStringLiteral("MsSqlServer");
const QString kMySql = QStringLiteral("MySql");

// Reads one field of a section through guf_decode in its false direction, the counterpart of the
// true direction accept uses when writing; a missing key reaches it as an empty string.
QString unscramble(const QVariantMap &section, const QString &key) {
    return guf_function::guf_decode(section.value(key).toString(), false);
}

void warn(const QString &text) {
    msgBox(QStringLiteral("警告"), text, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Warning);
}
}  // namespace

// The form's places, kept where the font allows: the group box grows to what
// its rows and title need, the controls below it move down by as much, each
// line is as high as its text, and the dialog as high as its contents.
void w_conn::fitToFont() {
    // grow is zero when the box is already tall enough, so nothing moves; a hint of 230 against a
    // height of 200 grows the box and moves the buttons down by 30.
    const int grow = qMax(0, ui.groupBox->minimumSizeHint().height() - ui.groupBox->height());
    ui.groupBox->resize(ui.groupBox->width(), ui.groupBox->height() + grow);
    ui.buttonBox->move(ui.buttonBox->x(), ui.buttonBox->y() + grow);
    int bottom = 0;
    int below = 0;   // how far the next row moves down
    // Each check box gains its own shortfall and is also pushed down by grow plus what the rows
    // above it gained, so the two rows never overlap.
    for (QWidget *row : {static_cast<QWidget *>(ui.checkBox_Create), static_cast<QWidget *>(ui.checkBox_LongConnection)}) {
        const int extra = qMax(0, row->sizeHint().height() - row->height());
        row->setGeometry(row->x(), row->y() + grow + below, row->width(), row->height() + extra);
        below += extra;
        bottom = row->geometry().bottom();
    }
    ui.comboBox_useType->move(ui.comboBox_useType->x(), ui.checkBox_Create->y());
    // The dialog only ever grows, to at least 4 pixels below the last row.
    resize(width(), qMax(height(), bottom + 4));
}

// Any type other than MySql gets the SQL Server list; the first item is the one chosen when a
// saved version is not found.
QStringList w_conn::versionItems(const QString &dbType) {
    if (dbType == kMySql)
        return {QStringLiteral("8.0及以上版本"), QStringLiteral("5.7及以上版本")};
    return {QStringLiteral("2012及更高版本"), QStringLiteral("兼容版本")};
}

QString w_conn::defaultVersion(const QString &dbType) {
    // The defaults are not always the first item: SQL Server defaults to its second, the
    // compatible version.
    return dbType == kMySql ? QStringLiteral("8.0及以上版本") : QStringLiteral("兼容版本");
}

w_conn::w_conn() {
    ui.setupUi(this);
    guf_function::set_Qss_UI(this);
    guf_function::set_Qss_UI(ui.groupBox, QStringLiteral(":/resqss/themes/style01_light_menu.qss"));
    SqlServerCreateFileSourcePath = QStringLiteral(":/docs/docs/sqlserverdb.sql");
    MySqlCreateFileSourcePath = QStringLiteral(":/docs/docs/mysqldb.sql");
    MySqlLowVersionCreateFileSourcePath = QStringLiteral(":/docs/docs/mysqldblv.sql");
    // The port field accepts only whole numbers from 0 to 65535.
    ui.lineEdit_port->setValidator(new QIntValidator(0, 65535, this));
    setWindowTitle(QStringLiteral("服务器连接"));
    ui.comboBox_useType->hide();
    ui.buttonBox->button(QDialogButtonBox::Save)->setText(QStringLiteral("保存"));
    ui.buttonBox->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    // Keyboard order: the fields and boxes (the form's order), then 保存, 取消.
    setTabOrder(ui.checkBox_LongConnection, ui.buttonBox->button(QDialogButtonBox::Save));
    setTabOrder(ui.buttonBox->button(QDialogButtonBox::Save), ui.buttonBox->button(QDialogButtonBox::Cancel));
    // The layout is fitted to the font before the size is fixed, so the fixed size includes any
    // growth.
    fitToFont();
    setFixedSize(size());
    fitFixedSizeWhenShown(this);
    connect(ui.buttonBox, &QDialogButtonBox::accepted, this, &w_conn::accept);
    connect(ui.buttonBox, &QDialogButtonBox::rejected, this, &w_conn::reject);

    // With use type 1 the test-database labels are hidden, though their event filters are still
    // installed below.
    if (guf_function::APP_UseType() == 1) {
        ui.label_test_con->hide();
        ui.label_msg->hide();
    }

    QVariantMap config;
    // A configuration that cannot be read is logged and treated as empty, so the dialog opens with
    // defaults.
    try {
        config = get_config();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("读取配置文件失败"), e);
    }
    ui.checkBox_LongConnection->setChecked(config.value(QStringLiteral("LongConnection"), false).toBool());
    const QString type = config.value(QStringLiteral("DbServerType"), kMsSql).toString();
    // An unknown saved type fills neither the version list nor the fields.
    if (type == kMsSql || type == kMySql) {
        ui.comboBox_dbVer->addItems(versionItems(type));
        ui.comboBox_dbType->setCurrentText(type);
        loadSection(config, type, false, true);
    }

    // The signals are connected only after loading, so setting the type above does not run
    // uf_dbtype_changed.
    connect(ui.checkBox_Create, &QCheckBox::stateChanged, this, &w_conn::uf_set_create_dbPrepare);
    connect(ui.comboBox_dbType, &QComboBox::currentIndexChanged, this, &w_conn::uf_dbtype_changed);
    ui.label_test_con->installEventFilter(this);
    ui.label_msg->installEventFilter(this);
}

// Fills the version combo and the fields from the type's section.
void w_conn::loadSection(const QVariantMap &config, const QString &dbType, bool onlyNonEmpty,
                         bool withPassword) {
    const QVariantMap section = config.value(dbType).toMap();
    const int idx = ui.comboBox_dbVer->findText(
        section.value(QStringLiteral("DbServerVersion"), defaultVersion(dbType)).toString());
    ui.comboBox_dbVer->setCurrentIndex(idx >= 0 ? idx : 0);
    const std::pair<QLineEdit *, const char *> fields[] = {
        {ui.lineEdit_serverIp, "dbHost"},
        {ui.lineEdit_userName, "dbUser"},
        {ui.lineEdit_databaseFile, "dbName"},
        {ui.lineEdit_port, "dbPort"},
    };
    for (const auto &[edit, key] : fields) {
        const QString value = unscramble(section, QString::fromLatin1(key));
        if (!onlyNonEmpty || !value.isEmpty())
            edit->setText(value);
    }
    if (withPassword)
        ui.lineEdit_passWord->setText(unscramble(section, QStringLiteral("dbPwd")));
}

void w_conn::uf_dbtype_changed(int) {
    try {
        const QString type = ui.comboBox_dbType->currentText();
        const QVariantMap config = get_config();
        ui.comboBox_dbVer->clear();
        ui.comboBox_dbVer->addItems(versionItems(type));
        // On a type switch only non-empty saved values replace the fields; the password is set
        // separately below.
        loadSection(config, type, true, false);
        const QString saved = config.value(QStringLiteral("DbServerType"), kMsSql).toString();
        // The password is filled only for the type last saved; accept blanks the other type's
        // password, so there is none to show.
        ui.lineEdit_passWord->setText(
            saved == type ? unscramble(config.value(type).toMap(), QStringLiteral("dbPwd")) : QString());
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("uf_dbtype_changed"), e);
    }
}

void w_conn::uf_set_create_dbPrepare(int) {
    const bool on = ui.checkBox_Create->isChecked();
    // The Save button reads 创建 while creation is chosen, and the use-type combo is shown only
    // then.
    ui.buttonBox->button(QDialogButtonBox::Save)->setText(on ? QStringLiteral("创建") : QStringLiteral("保存"));
    ui.comboBox_useType->setVisible(on);
}

void w_conn::uf_set_test_constr() {
    try {
        // Setting the type fires uf_dbtype_changed, which reloads the saved section; the test
        // values set after it overwrite those fields.
        ui.comboBox_dbType->setCurrentText(kMsSql);
        ui.comboBox_dbVer->setCurrentText(QStringLiteral("2012及更高版本"));
        const shellsvc::TestDatabase t = shellsvc::publicTestDatabase();
        ui.lineEdit_serverIp->setText(t.host);
        ui.lineEdit_userName->setText(t.user);
        ui.lineEdit_passWord->setText(t.password);
        ui.lineEdit_databaseFile->setText(t.database);
        ui.lineEdit_port->setText(QStringLiteral("1433"));
        ui.checkBox_LongConnection->setChecked(false);
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("uf_set_test_constr"), e);
    }
}

void w_conn::uf_show_msg() {
    try {
        shellsvc::showTextFile(QStringLiteral(":/docs/docs/testdbmsg.txt"), this);
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("uf_show_msg"), e);
    }
}

bool w_conn::eventFilter(QObject *watched, QEvent *event) {
    // Only a press on one of the two labels is consumed; every other event goes on to the base
    // filter.
    if (event->type() == QEvent::MouseButtonPress) {
        if (watched == ui.label_test_con) {
            uf_set_test_constr();
            return true;
        }
        if (watched == ui.label_msg) {
            uf_show_msg();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool w_conn::createDatabase() {
    shellsvc::CreateRequest request;
    request.type = ui.comboBox_dbType->currentText();
    request.host = ui.lineEdit_serverIp->text();
    request.user = ui.lineEdit_userName->text();
    request.password = ui.lineEdit_passWord->text();
    request.database = ui.lineEdit_databaseFile->text();
    request.port = ui.lineEdit_port->text();
    request.version = ui.comboBox_dbVer->currentText();
    request.useType = ui.comboBox_useType->currentText();
    shellsvc::openBusy(QStringLiteral("创建数据库中..."));
    shellsvc::SetupResult result;
    // An exception from creation becomes one failure message, so the busy notice is still closed
    // and the text shown like any other.
    try {
        result = shellsvc::createDatabase(request);
    } catch (const std::exception &e) {
        result.ok = false;
        result.messages << QStringLiteral("创建数据库操作失败: ") + shellsvc::errorText(e);
    }
    shellsvc::closeBusy();
    for (const QString &m : std::as_const(result.messages))
        warn(m);
    // When the database name is already taken, the name field is focused and selected for
    // retyping.
    if (result.nameExists) {
        ui.lineEdit_databaseFile->setFocus();
        ui.lineEdit_databaseFile->selectAll();
    }
    if (result.ok && result.failures > 0)
        warn(shellsvc::setupFailureText(result.failures));
    return result.ok;
}

bool w_conn::uf_create_sqlserverdb() { return createDatabase(); }
bool w_conn::uf_create_mysqldb() { return createDatabase(); }

void w_conn::uf_Update_dataBase() {
    shellsvc::SetupResult result;
    try {
        result = shellsvc::upgradeDatabase();
    } catch (const std::exception &e) {
        result.messages << QStringLiteral("升级数据库出错！");
        guf_function::logErr(QStringLiteral("uf_Update_dataBase"), e);
    }
    shellsvc::closeBusy();
    for (const QString &m : std::as_const(result.messages))
        warn(m);
    // Seed failures are warned about even when the upgrade itself reported failure.
    if (result.failures > 0)
        warn(shellsvc::setupFailureText(result.failures));
}

void w_conn::accept() {
    try {
        const QString type = ui.comboBox_dbType->currentText();
        // 1. creation
        if (ui.checkBox_Create->isChecked()) {
            const bool ok = type == kMsSql ? uf_create_sqlserverdb() : uf_create_mysqldb();
            // A failed creation returns with the dialog open and the create box still checked, so
            // the user can correct the fields and retry.
            if (!ok)
                return;
            // The name now exists: a second OK must not try to create it again.
            ui.checkBox_Create->setChecked(false);
        }
        // 2. connection test
        const QString host = ui.lineEdit_serverIp->text();
        const QString user = ui.lineEdit_userName->text();
        const QString pwd = ui.lineEdit_passWord->text();
        const QString db = ui.lineEdit_databaseFile->text();
        const QString port = ui.lineEdit_port->text();
        // MySql is refused before testing when the build does not support several database types.
        if (type == kMySql && !guf_function::APP_SUPPORT_MUTIDB()) {
            msgBox(QStringLiteral("错误"), QStringLiteral("当前系统暂不支持%1数据库类型").arg(type), QMessageBox::Ok,
                   QMessageBox::Ok, QMessageBox::Warning);
            return;
        }
        try {
            // A failed test shows the driver's text after the type's own prefix and leaves the
            // dialog open with nothing saved.
            MSSQL::TestConnect(host, user, pwd, db, port, type);
        } catch (const std::exception &e) {
            msgBox(QStringLiteral("错误"),
                   (type == kMySql ? QStringLiteral("MySql数据库连接测试失败！")
                                   : QStringLiteral("数据库连接测试失败！")) +
                       shellsvc::errorText(e),
                   QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Critical);
            return;
        }
        // 3. save
        QVariantMap config = get_config();
        // The configuration is read again at save time, so its other keys are kept and only this
        // type's section and the shared keys change.
        config[QStringLiteral("DbServerType")] = type;
        QVariantMap section = config.value(type).toMap();
        // Each connection field is stored through guf_decode in its true direction, the one
        // unscramble reverses when the dialog opens.
        section[QStringLiteral("dbHost")] = guf_function::guf_decode(host, true);
        section[QStringLiteral("dbUser")] = guf_function::guf_decode(user, true);
        section[QStringLiteral("dbPwd")] = guf_function::guf_decode(pwd, true);
        section[QStringLiteral("dbName")] = guf_function::guf_decode(db, true);
        section[QStringLiteral("dbPort")] = guf_function::guf_decode(port, true);
        section[QStringLiteral("DbServerVersion")] = ui.comboBox_dbVer->currentText();
        config[type] = section;
        // Only one type keeps a saved password: the other type's section, if present, gets an
        // empty one.
        const QString other = type == kMySql ? kMsSql : kMySql;
        if (config.contains(other)) {
            QVariantMap otherSection = config.value(other).toMap();
            otherSection[QStringLiteral("dbPwd")] = QString();
            config[other] = otherSection;
        }
        config[QStringLiteral("LongConnection")] = ui.checkBox_LongConnection->isChecked();
        // If writing fails nothing is upgraded and the dialog stays open, though the creation step
        // may already have run.
        if (!set_config(config)) {
            warn(QStringLiteral("配置文件修改失败，连接设置没有保存！"));
            return;
        }
        // 4. upgrade and seeds
        shellsvc::openBusy(QStringLiteral("初始化数据库中..."));
        // The upgrade runs with the saved settings; its failures are warned about but do not stop
        // the dialog from accepting.
        uf_Update_dataBase();
        shellsvc::closeBusy();
        // 5. done
        lb_connect_suc = true;
        // The flag is set before closing so the caller, reading it after the dialog returns, sees
        // success.
        QDialog::accept();
    } catch (const std::exception &e) {
        // The busy notice is closed in case the failure came between opening and closing it.
        shellsvc::closeBusy();
        guf_function::logErr(QStringLiteral("w_conn.accept"), e);
        msgBox(QStringLiteral("错误"), shellsvc::errorText(e), QMessageBox::Ok, QMessageBox::Ok,
               QMessageBox::Critical);
    }
}

void w_conn::reject() {
    // Cancel always leaves the flag false, even after a creation succeeded.
    lb_connect_suc = false;
    QDialog::reject();
}
