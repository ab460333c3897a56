#include "commonpack/guf_dbcontrol.h"

#include "commonpack/connecttype.h"

namespace guf_DbControl {

void uf_Onerror_db_reconnect(const std::exception &e, MSSQL *main_ms) noexcept
{
    if (!main_ms || !main_ms->LongConnection)
        return;
    const QString text = QString::fromUtf8(e.what());
    if (text.contains(QLatin1String("not connected"), Qt::CaseInsensitive)
        || text.contains(QLatin1String("lost connection to mysql"), Qt::CaseInsensitive))
        main_ms->LongConnection = false;
}

}  // namespace guf_DbControl
