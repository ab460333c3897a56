#pragma once
// Stand-in for the shared location filter of the list pages until it is in
// the common pack: a user whose role is no administrator role and lacks action
// right 2100 sees only the copies of the locations his role may use. The login
// name is bound; the allowed codes are read by the server.
#include "commonpack/pagelist_sql.h"

class DbCursor;
class MSSQL;

namespace holdings_locationfilter {

// The term on locationColumn for userName, or an empty condition when the
// user may see every location. The right is tested through the database
// object, or on the cursor without one. A database failure is raised.
PageCondition forUser(MSSQL *ms, const QString &userName, const QString &locationColumn,
                      DbCursor *cursor = nullptr);

}  // namespace holdings_locationfilter
