/*
 * Each setting is a function that looks up its environment variable through setting() and returns
 * the built-in default when the variable is unset. isConfiguredAddress tells a real service
 * address apart from the defaults, which all lie under the reserved domain "invalid".
 */
#include "commonpack/buildsettings.h"

#include <QUrl>
#include <QtGlobal>

namespace {
QString setting(const char *name, const QString &fallback)
{
    if (qEnvironmentVariableIsSet(name))
        return qEnvironmentVariable(name);
    return fallback;
}
} // namespace

namespace buildsettings {

QString VK_INITIAL_ADMIN_PASSWORD()
{
    return setting("VK_INITIAL_ADMIN_PASSWORD", QStringLiteral("admin"));
}

QString VK_WEBSERVICE_URL()
{
    return setting("VK_WEBSERVICE_URL",
                   QStringLiteral("http://bookws.example.invalid/bookwebservice/bookwebservice.asmx"));
}

QString VK_WEBSERVICE_USERNAME() { return setting("VK_WEBSERVICE_USERNAME", QString()); }
QString VK_WEBSERVICE_PASSWORD() { return setting("VK_WEBSERVICE_PASSWORD", QString()); }

bool isConfiguredAddress(const QString &address)
{
    const QString host = QUrl(address.trimmed()).host(QUrl::FullyDecoded).toLower();
    return !host.isEmpty() && host != QLatin1String("invalid") && !host.endsWith(QLatin1String(".invalid"))
           && !host.endsWith(QLatin1String(".invalid."));
}

QString VK_OPAC_URL() { return setting("VK_OPAC_URL", QStringLiteral("http://opac.example.invalid/F/")); }

QString VK_UPDATE_SERVER_URL()
{
    return setting("VK_UPDATE_SERVER_URL", QStringLiteral("http://update.example.invalid:8001"));
}

QString VK_DEMO_DB_HOST() { return setting("VK_DEMO_DB_HOST", QStringLiteral("demo.example.invalid")); }
QString VK_DEMO_DB_USER() { return setting("VK_DEMO_DB_USER", QStringLiteral("demo")); }
QString VK_DEMO_DB_PASSWORD() { return setting("VK_DEMO_DB_PASSWORD", QString()); }
QString VK_DEMO_DB_NAME() { return setting("VK_DEMO_DB_NAME", QStringLiteral("librarydemo")); }

} // namespace buildsettings
