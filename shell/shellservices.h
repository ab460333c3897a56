#pragma once
// The shell's calls into the services of the other modules (rights, captions,
// busy notice, text viewer, staff passwords, build settings, database setup),
// gathered in one place so that the windows of the shell stay independent of
// those modules' exact signatures.
#include "commonpack/dbclient.h"

#include <QString>
#include <QStringList>
#include <exception>
#include <functional>

class DbCursor;
class MSSQL;
class QDialog;
class QWidget;

namespace shellsvc {

// The text of a failure: the driver's own text for a database error.
inline QString errorText(const std::exception &e) { return dbErrorText(e); }

// Staff rights, tested on the caller's cursor (no database object).
bool rightAdmin(DbCursor *cursor, const QString &user);
bool rightAction(DbCursor *cursor, const QString &user, int rightId);
bool rightSub(DbCursor *cursor, const QString &user, int rightId, int subRightId);

// Read-or-create of one configurable caption; never throws.
QString caption(DbCursor *cursor, int tableId, const QString &oldName, bool modiAble,
                int orderNum, MSSQL *ms);

// The lost-connection policy on the main window's database object.
void onErrorDbReconnect(const std::exception &error, MSSQL *ms);

// Busy notice and text viewer.
void openBusy(const QString &message);
void closeBusy();
void showTextFile(const QString &path, QWidget *parent);

// Staff passwords: whether a stored value accepts the typed password, whether
// the stored value is in the older scrambled form, and the one-way form.
bool passwordMatches(const QString &stored, const QString &typed);
bool passwordIsLegacy(const QString &stored);
QString passwordHash(const QString &typed);

// Build settings.
QString webServiceUrl();
QString webServiceUser();
QString webServicePassword();
QString opacDefaultUrl();
QString updateServerUrl();
struct TestDatabase {
    QString host, user, password, database;
};
TestDatabase publicTestDatabase();

// Database creation, upgrade and seeds (run from the connection dialog).
struct CreateRequest {
    QString type;        // "MsSqlServer" or "MySql"
    QString host, user, password, database, port;
    QString version;     // version choice text
    QString useType;     // use type text
};
struct SetupResult {
    bool ok = false;
    bool nameExists = false;     // creation refused: the database exists
    QStringList messages;        // texts to show, in order (title "警告")
    int failures = 0;            // seed rows or captions that could not be written
};
SetupResult createDatabase(const CreateRequest &request);
SetupResult upgradeDatabase();
// The one warning shown when seed rows or captions could not be written.
QString setupFailureText(int failures);

// Runs a modal dialog. Tests replace the runner to fill in and close dialogs
// without a display; the default is QDialog::exec().
using DialogRunner = std::function<int(QDialog *)>;
void setDialogRunner(DialogRunner runner);
void clearDialogRunner();
int runDialog(QDialog *dialog);

}  // namespace shellsvc
