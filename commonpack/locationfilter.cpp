/*
 * Builds the location term of the list pages: a sub-query over tb_rolearearight joined to tb_user,
 * with the login name bound to its single %s marker rather than written into the text.
 */
#include "commonpack/locationfilter.h"

#include "commonpack/guf_lookups.h"

namespace LocationFilter {

PageCondition term(const QString &locationColumn, const QString &userName)
{
    PageCondition t;
    t.text = locationColumn
             + QStringLiteral(" in (select lf_rar.areaid from tb_rolearearight lf_rar"
                              " inner join tb_user lf_usr on lf_usr.roleid = lf_rar.roleid"
                              " where lf_rar.allow = 1 and lf_usr.username = %s)");
    t.values = {userName};
    return t;
}

PageCondition forUser(MSSQL *ms, const QString &userName, const QString &locationColumn, DbCursor *cursor)
{
    // A user holding kRightAllLocations gets an empty condition, which andTerm then skips.
    if (guf_DbControl::guf_getright(cursor, userName, QString(), kRightAllLocations, ms))
        return {};
    return term(locationColumn, userName);
}

}  // namespace LocationFilter
