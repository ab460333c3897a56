/*
 * Forwards the shell's service names to the other modules' functions, with two adaptations:
 * creation and upgrade results are copied into the shell's SetupResult, and modal dialogs go
 * through a replaceable runner held in a function-local static.
 */
#include "shell/shellservices.h"

#include "commonpack/buildsettings.h"
#include "commonpack/dbsetup.h"
#include "commonpack/guf_dbcontrol.h"
#include "commonpack/guf_lookups.h"
#include "commonpack/staffpassword.h"
#include "commonpack/virtualfields.h"
#include "widgets/FileViewer.h"
#include "widgets/process_status.h"

#include <QDialog>
#include <stdexcept>

namespace shellsvc {

// The two-argument guf_getright form is the admin test; rightAction passes an empty string and the
// id widened to qint64.
bool rightAdmin(DbCursor *cursor, const QString &user) {
    return guf_DbControl::guf_getright(cursor, user);
}

bool rightAction(DbCursor *cursor, const QString &user, int rightId) {
    return guf_DbControl::guf_getright(cursor, user, QString(), qint64(rightId));
}

bool rightSub(DbCursor *cursor, const QString &user, int rightId, int subRightId) {
    return guf_DbControl::guf_getright_sub(cursor, user, rightId, subRightId);
}

QString caption(DbCursor *cursor, int tableId, const QString &oldName, bool modiAble, int orderNum, MSSQL *ms) {
    return guf_DbControl::guf_get_virtualfieldsname(cursor, tableId, oldName, modiAble, orderNum, ms);
}

void onErrorDbReconnect(const std::exception &error, MSSQL *ms) {
    guf_DbControl::uf_Onerror_db_reconnect(error, ms);
}

QString setupFailureText(int failures) { return setupFailureWarning(failures); }

void openBusy(const QString &message) { openbox(message); }
void closeBusy() { closebox(); }

void showTextFile(const QString &path, QWidget *parent) {
    FileViewer viewer(path);
    Q_UNUSED(parent);
    runDialog(&viewer);
}

bool passwordMatches(const QString &stored, const QString &typed) {
    return staffPasswordCheck(typed, QVariant(stored)).ok;
}

bool passwordIsLegacy(const QString &stored) {
    return !staffPasswordIsHashed(stored);
}

QString passwordHash(const QString &typed) { return staffPasswordHash(typed); }

QString webServiceUrl() { return buildsettings::VK_WEBSERVICE_URL(); }
QString webServiceUser() { return buildsettings::VK_WEBSERVICE_USERNAME(); }
QString webServicePassword() { return buildsettings::VK_WEBSERVICE_PASSWORD(); }
QString opacDefaultUrl() { return buildsettings::VK_OPAC_URL(); }
QString updateServerUrl() { return buildsettings::VK_UPDATE_SERVER_URL(); }

TestDatabase publicTestDatabase() {
    return {buildsettings::VK_DEMO_DB_HOST(), buildsettings::VK_DEMO_DB_USER(),
            buildsettings::VK_DEMO_DB_PASSWORD(), buildsettings::VK_DEMO_DB_NAME()};
}

SetupResult createDatabase(const CreateRequest &request) {
    DbCreateInput in;
    in.host = request.host;
    in.user = request.user;
    in.password = request.password;
    in.database = request.database;
    in.port = request.port;
    in.version = request.version;
    in.useType = request.useType;
    // Each progress text from the setup code is passed to openbox, the same call openBusy makes.
    const DbSetupProgress progress = [](const QString &text) { openbox(text); };
    // Any type other than exactly "MySql" is created as SQL Server.
    const DbCreateResult r = request.type == QLatin1String("MySql") ? uf_create_mysqldb(in, progress)
                                                                     : uf_create_sqlserverdb(in, progress);
    SetupResult out;
    out.ok = r.ok;
    out.nameExists = r.focusDatabaseName;
    // A message is passed on only on failure and only when non-empty, so a success carries no
    // text.
    if (!r.ok && !r.message.isEmpty())
        out.messages << r.message;
    // Caption failures count only when creation succeeded; a failed creation reports zero, so no
    // setup-failure warning follows it.
    out.failures = r.ok ? r.captionFailures : 0;
    return out;
}

SetupResult upgradeDatabase() {
    const DbUpgradeResult r = uf_Update_dataBase();
    SetupResult out;
    out.ok = r.ok;
    if (!r.ok && !r.warning.isEmpty())
        out.messages << r.warning;
    // Unlike creation, seed failures are passed on whatever ok is.
    out.failures = r.seeds.failed;
    return out;
}

namespace {
// A function-local static, built on first use, holds the runner for the whole program; an empty
// function means none is set.
DialogRunner &runner() {
    static DialogRunner r;
    return r;
}
}  // namespace

void setDialogRunner(DialogRunner r) { runner() = std::move(r); }
void clearDialogRunner() { runner() = nullptr; }

int runDialog(QDialog *dialog) {
    // With a runner set, exec() is never called and the runner's return value is returned as the
    // dialog's result.
    if (runner())
        return runner()(dialog);
    return dialog->exec();
}

}  // namespace shellsvc
