#pragma once
// Shared bits of the benchmark programs: the server from the environment
// (VK_TEST_DB_HOST, VK_TEST_DB_PORT, VK_TEST_DB_USER, VK_TEST_DB_PASSWORD, as
// scripts/bench and scripts/test export them) and simple argument reading.
#include "commonpack/dbclient.h"

#include <QString>
#include <QStringList>
#include <cstdlib>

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

// "--name value" from the arguments, else the fallback.
inline QString option(const QStringList &args, const QString &name, const QString &fallback)
{
    const int i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args.at(i + 1) : fallback;
}

} // namespace bench
