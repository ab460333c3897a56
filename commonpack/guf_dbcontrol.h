#pragma once
// Database helpers of the guf_DbControl family. This header holds the
// lost-connection policy; the rights look-ups, dictionaries and the circulation
// engine add their functions to the same namespace from their own headers.
#include <exception>

class MSSQL;

namespace guf_DbControl {

// Drops main_ms from long to short connections when e reports a connection
// that is gone ("Not connected" from SQL Server, "Lost connection to MySQL"
// from MySQL, in any letter case) while main_ms is in long-connection mode.
// Nothing else: no message, no reconnection, the broken connection is left to
// the caller's release step. Never throws; a null main_ms is ignored.
void uf_Onerror_db_reconnect(const std::exception &e, MSSQL *main_ms) noexcept;

}  // namespace guf_DbControl
