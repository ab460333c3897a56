// vkdemo: creates the demonstration library database (when it does not exist
// yet) through the program's own creation code, upgrades and seeds it, writes
// the connection into the user's settings file and, while the library holds
// nothing but (part of) the small demonstration library, fills it up
// (demolibrary.h).
//
//   VKDEMO_DB_PASSWORD=secret vkdemo --host 127.0.0.1 --port 33061 --user vkadmin --database vkdemo
//
// The password is taken from the environment so that it does not show in the
// process list. Exit code 0 on success, 1 on any failure (with the reason on
// standard error).
#include "demolibrary.h"

#include "commonpack/config.h"
#include "commonpack/connecttype.h"
#include "commonpack/dbsetup.h"
#include "commonpack/guf_def.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

namespace {
QTextStream &err() {
    static QTextStream s(stderr);
    return s;
}
}  // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Prepares the demonstration library database."));
    parser.addHelpOption();
    const QCommandLineOption hostOpt(QStringLiteral("host"), QStringLiteral("Server host."), QStringLiteral("host"),
                                     QStringLiteral("127.0.0.1"));
    const QCommandLineOption portOpt(QStringLiteral("port"), QStringLiteral("Server port."), QStringLiteral("port"));
    const QCommandLineOption userOpt(QStringLiteral("user"), QStringLiteral("Server login."), QStringLiteral("user"));
    const QCommandLineOption dbOpt(QStringLiteral("database"), QStringLiteral("Database name."),
                                   QStringLiteral("name"), QStringLiteral("vkdemo"));
    parser.addOptions({hostOpt, portOpt, userOpt, dbOpt});
    parser.process(app);
    if (!parser.isSet(portOpt) || !parser.isSet(userOpt)) {
        err() << "vkdemo: --port and --user are required\n";
        return 1;
    }

    DbCreateInput in;
    in.host = parser.value(hostOpt);
    in.port = parser.value(portOpt);
    in.user = parser.value(userOpt);
    in.password = qEnvironmentVariable("VKDEMO_DB_PASSWORD");
    in.database = parser.value(dbOpt);
    // MariaDB takes the 5.7 script (its collations have no utf8mb4_0900_ai_ci).
    in.version = kMySqlVersion57;
    in.useType = QStringLiteral("通用版");

    const DbCreateResult created = uf_create_mysqldb(in);
    if (created.ok) {
        QTextStream(stdout) << "vkdemo: created database " << in.database << "\n";
        if (created.captionFailures > 0)
            err() << "vkdemo: " << setupFailureWarning(created.captionFailures) << "\n";
    } else if (created.focusDatabaseName) {
        QTextStream(stdout) << "vkdemo: database " << in.database << " exists, kept as it is\n";
    } else {
        err() << "vkdemo: " << created.message << "\n";
        return 1;
    }

    try {
        QVariantMap config = get_config();
        config[QStringLiteral("DbServerType")] = QStringLiteral("MySql");
        QVariantMap section = config.value(QStringLiteral("MySql")).toMap();
        section[QStringLiteral("dbHost")] = guf_function::guf_decode(in.host, true);
        section[QStringLiteral("dbUser")] = guf_function::guf_decode(in.user, true);
        section[QStringLiteral("dbPwd")] = guf_function::guf_decode(in.password, true);
        section[QStringLiteral("dbName")] = guf_function::guf_decode(in.database, true);
        section[QStringLiteral("dbPort")] = guf_function::guf_decode(in.port, true);
        section[QStringLiteral("DbServerVersion")] = in.version;
        config[QStringLiteral("MySql")] = section;
        if (config.contains(QStringLiteral("MsSqlServer"))) {
            QVariantMap other = config.value(QStringLiteral("MsSqlServer")).toMap();
            other[QStringLiteral("dbPwd")] = QString();
            config[QStringLiteral("MsSqlServer")] = other;
        }
        config[QStringLiteral("LongConnection")] = false;
        if (!set_config(config)) {
            err() << "vkdemo: the settings file " << config_path() << " could not be written\n";
            return 1;
        }
    } catch (const std::exception &e) {
        err() << "vkdemo: " << e.what() << "\n";
        return 1;
    }

    const DbUpgradeResult upgraded = uf_Update_dataBase();
    if (!upgraded.ok) {
        err() << "vkdemo: " << upgraded.warning << "\n";
        return 1;
    }
    if (upgraded.seeds.failed > 0)
        err() << "vkdemo: " << setupFailureWarning(upgraded.seeds.failed) << "\n";
    QTextStream(stdout) << "vkdemo: settings written to " << config_path() << "\n";

    try {
        MSSQL ms;
        // Untouched, or a fill that stopped half-way: filled up. A library
        // that staff have worked in is kept as it is.
        if (demolibrary::holdsOnlyDemoRows(ms) && demolibrary::fill(ms))
            QTextStream(stdout) << "vkdemo: demonstration library filled\n";
    } catch (const std::exception &e) {
        err() << "vkdemo: the demonstration library could not be filled: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
