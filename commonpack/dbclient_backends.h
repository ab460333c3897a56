#pragma once
// The two server back ends of the client layer; reached through dbOpen().
#include "commonpack/dbclient.h"

namespace dbclient_detail {
std::shared_ptr<DbConnection> openMySql(const DbConnectParams &params);
std::shared_ptr<DbConnection> openMsSql(const DbConnectParams &params);
}
