#pragma once
// The location filter of the list pages (holdings, current loans, circulation
// log): a user whose role neither is an administrator role nor has action
// right 2100 ("显示非馆藏地权限范围图书") sees only the rows whose location is one
// his role may use (tb_rolearearight rows with allow = 1).
//
// The term is condition text with one %s marker (the login name, bound); the
// allowed codes are read by the server in a sub-query, so no code or name ever
// becomes SQL text. A page adds it to its base condition once, when it sets
// its query:
//
//   PageCondition base{QStringLiteral("tb_info.bk_id = tb_bookstore.bk_id")};
//   base.andTerm(LocationFilter::forUser(main_ms.get(), loginUserName,
//                                        QStringLiteral("tb_bookstore.store")));
#include "commonpack/pagelist_sql.h"

#include <QString>

class DbCursor;
class MSSQL;

namespace LocationFilter {

// Action right that lifts the filter.
inline constexpr qint64 kRightAllLocations = 2100;

// "{locationColumn} in (...)" limited to the locations allowed to the role of
// the tb_user row named userName. locationColumn is the page's own column or
// expression (never user input). A name without a tb_user row allows nothing.
PageCondition term(const QString &locationColumn, const QString &userName);

// Tests right 2100 for userName (guf_getright, on the cursor, or through the
// database object when one is given) and returns the term above when the test
// fails, or an empty condition when the user may see every location. A
// database failure of the test is raised.
PageCondition forUser(MSSQL *ms, const QString &userName, const QString &locationColumn,
                      DbCursor *cursor = nullptr);

}  // namespace LocationFilter
