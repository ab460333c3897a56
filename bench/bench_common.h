#pragma once
// Shared bits of the benchmark programs: the server from the environment
// (VK_TEST_DB_HOST, VK_TEST_DB_PORT, VK_TEST_DB_USER, VK_TEST_DB_PASSWORD, as
// scripts/bench and scripts/test export them), the settings of a client on it,
// simple argument reading and timing.
#include "commonpack/dbclient.h"
#include "commonpack/guf_def.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

namespace bench {

inline QString env(const char *name, const char *fallback = "")
{
    const char *v = std::getenv(name);
    return QString::fromLocal8Bit(v && *v ? v : fallback);
}

inline DbConnectParams serverParams(const QString &database, bool multiStatements = false)
{
    DbConnectParams p;
    p.type = QStringLiteral("MySql");
    p.host = env("VK_TEST_DB_HOST", "127.0.0.1");
    p.port = env("VK_TEST_DB_PORT", "3306");
    p.user = env("VK_TEST_DB_USER", "vkadmin");
    p.password = env("VK_TEST_DB_PASSWORD");
    p.database = database;
    p.multiStatements = multiStatements;
    // The generator's bulk statements on a million copies may run for minutes.
    p.readWriteTimeoutSeconds = 0;
    return p;
}

// The settings document of a client (long connection, MySQL) on the bench
// server and database, as the main window's MSSQL object reads it.
inline QVariantMap clientSettings(const QString &database)
{
    const DbConnectParams p = serverParams(database);
    auto scramble = [](const QString &v) { return QVariant(guf_function::guf_decode(v, true)); };
    const QVariantMap mysql{{QStringLiteral("DbServerVersion"), QStringLiteral("5.7及以上版本")},
                            {QStringLiteral("dbHost"), scramble(p.host)},
                            {QStringLiteral("dbPort"), scramble(p.port)},
                            {QStringLiteral("dbUser"), scramble(p.user)},
                            {QStringLiteral("dbPwd"), scramble(p.password)},
                            {QStringLiteral("dbName"), scramble(database)}};
    return {{QStringLiteral("DbServerType"), QStringLiteral("MySql")},
            {QStringLiteral("DbServerVersion"), QStringLiteral("5.7及以上版本")},
            {QStringLiteral("LongConnection"), true},
            {QStringLiteral("LoginGcdID"), QStringLiteral("00001")},
            {QStringLiteral("MySql"), mysql}};
}

// "--name value" from the arguments, else the fallback.
inline QString option(const QStringList &args, const QString &name, const QString &fallback)
{
    const int i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args.at(i + 1) : fallback;
}

// The bench database named by "--db", by default the million-copy library.
inline QString databaseOption(const QStringList &args)
{
    return option(args, QStringLiteral("--db"), QStringLiteral("vkbench_1000000"));
}

// The page benchmarks run without a display unless a platform is chosen.
inline void offscreenByDefault()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The median of the times (the mean of the middle two for an even count), 0 for none.
inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Milliseconds that f takes.
inline double timed(const std::function<void()> &f)
{
    QElapsedTimer t;
    t.start();
    f();
    return t.nsecsElapsed() / 1e6;
}

} // namespace bench
