/*
 * Builds a test's library database: TestDb reserves the name, its empty database is dropped, the
 * creation code makes the real one on the test server, and the upgrade then runs on it. Any failed
 * step throws std::runtime_error with the step's own message.
 */
#include "libraryschema.h"

#include "commonpack/connecttype.h"
#include "commonpack/dbsetup.h"

#include <stdexcept>

namespace vktest {

std::unique_ptr<TestDb> createLibraryDatabase(const QString &testName, const QString &useType)
{
    auto db = std::make_unique<TestDb>(testName);

    // TestDb makes an empty database of that name; the creation code makes its
    // own and refuses a name that exists, so the empty one goes first.
    {
        auto admin = dbOpen(serverParams());
        auto cur = admin->cursor();
        // The name is spliced into the statement text, so it is quoted as a MySql identifier.
        cur->execute(QStringLiteral("DROP DATABASE %1").arg(dbquote::identifier(QStringLiteral("MySql"), db->name())));
        admin->close();
    }

    const TestServer server = testServer();
    DbCreateInput input;
    input.host = server.host;
    input.port = server.port;
    input.user = server.user;
    input.password = server.password;
    input.database = db->name();
    input.version = kMySqlVersion57;
    input.useType = useType;
    const DbCreateResult created = uf_create_mysqldb(input);
    if (!created.ok)
        throw std::runtime_error(("library database not created: " + created.message).toStdString());
    // Creation may report ok while some captions failed; the test treats that as a failure too.
    if (created.captionFailures)
        throw std::runtime_error(setupFailureWarning(created.captionFailures).toStdString());

    MSSQL ms(db->settings());
    // The upgrade reaches the new database through a client built from the TestDb's settings.
    const DbUpgradeResult upgraded = uf_Update_dataBase(ms);
    if (!upgraded.ok)
        throw std::runtime_error(("library database not upgraded: " + upgraded.warning).toStdString());
    if (upgraded.seeds.failed)
        throw std::runtime_error(setupFailureWarning(upgraded.seeds.failed).toStdString());
    return db;
}

}  // namespace vktest
