/*
 * Creates a new library database on MySQL or SQL Server and runs the schema upgrade and seed rows
 * on an existing one. Creation opens a server login, checks that the name is free, creates the
 * database and runs the bundled script. It then writes the administrator password and the use-type
 * captions, turning every failure into a logged DbCreateResult message. ConnectionCloser keeps the
 * connection and cursor until the function returns, so the catch blocks can still look at them.
 * The upgrade adds a missing column and indexes through MSSQL, then inserts any absent seed rows
 * from the static tables and counts each outcome.
 */
#include "commonpack/dbsetup.h"

#include "commonpack/buildsettings.h"
#include "commonpack/guf_def.h"
#include "commonpack/keyfold.h"
#include "commonpack/staffpassword.h"

#include <QFile>
#include <exception>
#include <set>

namespace {

// Warning texts returned in DbCreateResult.message or DbUpgradeResult.warning; those with %1 get
// the driver's error text or the typed database name through arg.
const QString kWarnNameExists = QStringLiteral("数据库 '%1' 已存在，请重新输入其它数据库名称");
const QString kWarnScriptMissing = QStringLiteral("表内容创建失败，请检查创建文件是否丢失或重试！");
const QString kWarnMsOperational = QStringLiteral("创建数据库发生错误: %1");
const QString kWarnMsDatabase = QStringLiteral("数据库错误: %1");
const QString kWarnMyAccessDenied = QStringLiteral("提示：请检查用户名/密码是否正确，或用户是否有 CREATE 权限");
const QString kWarnMyOperational = QStringLiteral("创建数据库发生错误: %1");
const QString kWarnOther = QStringLiteral("创建数据库操作失败: %1");

// Passed to the progress call-back in this order: the first before connecting, the second after
// the database exists and before the script is loaded.
const QString kProgressCreate = QStringLiteral("创建数据库中...");
const QString kProgressTables = QStringLiteral("正在创建数据库表...");

// table_id under which writeCaption looks up, updates or inserts the tb_VirtualFieldsName rows for
// reader captions.
constexpr int kReaderCaptionTable = 103;

// A failure that is neither the client's nor the server's (port, missing row).
struct SetupError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A failure of a statement inside a script: the texts of every failing statement.
struct ScriptError {
    // One entry per failing statement, as executeScript returns them; ScriptError is not a
    // std::exception, so the creators catch it in its own clause, ahead of DbError.
    QStringList errors;
    // Joining with newlines makes the word tests in the is...Operational helpers run over all
    // statements at once: one matching statement classes the whole script failure as operational.
    QString text() const { return errors.join(QLatin1Char('\n')); }
};

// Errors of the MySQL client that concern the database's operation rather than
// the SQL: the client's own errors (no server, lost connection, ...) and the
// server's refusals (login, rights, connection limits, locks).
bool isMySqlOperational(int code, const QString &text)
{
    // Built once on first call; a script error arrives with code 0, which matches neither the
    // range nor this set, so only the text tests below can class it.
    static const std::set<int> serverCodes = {
        1040, 1044, 1045, 1053, 1081, 1129, 1130, 1133, 1142, 1143, 1158, 1159, 1160, 1161,
        1203, 1205, 1211, 1213, 1223, 1226, 1227, 1290, 1698};
    // The whole 2000–2999 range counts as operational, whatever the text says.
    if (code >= 2000 && code < 3000)
        return true;
    if (serverCodes.count(code))
        return true;
    // A statement of the script reports its text only: the same refusals by their words.
    static const char *const operationalTexts[] = {"Access denied", "Lost connection", "command denied to user",
                                                   "Lock wait timeout exceeded", "Deadlock found",
                                                   "Too many connections"};
    // Case-sensitive substring tests against the server's English message text.
    for (const char *words : operationalTexts)
        if (text.contains(QLatin1String(words)))
            return true;
    return false;
}

// SQL Server: failures to connect or log in, a lost connection and refused
// operations (missing permission) are operational; the rest are SQL errors.
bool isMsSqlOperational(int code, const QString &text)
{
    // Unlike the MySQL helper there is no code range; only the listed codes and the three texts
    // count.
    static const std::set<int> serverCodes = {
        262, 229, 230, 916, 4060, 4064, 18452, 18456, 18486, 18487, 18488, 1205, 3101};
    if (serverCodes.count(code))
        return true;
    // Only the permission test ignores case; "Not connected" and "Login failed" must match
    // exactly.
    return text.contains(QLatin1String("Not connected")) || text.contains(QLatin1String("Login failed"))
           || text.contains(QLatin1String("permission denied"), Qt::CaseInsensitive);
}

int portNumber(const QString &port)
{
    bool ok = false;
    // Surrounding spaces are dropped first: " 3306 " gives 3306. An empty field fails toInt and
    // throws, while "0" is accepted.
    const int value = port.trimmed().toInt(&ok);
    // Anything outside 0–65535, such as "70000", is rejected with a SetupError, which the creators
    // report through their std::exception clause as kWarnOther.
    if (!ok || value < 0 || value > 65535)
        throw SetupError(QStringLiteral("端口号 '%1' 不是有效的数字").arg(port).toStdString());
    return value;
}

// The server login that creation works with, before a database is chosen.
DbConnectParams serverParams(const QString &type, const DbCreateInput &input)
{
    DbConnectParams params;
    // The long lock wait is set for every creation connection, whichever server type the caller
    // names.
    params.lockWaitSeconds = kLongLockWaitSeconds;
    params.type = type;
    params.host = input.host;
    // The port is re-rendered from the parsed number, so " 03306" reaches the driver as "3306".
    params.port = QString::number(portNumber(input.port));
    params.user = input.user;
    params.password = input.password;
    return params;
}

// Closes the cursor and the connection whatever happens.
struct ConnectionCloser {
    std::shared_ptr<DbConnection> connection;
    std::shared_ptr<DbCursor> cursor;
    ~ConnectionCloser()
    {
        // The cursor is closed before its connection; each close swallows its own exception, so a
        // failing cursor close still lets the connection close and nothing escapes the destructor.
        try {
            if (cursor)
                cursor->close();
        } catch (...) {
        }
        try {
            if (connection)
                connection->close();
        } catch (...) {
        }
    }
};

// Logs detail under the function name in where and returns a result whose ok stays false; the
// user-facing message and the logged detail can differ, as with the fixed access-denied hint.
DbCreateResult failure(const QString &message, const char *where, const QString &detail)
{
    guf_function::logErr(QString::fromLatin1(where), detail);
    DbCreateResult result;
    result.message = message;
    return result;
}

// Stores the one-way form of the initial administrator password in the seed row.
void storeAdminPassword(DbCursor &cursor)
{
    // The password goes through staffPasswordHash first, so only its hashed form is written; the
    // value is bound through %s placeholders, not spliced into the SQL.
    cursor.execute(QStringLiteral("UPDATE tb_user SET password = %s WHERE username = %s"),
                   {staffPasswordHash(buildsettings::VK_INITIAL_ADMIN_PASSWORD()), QStringLiteral("admin")});
    // Zero affected rows means no row named admin existed after the script; that is turned into a
    // SetupError and ends creation as a failure.
    if (cursor.rowcount() < 1)
        throw SetupError("管理员账户admin不存在，初始密码未能写入");
}

// Writes one reader caption (set-new on the creation cursor); throws on failure.
void writeCaption(DbCursor &cursor, const UseTypeCaption &caption)
{
    // Looks up the caption row by (table 103, old name) so that a row already present is updated
    // rather than duplicated.
    cursor.execute(QStringLiteral("SELECT tb_VirtualFieldsName.new_name, tb_VirtualFieldsName.modi_able, "
                                  "tb_VirtualFieldsName.ordernum FROM tb_VirtualFieldsName WHERE "
                                  "(tb_VirtualFieldsName.table_id = %s) AND (tb_VirtualFieldsName.old_name = %s)"),
                   {kReaderCaptionTable, caption.oldName});
    const DbRows rows = cursor.fetchall();
    if (!rows.isEmpty()) {
        // Both branches leave the same state: modi_able true, the caption's ordernum and new name.
        // Any DbError propagates to the caller.
        cursor.execute(QStringLiteral("UPDATE tb_VirtualFieldsName SET modi_able = %s, ordernum = %s, new_name = %s "
                                      "WHERE (tb_VirtualFieldsName.table_id = %s) AND "
                                      "(tb_VirtualFieldsName.old_name = %s)"),
                       {true, caption.ordernum, caption.newName, kReaderCaptionTable, caption.oldName});
    } else {
        cursor.execute(QStringLiteral("INSERT INTO tb_VirtualFieldsName (table_id, old_name, new_name, modi_able, "
                                      "ordernum) VALUES (%s, %s, %s, %s, %s)"),
                       {kReaderCaptionTable, caption.oldName, caption.newName, true, caption.ordernum});
    }
}

// Writes the four use-type captions; returns how many failed (each logged).
int writeUseTypeCaptions(DbCursor &cursor, const QString &useType)
{
    // Each caption gets its own try, so one failed write does not stop the rest; the count ends up
    // in DbCreateResult.captionFailures and creation still reports ok.
    int failed = 0;
    for (const UseTypeCaption &caption : useTypeCaptions(useType)) {
        try {
            writeCaption(cursor, caption);
        } catch (const std::exception &e) {
            ++failed;
            // The log line names the caption's old name, which is the key the row would have been
            // written under.
            guf_function::logErr(QStringLiteral("创建数据库时写入读者字段名称[%1]失败!").arg(caption.oldName), e);
        }
    }
    return failed;
}

} // namespace

QString load_txtFile(const QString &path)
{
    QFile file(path);
    // Failure to open returns a null QString; a file that opens but is empty returns an empty one.
    // Callers test isEmpty, which treats both as a missing script.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    // The whole content is decoded as UTF-8 in one read.
    const QString text = QString::fromUtf8(file.readAll());
    file.close();
    return text;
}

QList<UseTypeCaption> useTypeCaptions(const QString &useType)
{
    // The default names equal the old names, so any use type not matched below writes each caption
    // with its own name.
    QStringList names = {QStringLiteral("工作单位"), QStringLiteral("读者部门"), QStringLiteral("读者科室"),
                         QStringLiteral("读者职务")};
    // Only these exact texts change the names; for example "大学版" maps the second old name "读者部门"
    // to "读者系别".
    if (useType == u"大学版")
        names = {QStringLiteral("学校名称"), QStringLiteral("读者系别"), QStringLiteral("读者年级"),
                 QStringLiteral("读者班级")};
    else if (useType == u"中小学版")
        names = {QStringLiteral("学校名称"), QStringLiteral("读者届别"), QStringLiteral("读者年级"),
                 QStringLiteral("读者班级")};
    else if (useType == u"绘本馆" || useType == u"幼儿园版")
        names = {QStringLiteral("学校名称"), QStringLiteral("年龄阶段"), QStringLiteral("读者年级"),
                 QStringLiteral("读者班级")};
    // Both lists hold four entries in the same order, so index i pairs each old name with its new
    // name.
    const QStringList oldNames = {QStringLiteral("工作单位"), QStringLiteral("读者部门"), QStringLiteral("读者科室"),
                                  QStringLiteral("读者职务")};
    QList<UseTypeCaption> out;
    for (int i = 0; i < oldNames.size(); ++i)
        out.append({oldNames[i], names[i], 120 + 10 * i});
    return out;
}

DbCreateResult uf_create_mysqldb(const DbCreateInput &input, const DbSetupProgress &progress)
{
    const char *where = "uf_create_mysqldb";
    // An empty call-back is allowed; the header's default argument is an empty function.
    if (progress)
        progress(kProgressCreate);
    const QString type = QStringLiteral("MySql");
    ConnectionCloser holder;
    try {
        DbConnectParams params = serverParams(type, input);
        // Set on the parameters before dbOpen, so it is a property of this connection; the SQL
        // Server path never sets it.
        params.multiStatements = true;
        holder.connection = dbOpen(params);
        holder.cursor = holder.connection->cursor();
        DbCursor &cursor = *holder.cursor;

        // First name check, before anything is created; a match returns the name-exists warning
        // with focusDatabaseName set, without touching the server.
        cursor.execute(QStringLiteral("SELECT SCHEMA_NAME FROM INFORMATION_SCHEMA.SCHEMATA WHERE SCHEMA_NAME = %s"),
                       {input.database});
        if (!cursor.fetchall().isEmpty()) {
            DbCreateResult result = failure(kWarnNameExists.arg(visibleKeyText(input.database)), where,
                                            QStringLiteral("数据库已存在: %1").arg(visibleKeyText(input.database)));
            result.focusDatabaseName = true;
            return result;
        }

        // Only the exact 8.0 combo text selects the 8.0 collation and script; any other text,
        // including "5.7及以上版本", gets utf8mb4_general_ci and the low-version script.
        const bool v80 = input.version == kMySqlVersion80;
        // The name is quoted as an identifier for the MySql type before being spliced into CREATE
        // and USE, which cannot take bound parameters.
        const QString quoted = dbquote::identifier(type, input.database);
        // No IF NOT EXISTS: a database of that name that the test could not see
        // (created meanwhile, or hidden from this login) must be refused, never
        // handed to a script that drops its tables.
        try {
            cursor.execute(QStringLiteral("CREATE DATABASE %1 DEFAULT CHARACTER SET utf8mb4 COLLATE %2")
                               .arg(quoted, v80 ? QStringLiteral("utf8mb4_0900_ai_ci")
                                                : QStringLiteral("utf8mb4_general_ci")));
        } catch (const DbError &e) {
            // Any other DbError is rethrown to the outer DbError clause, where it is classed as
            // operational or as a plain SQL failure.
            if (e.nativeCode() == 1007) {   // database exists
                DbCreateResult result = failure(kWarnNameExists.arg(visibleKeyText(input.database)), where, e.text());
                result.focusDatabaseName = true;
                return result;
            }
            throw;
        }
        // A commit follows each stage (database, script, password, captions), so each finished
        // stage stays even when a later one fails.
        holder.connection->commit();

        if (progress)
            progress(kProgressTables);
        // If the script is missing, the database just created is left in place and the warning
        // asks the user to check the file or retry.
        const QString script = load_txtFile(v80 ? kMySqlCreateScript : kMySqlLowVersionCreateScript);
        if (script.isEmpty())
            return failure(kWarnScriptMissing, where, QStringLiteral("创建脚本缺失或为空"));

        // The script runs in the new database only after this USE; executeScript runs on the same
        // connection and returns error texts instead of throwing.
        cursor.execute(QStringLiteral("USE %1").arg(quoted));
        const QStringList errors = holder.connection->executeScript(script);
        if (!errors.isEmpty())
            throw ScriptError{errors};
        holder.connection->commit();

        // The password is written after the script commit, because the UPDATE needs tb_user with
        // its admin row.
        storeAdminPassword(cursor);
        holder.connection->commit();

        DbCreateResult result;
        // Caption failures do not fail creation: ok is still set and the caller sees the count.
        result.captionFailures = writeUseTypeCaptions(cursor, input.useType);
        holder.connection->commit();
        result.ok = true;
        return result;
    } catch (const ScriptError &e) {
        // Script failures are tested with code 0, so only the operational words in the joined text
        // decide the branch.
        const QString text = e.text();
        if (isMySqlOperational(0, text)) {
            // An access refusal gets the fixed hint about user name, password and CREATE right,
            // without the server's text; the text still goes to the log.
            if (text.contains(QLatin1String("Access denied")))
                return failure(kWarnMyAccessDenied, where, text);
            return failure(kWarnMyOperational.arg(text), where, text);
        }
        return failure(kWarnOther.arg(text), where, text);
    } catch (const DbError &e) {
        // Driver errors are tested by their native code first, then by text, through the same
        // helper as script errors.
        if (isMySqlOperational(e.nativeCode(), e.text())) {
            if (e.text().contains(QLatin1String("Access denied")))
                return failure(kWarnMyAccessDenied, where, e.text());
            return failure(kWarnMyOperational.arg(e.text()), where, e.text());
        }
        return failure(kWarnOther.arg(e.text()), where, e.text());
    } catch (const std::exception &e) {
        const QString text = QString::fromUtf8(e.what());
        return failure(kWarnOther.arg(text), where, text);
    }
}

DbCreateResult uf_create_sqlserverdb(const DbCreateInput &input, const DbSetupProgress &progress)
{
    const char *where = "uf_create_sqlserverdb";
    if (progress)
        progress(kProgressCreate);
    const QString type = QStringLiteral("MsSqlServer");
    ConnectionCloser holder;
    try {
        DbConnectParams params = serverParams(type, input);
        // Connects to "master" because the new database cannot be named in the login before it
        // exists.
        params.database = QStringLiteral("master");
        holder.connection = dbOpen(params);
        holder.cursor = holder.connection->cursor();
        DbCursor &cursor = *holder.cursor;
        // Every step takes effect as it runs (CREATE DATABASE cannot run inside
        // the transaction that the client's implicit mode would open).
        cursor.execute(QStringLiteral("SET IMPLICIT_TRANSACTIONS OFF"));

        // First name check, from the catalogue of the server the login reaches; a match returns
        // before anything is created.
        cursor.execute(QStringLiteral("SELECT name FROM sys.databases WHERE name = %s"), {input.database});
        if (!cursor.fetchall().isEmpty()) {
            DbCreateResult result = failure(kWarnNameExists.arg(visibleKeyText(input.database)), where,
                                            QStringLiteral("数据库已存在: %1").arg(visibleKeyText(input.database)));
            result.focusDatabaseName = true;
            return result;
        }
        // Quoted for the MsSqlServer type; no collation is given, so the server's default applies.
        const QString quoted = dbquote::identifier(type, input.database);
        try {
            cursor.execute(QStringLiteral("CREATE DATABASE %1").arg(quoted));
        } catch (const DbError &e) {
            // Any other DbError goes to the outer DbError clause.
            if (e.nativeCode() == 1801) {   // database exists: the name was taken meanwhile
                DbCreateResult result = failure(kWarnNameExists.arg(visibleKeyText(input.database)), where, e.text());
                result.focusDatabaseName = true;
                return result;
            }
            throw;
        }

        if (progress)
            progress(kProgressTables);
        // SQL Server has one script for every version choice; the version field is not read here.
        const QString script = load_txtFile(kSqlServerCreateScript);
        if (script.isEmpty())
            return failure(kWarnScriptMissing, where, QStringLiteral("创建脚本缺失或为空"));

        // With implicit transactions off, the script, the password and the captions each take
        // effect at once; no commit call is made on this path.
        cursor.execute(QStringLiteral("USE %1").arg(quoted));
        const QStringList errors = holder.connection->executeScript(script);
        if (!errors.isEmpty())
            throw ScriptError{errors};

        // A missing admin row throws SetupError, caught below as kWarnOther, while the database
        // and its tables stay in place.
        storeAdminPassword(cursor);
        DbCreateResult result;
        result.captionFailures = writeUseTypeCaptions(cursor, input.useType);
        result.ok = true;
        return result;
    } catch (const ScriptError &e) {
        const QString text = e.text();
        // Script errors carry no native code, so 0 is passed and only the texts decide between the
        // operational and the database warning.
        if (isMsSqlOperational(0, text))
            return failure(kWarnMsOperational.arg(text), where, text);
        return failure(kWarnMsDatabase.arg(text), where, text);
    } catch (const DbError &e) {
        // A DbError with no connection yet means dbOpen itself failed; that is always reported as
        // operational, whatever its code.
        if (!holder.connection || isMsSqlOperational(e.nativeCode(), e.text()))
            return failure(kWarnMsOperational.arg(e.text()), where, e.text());
        return failure(kWarnMsDatabase.arg(e.text()), where, e.text());
    } catch (const std::exception &e) {
        const QString text = QString::fromUtf8(e.what());
        return failure(kWarnOther.arg(text), where, text);
    }
}

// ---- Upgrade and seeds ------------------------------------------------------

namespace {

// One seed row of tb_actionbutton; uf_SYStem_Init copies the fields straight into the insert.
struct ActionButtonSeed {
    int code;
    const char *caption;
    const char *img;
    int group1;
    bool defaultAllow;
    bool rightSub;
    // Always rows are written for every edition, AboveZero only when verType is above 0, Dcgl only
    // when verType is at least fucDcgl.
    enum Gate { Always, AboveZero, Dcgl } gate;
};

// Keyed by code: a row whose right_id already exists is counted as present and left as it is, so
// edits to captions or images here do not reach databases that already have the code.
const ActionButtonSeed kActionButtons[] = {
    {1010, "书籍编目管理", "pic\\qqmenubar\\manage.gif", 1, false, true, ActionButtonSeed::Always},
    {1020, "书籍典藏管理", "pic\\qqmenubar\\collectmanage.gif", 1, false, true, ActionButtonSeed::Always},
    {2010, "期刊编目管理", "pic\\qqmenubar\\magzcata.gif", 1, false, true, ActionButtonSeed::AboveZero},
    {2020, "期刊典藏管理", "pic\\qqmenubar\\magzcollect.gif", 1, false, true, ActionButtonSeed::AboveZero},
    {2030, "过刊合订管理", "pic\\qqmenubar\\magzbound.gif", 1, false, true, ActionButtonSeed::AboveZero},
    {1025, "流通管理", "pic\\qqmenubar\\circulate.gif", 1, false, true, ActionButtonSeed::Always},
    {1026, "账务管理", "pic\\qqmenubar\\accountmanage.gif", 1, false, false, ActionButtonSeed::Always},
    {1027, "充值管理", "pic\\qqmenubar\\account.gif", 1, false, false, ActionButtonSeed::Always},
    {1028, "读者管理", "pic\\qqmenubar\\readermanage.gif", 1, false, false, ActionButtonSeed::Always},
    {1029, "读者角色管理", "pic\\qqmenubar\\readerrole.gif", 1, false, false, ActionButtonSeed::Always},
    {1030, "出版社管理", "pic\\qqmenubar\\publisher.gif", 2, false, false, ActionButtonSeed::Always},
    {1040, "分类号管理", "pic\\qqmenubar\\bookclass.gif", 2, false, false, ActionButtonSeed::Always},
    {1043, "典藏归类管理", "pic\\qqmenubar\\bookclass.gif", 2, false, false, ActionButtonSeed::Dcgl},
    {1045, "馆藏地管理", "pic\\qqmenubar\\collection.gif", 2, false, false, ActionButtonSeed::Always},
    {1048, "损坏列表管理", "pic\\qqmenubar\\collection.gif", 2, false, false, ActionButtonSeed::Always},
    {1049, "种次号管理", "pic\\qqmenubar\\zchmax.gif", 2, false, false, ActionButtonSeed::Always},
    {1051, "当前流通资料管理", "pic\\qqmenubar\\circulation.gif", 2, false, false, ActionButtonSeed::Always},
    {1052, "当前预借资料管理", "pic\\qqmenubar\\bookreserve.gif", 2, false, false, ActionButtonSeed::Always},
    {1053, "逾期未还资料管理", "pic\\qqmenubar\\unpaid.gif", 2, false, false, ActionButtonSeed::Always},
    {1054, "当前流通日志管理", "pic\\qqmenubar\\logbook.gif", 2, false, false, ActionButtonSeed::Always},
    {1055, "资料借阅排行榜", "pic\\qqmenubar\\rankinglist.gif", 2, false, false, ActionButtonSeed::Always},
    {1056, "图书清点", "pic\\qqmenubar\\bookinventories.gif", 2, false, false, ActionButtonSeed::Always},
    {2056, "期刊清点", "pic\\qqmenubar\\magzinvent.gif", 2, false, false, ActionButtonSeed::AboveZero},
    {1060, "编目连接管理", "pic\\qqmenubar\\directorylink.gif", 3, false, false, ActionButtonSeed::Always},
    {1065, "连接服务器管理", "pic\\qqmenubar\\dataconnect.gif", 3, false, false, ActionButtonSeed::Always},
    {1070, "系统初始化", "pic\\qqmenubar\\datainit.gif", 3, false, false, ActionButtonSeed::Always},
    {1075, "公告管理", "pic\\qqmenubar\\info.gif", 3, false, false, ActionButtonSeed::Always},
    {1077, "系统参数设置", "pic\\qqmenubar\\sysset.gif", 3, false, false, ActionButtonSeed::Always},
    {1078, "读卡器设置设置", "pic\\qqmenubar\\cardreader.gif", 3, false, false, ActionButtonSeed::Always},
    {1079, "查询端管理", "pic\\qqmenubar\\opac.gif", 3, false, false, ActionButtonSeed::Always},
    {1080, "备份管理", "pic\\qqmenubar\\systembackup.gif", 3, false, false, ActionButtonSeed::Always},
    {1081, "备份日志管理", "pic\\qqmenubar\\backuplog.gif", 3, false, false, ActionButtonSeed::Always},
    {1090, "用户管理", "pic\\qqmenubar\\systembackup.gif", 3, false, false, ActionButtonSeed::Always},
    {1100, "用户角色管理", "pic\\qqmenubar\\systembackup.gif", 3, false, false, ActionButtonSeed::Always},
    {2100, "显示非馆藏地权限范围图书", "", -1, true, false, ActionButtonSeed::Always},
};

// One seed row of tb_ActionReader; aboveZeroOnly rows are skipped unless the edition's verType is
// above 0.
struct ActionReaderSeed {
    int code;
    const char *caption;
    const char *unit;
    // Stored as text, which lets a row hold a non-numeric default next to numeric ones.
    const char *defaultValue;
    bool aboveZeroOnly;
};

const ActionReaderSeed kActionReaders[] = {
    {1010, "书籍默认借阅天数", "(天)", "15", false},
    {1011, "期刊默认借阅天数", "(天)", "15", true},
    {1013, "书籍默认日租金", "(元)", "0.00", false},
    {1014, "期刊默认日租金", "(元)", "0.00", true},
    {1016, "书籍非默认日租金折扣", "(%)", "100", false},
    {1017, "期刊非默认日租金折扣", "(%)", "100", true},
    {1020, "书籍最多可借数量", "(本)", "3", false},
    {1022, "期刊最多可借数量", "(本)", "3", true},
    {1026, "合计可外借总数量", "(本)", "3", true},
    {1027, "归还书籍每过期一天罚款", "(元)", "0.00", false},
    {1028, "归还期刊每过期一天罚款", "(元)", "0.00", true},
    {1030, "会员有效期", "(天)", "365", false},
    {1040, "可续借次数", "(次)", "3", false},
    {1050, "预借有效期限", "(天)", "3", false},
    {1055, "书籍最短必须持有期限", "(天)", "0", false},
    {1056, "期刊最短必须持有期限", "(天)", "0", true},
    {1060, "会员可出借最低余额限制", "(元)", "0.00", false},
    {1080, "外借图书价格合计金额限制", "(元)", "无限制", false},
    {2100, "书籍丢失按原价倍数赔偿", "(倍)", "1", false},
    {2110, "期刊丢失按原价倍数赔偿", "(倍)", "1", true},
};

// Insert-if-absent through ms: a query for the key, then the insert.
bool insertIfAbsent(MSSQL &ms, const QString &probe, const QVariant &key, const QString &insert,
                    const QVariantList &values, const QString &what, SeedOutcome *outcome)
{
    // Starts as Failed, so a probe that throws, an insert that returns false or an insert that
    // throws all leave Failed.
    SeedOutcome result = SeedOutcome::Failed;
    try {
        // Probe and insert are two separate statements through ms, so a row added by another
        // client in between makes the insert run against a key that is already there.
        const DbRows rows = ms.ExecQuery_Auto(probe, {key});
        if (!rows.isEmpty()) {
            result = SeedOutcome::Present;
        } else {
            try {
                if (ms.ExecNonQuery_Auto(insert, values))
                    result = SeedOutcome::Inserted;
                else
                    guf_function::logErr(QStringLiteral("新增%1[%2]失败!").arg(what, key.toString()));
            } catch (const std::exception &e) {
                guf_function::logErr(QStringLiteral("新增%1[%2]失败!").arg(what, key.toString()), e);
            }
        }
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("检索%1[%2]失败!").arg(what, key.toString()), e);
    }
    // outcome is written on every path when given, so callers may pass an uninitialised variable.
    if (outcome)
        *outcome = result;
    // The bool cannot tell a present key from a failure; only outcome can.
    return result == SeedOutcome::Inserted;
}

// Adds one to exactly one of the three counters, so the counters add up to the number of rows
// tried.
void count(SeedResult &result, SeedOutcome outcome)
{
    switch (outcome) {
    case SeedOutcome::Inserted: ++result.inserted; break;
    case SeedOutcome::Present: ++result.present; break;
    case SeedOutcome::Failed: ++result.failed; break;
    }
}

} // namespace

SeedEdition SeedEdition::current()
{
    // Reads both constants at each call; the header uses this as the default edition argument.
    return SeedEdition{guf_function::APP_VERTYPE(), guf_function::FUC_DCGL()};
}

bool uf_set_readerstate(qint64 state, const QString &name, MSSQL &ms, SeedOutcome *outcome)
{
    return insertIfAbsent(ms, QStringLiteral("SELECT rd_state FROM tb_ReaderState WHERE rd_state = %s"), state,
                          QStringLiteral("INSERT INTO tb_ReaderState( rd_state,statename )  VALUES ( %s, %s )"),
                          {state, name}, QStringLiteral("读者状态"), outcome);
}

bool uf_set_actionbutton(qint64 code, const QString &caption, const QString &img_url, qint64 group1,
                         bool default_allow, bool right_sub, MSSQL &ms, SeedOutcome *outcome)
{
    return insertIfAbsent(ms, QStringLiteral("SELECT right_id FROM tb_actionbutton WHERE right_id = %s"), code,
                          QStringLiteral("INSERT INTO tb_actionbutton( right_id, right_name, img_url, "
                                         "group1,default_allow,right_sub) VALUES ( %s, %s, %s, %s, %s, %s )"),
                          {code, caption, img_url, group1, default_allow, right_sub}, QStringLiteral("操作权限"),
                          outcome);
}

bool uf_set_actionreaderrightid(qint64 code, const QString &caption, const QString &unit,
                                const QString &default_value, MSSQL &ms, SeedOutcome *outcome)
{
    return insertIfAbsent(ms, QStringLiteral("SELECT right_id FROM tb_ActionReader WHERE right_id = %s"), code,
                          QStringLiteral("INSERT INTO tb_ActionReader( right_id, right_name, "
                                         "scaleunit,default_value) VALUES ( %s, %s, %s, %s )"),
                          {code, caption, unit, default_value}, QStringLiteral("读者角色参数"), outcome);
}

SeedResult uf_SYStem_Init(MSSQL &ms, const SeedEdition &edition)
{
    SeedResult result;
    // Each seed call writes this before count reads it.
    SeedOutcome outcome;
    const struct {
        int state;
        const char *name;
    } states[] = {{0, "正常"}, {1, "停用"}, {2, "挂失"}};
    // Reader states 0, 1 and 2 are always seeded, whatever the edition.
    for (const auto &s : states) {
        uf_set_readerstate(s.state, QString::fromUtf8(s.name), ms, &outcome);
        count(result, outcome);
    }
    // Example: with verType 0 and fucDcgl 1, the four AboveZero buttons and the Dcgl button are
    // skipped, leaving 30 of the 35; of the 20 reader parameters the 8 aboveZeroOnly ones are
    // skipped; with the 3 states, 45 rows are tried.
    for (const ActionButtonSeed &b : kActionButtons) {
        if (b.gate == ActionButtonSeed::AboveZero && !(edition.verType > 0))
            continue;
        if (b.gate == ActionButtonSeed::Dcgl && !(edition.verType >= edition.fucDcgl))
            continue;
        uf_set_actionbutton(b.code, QString::fromUtf8(b.caption), QString::fromUtf8(b.img), b.group1,
                            b.defaultAllow, b.rightSub, ms, &outcome);
        count(result, outcome);
    }
    for (const ActionReaderSeed &r : kActionReaders) {
        if (r.aboveZeroOnly && !(edition.verType > 0))
            continue;
        uf_set_actionreaderrightid(r.code, QString::fromUtf8(r.caption), QString::fromUtf8(r.unit),
                                   QString::fromUtf8(r.defaultValue), ms, &outcome);
        count(result, outcome);
    }
    // Failures are counted and logged but do not stop the loop; the caller decides what to show,
    // e.g. through setupFailureWarning.
    if (result.failed > 0)
        guf_function::logErr(QStringLiteral("系统初始数据写入失败项数"), result.failed);
    return result;
}

DbUpgradeResult uf_Update_dataBase()
{
    try {
        // Building the MSSQL is inside the try, so a constructor that throws also ends in the
        // generic upgrade warning with ok false.
        MSSQL ms;
        return uf_Update_dataBase(ms);
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("uf_Update_dataBase"), e);
        DbUpgradeResult result;
        result.ok = false;
        result.warning = QStringLiteral("升级数据库出错！");
        return result;
    }
}

QList<UpgradeIndex> upgradeIndexes()
{
    // The EAN-13 index of the bibliographic records, the index of the log rows
    // of an item (the circulation log's location filter and title search), and
    // the copies of a location (the lists' counts under the location filter).
    return {{QStringLiteral("tb_info"), QStringLiteral("index_ean13"), QStringLiteral("bk_ean13")},
            {QStringLiteral("tb_borrowed"), QStringLiteral("index_borrowed_zl"), QStringLiteral("zl_id, zl_kind")},
            {QStringLiteral("tb_bookstore"), QStringLiteral("index_bookstore_store"), QStringLiteral("store, barid")},
            {QStringLiteral("tb_magzstore"), QStringLiteral("index_magzstore_store"), QStringLiteral("store, barid")}};
}

DbUpgradeResult uf_Update_dataBase(MSSQL &ms, const SeedEdition &edition)
{
    DbUpgradeResult result;
    // Switched for the whole run and not restored afterwards, so the passed ms keeps short
    // connections and the long lock wait.
    ms.LongConnection = false;
    // Adding a column or an index waits for the desks still working on the table.
    ms.lockWaitSeconds = kLongLockWaitSeconds;
    // Logs the warning with its detail, marks result failed and returns a copy of it; every
    // upgrade step returns through this on failure, so seedsRan stays false.
    auto fail = [&](const QString &warning, const QString &detail) {
        guf_function::logErr(QStringLiteral("uf_Update_dataBase"), warning, detail);
        result.ok = false;
        result.warning = warning;
        return result;
    };

    // Column probe: the reader-role location-loan limit.
    try {
        // The SELECT names limit_cnt, so any failure of it, not only a missing column, leads to
        // the ALTER below; the rows are not used.
        ms.ExecQuery_Auto(QStringLiteral("SELECT  tb_ReaderRoleAreaRight.areaid FROM tb_ReaderRoleAreaRight  WHERE "
                                         "tb_ReaderRoleAreaRight.roleid = 0 AND tb_ReaderRoleAreaRight.limit_cnt = 0"));
    } catch (const std::exception &) {
        try {
            // An ALTER that returns false or throws stops the upgrade before the indexes and the
            // seeds.
            if (!ms.ExecNonQuery_Auto(QStringLiteral("ALTER TABLE tb_ReaderRoleAreaRight add limit_cnt int NULL")))
                return fail(QStringLiteral("升级数据库出错！"), QString());
        } catch (const std::exception &e) {
            return fail(QStringLiteral("升级数据库出错！"), QString::fromUtf8(e.what()));
        }
    }

    for (const UpgradeIndex &ix : upgradeIndexes()) {
        const QString &table = ix.table;
        const QString &name = ix.name;
        // Example: the first entry gives "CREATE INDEX index_ean13 ON tb_info (bk_ean13)".
        const QString create = QStringLiteral("CREATE INDEX %1 ON %2 (%3)").arg(name, table, ix.columns);
        if (ms.DatabaseType == QLatin1String("MsSqlServer")) {
            const QString warning = QStringLiteral("升级MsSqlServer数据库索引%1出错！").arg(name);
            try {
                // The existence test and the CREATE go as one statement, so the server skips an
                // index it already has on that table.
                if (!ms.ExecNonQuery_Auto(QStringLiteral("IF NOT EXISTS (SELECT name FROM sys.indexes WHERE name = "
                                                         "N'%1' AND object_id = OBJECT_ID(N'%2')) ")
                                              .arg(name, table)
                                          + create))
                    return fail(warning, QString());
            } catch (const std::exception &e) {
                return fail(warning, QString::fromUtf8(e.what()));
            }
        } else if (ms.DatabaseType == QLatin1String("MySql")) {
            // MySQL has no IF NOT EXISTS form used here, so the index is counted first in the
            // current database's statistics and created only at zero.
            qint64 found = 0;
            try {
                const DbRows rows = ms.ExecQuery_Auto(
                    QStringLiteral("SELECT COUNT(*) FROM INFORMATION_SCHEMA.STATISTICS WHERE TABLE_SCHEMA = DATABASE() "
                                   "AND TABLE_NAME = %s AND INDEX_NAME = %s"),
                    {table, name});
                // An empty result is turned into an exception so that it fails the same way as a
                // query error.
                if (rows.isEmpty() || rows.first().isEmpty())
                    throw SetupError("no count");
                found = rows.first().first().toLongLong();
            } catch (const std::exception &e) {
                return fail(QStringLiteral("升级MySql新增数据库中的索引%1检索时发生错误，操作失败！").arg(name),
                            QString::fromUtf8(e.what()));
            }
            if (found == 0) {
                const QString warning = QStringLiteral("升级MySql数据库索引%1出错！").arg(name);
                try {
                    if (!ms.ExecNonQuery_Auto(create))
                        return fail(warning, QString());
                } catch (const std::exception &e) {
                    return fail(warning, QString::fromUtf8(e.what()));
                }
            }
        }
    }

    // Reached only when every upgrade step succeeded; seed failures are counted in result.seeds
    // and do not set ok to false.
    result.seeds = uf_SYStem_Init(ms, edition);
    result.seedsRan = true;
    return result;
}

QString setupFailureWarning(int failures)
{
    // The count is put into the message as a number, e.g. 2 gives "...有2项...".
    return QStringLiteral("初始化数据库时有%1项系统数据写入失败，数据库尚未完整，请查看错误日志后重试！").arg(failures);
}
