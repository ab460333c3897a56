/*
 * Builds the location term of a list page for one user: a user holding right 2100 gets an empty
 * condition, any other user a bound subquery on the areas his role allows.
 */
#include "holdings/holdings_locationfilter.h"

#include "commonpack/guf_lookups.h"

namespace holdings_locationfilter {

PageCondition forUser(MSSQL *ms, const QString &userName, const QString &locationColumn, DbCursor *cursor)
{
    if (guf_DbControl::guf_getright(cursor, userName, QString(), 2100, ms))
        return {};
    return {locationColumn + QStringLiteral(" in (select hl_rar.areaid from tb_rolearearight hl_rar"
                                            " inner join tb_user hl_usr on hl_usr.roleid = hl_rar.roleid"
                                            " where hl_rar.allow = 1 and hl_usr.username = %s)"),
            {userName}};
}

}  // namespace holdings_locationfilter
