/*
 * Takes a handle out of long-connection mode when dbConnectionLost recognises an exception's
 * message as a lost connection.
 */
#include "commonpack/guf_dbcontrol.h"

#include "commonpack/connecttype.h"

namespace guf_DbControl {

void uf_Onerror_db_reconnect(const std::exception &e, MSSQL *main_ms) noexcept
{
    if (!main_ms || !main_ms->LongConnection)
        return;
    if (dbConnectionLost(QString::fromUtf8(e.what())))
        main_ms->LongConnection = false;
}

}  // namespace guf_DbControl
