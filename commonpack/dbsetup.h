#pragma once
// Database setup without windows: creation of a new library database from the
// built-in scripts, the schema upgrade and the system seed rows. The connection
// dialog calls these, shows the busy notice through the progress call-back and
// shows the returned messages (all titled "警告", warning icon, OK button).
#include "commonpack/connecttype.h"

#include <QList>
#include <QString>
#include <functional>

// ---- Creation -------------------------------------------------------------

// Version choices of the MySQL server type (the SQL Server choices
// "2012及更高版本" and "兼容版本" run the same script).
inline const QString kMySqlVersion80 = QStringLiteral("8.0及以上版本");
inline const QString kMySqlVersion57 = QStringLiteral("5.7及以上版本");

// Script resources.
inline const QString kSqlServerCreateScript = QStringLiteral(":/docs/docs/sqlserverdb.sql");
inline const QString kMySqlCreateScript = QStringLiteral(":/docs/docs/mysqldb.sql");
inline const QString kMySqlLowVersionCreateScript = QStringLiteral(":/docs/docs/mysqldblv.sql");

// What the connection dialog holds when OK is pressed with the create box ticked.
struct DbCreateInput {
    QString host;
    QString user;
    QString password;
    QString database;   // the new database's name, exactly as typed
    QString port;       // the port field's text; must be a whole number
    QString version;    // the version combo's text
    QString useType;    // comboBox_useType's text
};

struct DbCreateResult {
    bool ok = false;
    QString message;                  // on failure: the text of the warning to show
    bool focusDatabaseName = false;   // on failure: the name exists; focus and select the name field
    int captionFailures = 0;          // on success: use-type captions that could not be written
};

// Called with "创建数据库中..." first and "正在创建数据库表..." before the script.
using DbSetupProgress = std::function<void(const QString &text)>;

// The whole text of a resource read as UTF-8, or a null QString when it cannot be opened.
QString load_txtFile(const QString &path);

// Creates database input.database on the MySQL server and runs the script of
// the version choice in it, stores the initial administrator password and
// writes the use-type captions. Every failure is logged and returned.
DbCreateResult uf_create_mysqldb(const DbCreateInput &input, const DbSetupProgress &progress = {});
// The same on SQL Server (database "master" first, script as one batch).
DbCreateResult uf_create_sqlserverdb(const DbCreateInput &input, const DbSetupProgress &progress = {});

// The reader captions that a use type gets at creation (caption table 103).
struct UseTypeCaption {
    QString oldName;
    QString newName;
    int ordernum = 0;
};
QList<UseTypeCaption> useTypeCaptions(const QString &useType);

// ---- Upgrade and seeds ------------------------------------------------------

// The edition constants that decide which seed rows exist.
struct SeedEdition {
    int verType = 0;    // guf_function::APP_VERTYPE()
    int fucDcgl = 0;    // guf_function::FUC_DCGL()
    static SeedEdition current();
};

struct SeedResult {
    int inserted = 0;   // rows written now
    int present = 0;    // rows whose key was already there
    int failed = 0;     // rows whose query or insert failed (logged)
};

struct DbUpgradeResult {
    bool ok = true;            // false: an upgrade step failed; warning holds its message
    QString warning;
    bool seedsRan = false;
    SeedResult seeds;
};

// The indexes that the upgrade adds to a database made before them (columns
// as the index lists them).
struct UpgradeIndex {
    QString table, name, columns;
};
QList<UpgradeIndex> upgradeIndexes();

// Upgrade and seeds on a fresh MSSQL built from the saved settings.
DbUpgradeResult uf_Update_dataBase();
// Upgrade and seeds through ms (switched to short connections and the long
// lock wait, kLongLockWaitSeconds, for the run).
DbUpgradeResult uf_Update_dataBase(MSSQL &ms, const SeedEdition &edition = SeedEdition::current());

// The code seeds: reader states, action rights, reader-role parameters.
SeedResult uf_SYStem_Init(MSSQL &ms, const SeedEdition &edition = SeedEdition::current());

enum class SeedOutcome { Inserted, Present, Failed };

// Insert-if-absent of one code row; true when it inserted. outcome, when given,
// tells a present key from a failure.
bool uf_set_readerstate(qint64 state, const QString &name, MSSQL &ms, SeedOutcome *outcome = nullptr);
bool uf_set_actionbutton(qint64 code, const QString &caption, const QString &img_url, qint64 group1,
                         bool default_allow, bool right_sub, MSSQL &ms, SeedOutcome *outcome = nullptr);
bool uf_set_actionreaderrightid(qint64 code, const QString &caption, const QString &unit,
                                const QString &default_value, MSSQL &ms, SeedOutcome *outcome = nullptr);

// The one warning shown when seed rows or captions could not be written.
QString setupFailureWarning(int failures);
