#pragma once
// Statement texts of the list pager and the search terms of the list pages.
//
// A page's condition is SQL text with one %s marker per value plus the list of
// those values (PageCondition). The pager binds the values for the count and
// for the page statements of MySQL and SQL Server 2012; for the paging
// procedure of older SQL Server, which only takes SQL text, the values are
// rendered as literals by dbquote::mssqlRenderStatement (dbquote::mssqlLiteral)
// before the procedure's own quoting. Outside literals, a "%" of a condition
// that has values is written "%%" (the client layer's marker rules).
#include <QString>
#include <QVariant>
#include <QVariantList>

struct PageCondition {
    QString text;          // condition without WHERE; empty for none
    QVariantList values;   // one value per %s marker of text, in order

    bool isEmpty() const { return text.trimmed().isEmpty(); }
    // Appends " and " + term (or takes the term alone when this is empty); an
    // empty term (a location filter that does not apply) adds nothing.
    PageCondition &andTerm(const PageCondition &term);
};

// The fast form of a page's statements on a large library (optional). The
// page's keys are counted and selected, one page at a time, from keyFrom: the
// ordered table alone, plus only what the condition needs, with the same
// aliases as the page's FROM. Only the keys of the page are then joined to the
// page's FROM, so that the joins and the select-list subqueries run for those
// rows alone. keyOrder is the page's order made unique by a key tie-breaker
// (columns separated by ",", all ascending); a page in the second half of the
// list is read backwards, so that the last page costs what the first does.
// The rows, their order and the count are those of the plain form, provided
// the page's FROM joins keyFrom's rows along keys that neither drop nor repeat
// a row.
//
// keyCondition, when not empty, is the page's condition as it applies to
// keyFrom. The keys are then selected with it, and the page's rows are joined
// with the page's own condition: a page whose FROM lists its tables and whose
// condition joins them sets it (the condition without the join terms of the
// tables keyFrom leaves out, or the whole condition). countCondition, when not empty, is the same
// condition in the form that counts fastest (the key condition is read along
// the order and stops after one page; the count reads every row).
//
// keyFrom may be a derived table whose text holds %s markers; their values
// then lead keyCondition's values (the markers of keyFrom come first in the
// statement). countSql, when not empty, is the page's own count statement
// (one row, one number) with countValues bound to its markers: for a count
// that no single FROM and condition give fast, such as a sum of counts.
struct PageKeyPlan {
    QString keyFrom;
    QString keyColumn;   // the unique key, as written in keyFrom and in the page's FROM
    QString keyOrder;
    PageCondition keyCondition;     // empty: the page's condition
    PageCondition countCondition;   // empty: keyCondition
    QString countSql;               // empty: the count over keyFrom
    QVariantList countValues;

    bool isSet() const { return !keyFrom.isEmpty() && !keyColumn.isEmpty() && !keyOrder.isEmpty(); }
};

struct PageStatement {
    QString sql;
    QVariantList values;   // bound by the client layer; empty for the procedure call
};

class PageListSql {
public:
    // "select count(*) from {from}[ WHERE {condition}]" with the condition's values.
    static PageStatement countStatement(const QString &from, const PageCondition &condition);

    // One page of rows. databaseType "MsSqlServer" or "MySql"; databaseVersion
    // "兼容版本" selects the procedure tb_pro_PageList on SQL Server.
    // pageCurrent is the page number from 1 (0 when the list is empty).
    static PageStatement pageStatement(const QString &databaseType, const QString &databaseVersion,
                                       const QString &from, const QString &fields,
                                       const PageCondition &condition, const QString &order,
                                       qint64 pageCurrent, qint64 pageSize);

    // With a key plan: the count over the plan's keyFrom, and the keyed page
    // (count: the rows counted last, which tells a page in the second half).
    // The older SQL Server's paging procedure keeps the plain form.
    static PageStatement countStatement(const QString &from, const PageCondition &condition,
                                        const PageKeyPlan &plan);
    static PageStatement pageStatement(const QString &databaseType, const QString &databaseVersion,
                                       const QString &from, const QString &fields,
                                       const PageCondition &condition, const QString &order,
                                       qint64 pageCurrent, qint64 pageSize, const PageKeyPlan &plan,
                                       qint64 count);
    static PageStatement keyedPage(const QString &databaseType, const QString &from, const QString &fields,
                                   const PageCondition &condition, const PageKeyPlan &plan, qint64 size,
                                   qint64 offset, qint64 count);

    // The three forms, for tests and for pageStatement.
    static PageStatement mysqlPage(const QString &from, const QString &fields, const PageCondition &condition,
                                   const QString &order, qint64 size, qint64 offset);
    static PageStatement mssqlOffsetPage(const QString &from, const QString &fields,
                                         const PageCondition &condition, const QString &order, qint64 size,
                                         qint64 offset);
    static QString mssqlProcedurePage(const QString &from, const QString &fields, const PageCondition &condition,
                                      const QString &order, qint64 page, qint64 size);

    // A configurable caption used as a column alias in a select list, quoted as
    // an identifier by the server's rules (`..` on MySQL, [..] on SQL Server):
    // whatever the caption holds, it stays one name.
    static QString captionAlias(const QString &databaseType, const QString &caption);

    // One search term of a list page on a column (taken from the page's own
    // field list, never from the user) with the operator code of the page's
    // operator box and the typed value:
    //   "like" (and any unknown code) contains, "left like" begins with,
    //   "right like" ends with: "{column} Like %s ESCAPE '!'"; the user's own
    //       % and _ keep their wildcard meaning, his [ and ! match literally
    //       (the value stays bound either way);
    //   "str=", "str<>", "str>", "str<", "str>=", "str<=": "{column} = %s" ...
    //       with the value as text;
    //   "int>", "int<", "int=", "int<>", "int>=", "int<=": "{column} > %s" ...
    //       with the value as a Decimal (a text that is no plain number throws
    //       std::invalid_argument);
    //   "between": "({column} between %s and %s)" with value and value2.
    // The returned text has no leading " and ".
    static PageCondition searchTerm(const QString &column, const QString &opCode, const QVariant &value,
                                    const QVariant &value2 = QVariant());

    // The value of a LIKE pattern whose own characters match literally (escape '!').
    static QString escapeLike(const QString &value);
    // As escapeLike, but % and _ stay wildcards (the search forms' pattern).
    static QString escapeLikeKeepWildcards(const QString &value);

    // A term that the server tests row by row as it reads the rows in the
    // key order (a subquery term it would otherwise turn into a join and a
    // sort of every row): "(CASE WHEN term THEN 1 ELSE 0 END) = 1".
    static PageCondition rowByRow(const PageCondition &term);

    static bool usesProcedure(const QString &databaseType, const QString &databaseVersion);
};
