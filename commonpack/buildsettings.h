#pragma once
// Build settings: every value that the program carries built in and takes as
// configuration. Each one is a function named after the environment variable
// that overrides it: when that variable is set (even to an empty text) its value
// is used, otherwise the neutral default below.
#include <QString>

namespace buildsettings {

// Password of the account "admin" that database creation stores (one-way form).
QString VK_INITIAL_ADMIN_PASSWORD();          // default "admin"

// Remote cataloguing web service: full address (path
// /bookwebservice/bookwebservice.asmx) and its account.
QString VK_WEBSERVICE_URL();                  // http://bookws.example.invalid/bookwebservice/bookwebservice.asmx
QString VK_WEBSERVICE_USERNAME();             // empty
QString VK_WEBSERVICE_PASSWORD();             // empty

// Whether a service address above points somewhere: an address with a host
// that is not under the reserved top-level domain "invalid" of the neutral
// defaults. An empty text points nowhere either.
bool isConfiguredAddress(const QString &address);

// Default outside library catalogue (OPAC), ending in the path /F/.
QString VK_OPAC_URL();                        // http://opac.example.invalid/F/

// Update server base address: scheme, host and port, no path.
QString VK_UPDATE_SERVER_URL();               // http://update.example.invalid:8001

// Public demonstration library database (SQL Server).
QString VK_DEMO_DB_HOST();                    // demo.example.invalid
QString VK_DEMO_DB_USER();                    // demo
QString VK_DEMO_DB_PASSWORD();                // empty
QString VK_DEMO_DB_NAME();                    // librarydemo

} // namespace buildsettings
