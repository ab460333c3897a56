/*
 * Builds the SQL texts of the two statistics lists, the current loans of one kind and the
 * circulation log, plus their key plans for paging. currentLoans and circulationLog give the
 * select list, FROM text, order, location column and captions. The *Keys functions take such a
 * query together with the location filter and search term built on its columns, and move them onto
 * smaller joins. Columns are matched and moved by plain text replacement, so a filter or term must
 * contain the column or expression exactly as the query spells it. Values stay in the conditions'
 * value lists, ordered as their markers appear in the final text.
 */
#include "dictionary/analysis_queries.h"

namespace AnalysisQueries {

namespace {

// Only the exact text "MsSqlServer" selects the MS SQL dialect; any other type, the empty one
// included, gets the other dialect.
bool isMsSql(const QString &databaseType)
{
    return databaseType == QLatin1String("MsSqlServer");
}

// The term with every occurrence of the column or expression `from` written as `to`.
PageCondition retarget(PageCondition term, const QString &from, const QString &to)
{
    // QString::replace changes every textual occurrence and leaves the values alone, so a term on
    // tb_info.bk_name moved to lb_i.bk_name keeps its markers and their values in the same order.
    term.text.replace(from, to);
    return term;
}

// An always-true starting term with no values, so later terms can be appended to it without
// treating the first one specially.
PageCondition allRows()
{
    return {QStringLiteral("(1=1)"), {}};
}

// The periodical price is read as text of at most 20 characters: nvarchar on MS SQL, CHAR on the
// other dialect.
QString priceText(const QString &databaseType, const QString &column)
{
    return isMsSql(databaseType) ? QStringLiteral("CAST(%1 AS nvarchar(20))").arg(column)
                                 : QStringLiteral("CAST(%1 AS CHAR(20))").arg(column);
}

}  // namespace

QString textConstant(const QString &databaseType, const QString &text)
{
    QString quoted = text;
    // Each single quote is doubled, so O'Neil becomes 'O''Neil', or N'O''Neil' on MS SQL, where
    // the N prefix marks a Unicode literal.
    quoted.replace(u'\'', QStringLiteral("''"));
    return (isMsSql(databaseType) ? QStringLiteral("N'") : QStringLiteral("'")) + quoted + u'\'';
}

// The joins sit in from, so baseCondition is only the true term. The fields and captions lists
// must stay in the same order, because positions 0, 1 and 6 are the barcode, kind and reader
// columns that the header's constants read back.
AnalysisQuery currentLoans(const QString &databaseType, const QString &kindText, const ReaderCaptions &c)
{
    // Any text other than kBooks, empty included, selects the periodical tables.
    const bool books = kindText == kBooks;
    const QString borrow = books ? QStringLiteral("tb_bookborrow") : QStringLiteral("tb_magzborrow");
    const QString store = books ? QStringLiteral("tb_bookstore") : QStringLiteral("tb_magzstore");
    AnalysisQuery q;
    if (books) {
        // The left join to tb_info keeps a loan whose copy has no record, showing a NULL title and
        // price; the periodical chain below uses inner joins throughout.
        q.from = QStringLiteral("tb_bookborrow inner join tb_reader on tb_bookborrow.rd_id = tb_reader.rd_id"
                                " inner join tb_bookstore on tb_bookstore.barid = tb_bookborrow.zl_id"
                                " left join tb_info on tb_info.bk_id = tb_bookstore.bk_id");
    } else {
        q.from = QStringLiteral("tb_magzborrow inner join tb_reader on tb_magzborrow.rd_id = tb_reader.rd_id"
                                " inner join tb_magzstore on tb_magzstore.barid = tb_magzborrow.zl_id"
                                " inner join tb_magzcollect on tb_magzstore.clt_id = tb_magzcollect.clt_id"
                                " inner join tb_infomagz on tb_magzcollect.qk_id = tb_infomagz.qk_id");
    }
    const QString title = books ? QStringLiteral("tb_info.bk_name") : QStringLiteral("tb_infomagz.qk_name");
    const QString price = books ? QStringLiteral("tb_info.bk_pric")
                                : priceText(databaseType, QStringLiteral("tb_magzcollect.clt_price"));
    // Position 1 is a constant, not a column, so every row carries the kind text; the return
    // action reads it back to pick kind 1 or 2.
    const QStringList fields{
        borrow + QStringLiteral(".zl_id"),
        textConstant(databaseType, books ? kBooks : kPeriodicals),
        title,
        price,
        store + QStringLiteral(".store"),
        store + QStringLiteral(".place"),
        borrow + QStringLiteral(".rd_id"),
        QStringLiteral("tb_reader.rd_name"),
        QStringLiteral("tb_reader.rd_sex"),
        borrow + QStringLiteral(".bor_date"),
        borrow + QStringLiteral(".rtn_date"),
        borrow + QStringLiteral(".cont_cnt"),
        borrow + QStringLiteral(".username"),
        QStringLiteral("tb_reader.rd_corp"),
        QStringLiteral("tb_reader.rd_dpt"),
        QStringLiteral("tb_reader.rd_grad"),
        QStringLiteral("tb_reader.rd_occ"),
        QStringLiteral("tb_reader.rd_tele"),
        QStringLiteral("tb_reader.rd_adr")};
    q.fields = fields.join(QStringLiteral(", "));
    q.order = borrow + QStringLiteral(".bor_date");
    q.locationColumn = store + QStringLiteral(".store");
    q.baseCondition = QStringLiteral("(1=1)");
    q.captions = {QStringLiteral("资料编号"), QStringLiteral("资料类别"), QStringLiteral("资料名称"),
                  QStringLiteral("资料价格"), QStringLiteral("馆藏地代码"), QStringLiteral("索取号"),
                  QStringLiteral("读者编号"), c.readerName, c.sex, QStringLiteral("借出日期"),
                  QStringLiteral("应还日期"), QStringLiteral("续借次数"), QStringLiteral("操作用户"),
                  c.corp, c.dept, c.grad, c.occ, c.tele, c.address};
    q.titleColumn = title;
    // The third value marks a date field. currentLoansKeys recognises a title search by comparing
    // the chosen column with titleColumn, and a reader search by the tb_reader. prefix.
    q.searchFields = {{QStringLiteral("资料编号"), borrow + QStringLiteral(".zl_id")},
                      {QStringLiteral("资料名称"), title},
                      {QStringLiteral("读者编号"), borrow + QStringLiteral(".rd_id")},
                      {c.readerName, QStringLiteral("tb_reader.rd_name")},
                      {c.corp, QStringLiteral("tb_reader.rd_corp")},
                      {QStringLiteral("借出日期"), borrow + QStringLiteral(".bor_date"), true},
                      {QStringLiteral("应还日期"), borrow + QStringLiteral(".rtn_date"), true},
                      {QStringLiteral("操作用户"), borrow + QStringLiteral(".username")}};
    return q;
}

// Log rows keep only a barcode and a kind number, so each item column is a correlated scalar
// subquery chosen by zl_kind; each subquery must yield at most one row per barcode, or the server
// rejects the statement.
AnalysisQuery circulationLog(const QString &databaseType, const ReaderCaptions &c)
{
    // The item's values come from the copy that carries the logged barcode now.
    const auto byKind = [](const QString &book, const QString &periodical) {
        // Kind 1 reads the book copy and kind 2 the periodical copy; any other kind gives NULL, so
        // kind 3 rows show no title, price, location or call number.
        return QStringLiteral("(CASE tb_borrowed.zl_kind WHEN 1 THEN (%1) WHEN 2 THEN (%2) ELSE NULL END)")
            .arg(book, periodical);
    };
    const QString bookCopy = QStringLiteral(" from tb_bookstore lg_bs where lg_bs.barid = tb_borrowed.zl_id");
    const QString magzCopy = QStringLiteral(" from tb_magzstore lg_ms where lg_ms.barid = tb_borrowed.zl_id");
    const QString title = byKind(
        QStringLiteral("select lg_bi.bk_name from tb_bookstore lg_bs inner join tb_info lg_bi"
                       " on lg_bi.bk_id = lg_bs.bk_id where lg_bs.barid = tb_borrowed.zl_id"),
        QStringLiteral("select lg_mi.qk_name from tb_magzstore lg_ms inner join tb_magzcollect lg_mc"
                       " on lg_mc.clt_id = lg_ms.clt_id inner join tb_infomagz lg_mi on lg_mi.qk_id = lg_mc.qk_id"
                       " where lg_ms.barid = tb_borrowed.zl_id"));
    const QString price = byKind(
        QStringLiteral("select lg_bi.bk_pric from tb_bookstore lg_bs inner join tb_info lg_bi"
                       " on lg_bi.bk_id = lg_bs.bk_id where lg_bs.barid = tb_borrowed.zl_id"),
        QStringLiteral("select ") + priceText(databaseType, QStringLiteral("lg_mc.clt_price"))
            + QStringLiteral(" from tb_magzstore lg_ms inner join tb_magzcollect lg_mc"
                             " on lg_mc.clt_id = lg_ms.clt_id where lg_ms.barid = tb_borrowed.zl_id"));
    const QString home = byKind(QStringLiteral("select lg_bs.store") + bookCopy,
                                QStringLiteral("select lg_ms.store") + magzCopy);
    const QString callNumber = byKind(QStringLiteral("select lg_bs.place") + bookCopy,
                                      QStringLiteral("select lg_ms.place") + magzCopy);
    // Unlike byKind, the kind column also names kind 3, with its own text constant.
    const QString kind = QStringLiteral("(CASE tb_borrowed.zl_kind WHEN 1 THEN %1 WHEN 2 THEN %2 WHEN 3 THEN %3"
                                        " ELSE NULL END)")
                             .arg(textConstant(databaseType, kBooks), textConstant(databaseType, kPeriodicals),
                                  textConstant(databaseType, QStringLiteral("物品")));
    AnalysisQuery q;
    // The three tables are joined by baseCondition, not in the FROM text.
    q.from = QStringLiteral("tb_borrowed, tb_ReaderRole, tb_reader");
    const QStringList fields{QStringLiteral("tb_borrowed.logname"),
                             QStringLiteral("tb_borrowed.logtime"),
                             QStringLiteral("tb_borrowed.rd_id"),
                             QStringLiteral("tb_reader.rd_name"),
                             QStringLiteral("tb_reader.rd_sex"),
                             QStringLiteral("tb_reader.rd_idk"),
                             QStringLiteral("tb_ReaderRole.rolename"),
                             QStringLiteral("tb_reader.rd_corp"),
                             QStringLiteral("tb_reader.rd_dpt"),
                             QStringLiteral("tb_reader.rd_grad"),
                             QStringLiteral("tb_reader.rd_occ"),
                             QStringLiteral("tb_borrowed.zl_id"),
                             title,
                             kind,
                             price,
                             home,
                             callNumber,
                             QStringLiteral("tb_borrowed.username"),
                             QStringLiteral("tb_borrowed.logid")};
    q.fields = fields.join(QStringLiteral(", "));
    q.order = QStringLiteral("tb_borrowed.logid");
    // The location filter tests this whole CASE expression; circulationLogKeys finds it again by
    // its exact text and swaps in lg_bs.store or lg_ms.store.
    q.locationColumn = home;
    q.baseCondition = QStringLiteral("tb_ReaderRole.roleid = tb_reader.rd_roleid and tb_borrowed.rd_id = tb_reader.rd_id");
    // There are twenty captions for nineteen fields: the leading one is the check-box column, so
    // field i shows in column i+1 and logid lands in column 19.
    q.captions = {QStringLiteral("选择"),     QStringLiteral("操作类别"), QStringLiteral("操作时间"),
                  QStringLiteral("读者编号"), c.readerName,               c.sex,
                  c.idCard,                   QStringLiteral("读者角色"), c.corp,
                  c.dept,                     c.grad,                     c.occ,
                  QStringLiteral("资料编号"), QStringLiteral("资料名称"), QStringLiteral("资料类别"),
                  QStringLiteral("价格"),     QStringLiteral("馆藏地代码"), QStringLiteral("索取号"),
                  QStringLiteral("操作用户"), QStringLiteral("流水编号")};
    q.titleColumn = title;
    q.searchFields = {{QStringLiteral("读者编号"), QStringLiteral("tb_borrowed.rd_id")},
                      {QStringLiteral("操作时间"), QStringLiteral("tb_borrowed.logtime"), true},
                      {c.readerName, QStringLiteral("tb_reader.rd_name")},
                      {QStringLiteral("操作用户"), QStringLiteral("tb_borrowed.username")},
                      {QStringLiteral("资料名称"), title}};
    return q;
}

PageKeyPlan currentLoansKeys(const AnalysisQuery &query, const QString &kindText, const PageCondition &filter,
                             const QString &searchColumn, const PageCondition &searchTerm)
{
    const bool books = kindText == kBooks;
    const QString borrow = books ? QStringLiteral("tb_bookborrow") : QStringLiteral("tb_magzborrow");
    const QString store = books ? QStringLiteral("tb_bookstore") : QStringLiteral("tb_magzstore");
    const bool search = !searchTerm.isEmpty();
    // A title search is recognised only when the searched column equals titleColumn exactly.
    const bool titleSearch = search && searchColumn == query.titleColumn;
    PageKeyPlan plan;
    // A title search starts from the records whose title matches (the copies
    // they have, each once), not from every loan.
    PageCondition titled;
    if (titleSearch) {
        // For example, for books a term on tb_info.bk_name becomes a term on lb_i.bk_name, the
        // record alias inside the derived table.
        titled = retarget(searchTerm, query.titleColumn,
                          books ? QStringLiteral("lb_i.bk_name") : QStringLiteral("lb_i.qk_name"));
        // DISTINCT leaves each matching copy's barcode once, so joining the loans on it yields
        // each loan once, even when several records match.
        plan.keyFrom = (books ? QStringLiteral("(SELECT DISTINCT lb_s.barid FROM tb_bookstore lb_s INNER JOIN tb_info lb_i"
                                               " ON lb_i.bk_id = lb_s.bk_id WHERE ")
                              : QStringLiteral("(SELECT DISTINCT lb_s.barid FROM tb_magzstore lb_s INNER JOIN tb_magzcollect"
                                               " lb_c ON lb_c.clt_id = lb_s.clt_id INNER JOIN tb_infomagz lb_i ON"
                                               " lb_i.qk_id = lb_c.qk_id WHERE "))
                       + titled.text + QStringLiteral(") lb_t inner join ") + borrow + QStringLiteral(" on ") + borrow
                       + QStringLiteral(".zl_id = lb_t.barid");
    } else {
        plan.keyFrom = borrow;
    }
    // For this query's search fields, every column that is not the title lies on either the loans
    // table or tb_reader, so only reader searches need this join.
    if (search && searchColumn.startsWith(QLatin1String("tb_reader.")))
        plan.keyFrom += QStringLiteral(" inner join tb_reader on ") + borrow + QStringLiteral(".rd_id = tb_reader.rd_id");
    // The filter tests the copy's store column, so the copy table is joined only when a filter
    // exists.
    if (!filter.isEmpty())
        plan.keyFrom += QStringLiteral(" inner join ") + store + QStringLiteral(" on ") + store
                        + QStringLiteral(".barid = ") + borrow + QStringLiteral(".zl_id");
    plan.keyColumn = borrow + QStringLiteral(".zl_id");
    // The barcode after the loan date makes the order total, so loans with the same date still
    // page in a fixed order.
    plan.keyOrder = borrow + QStringLiteral(".bor_date, ") + borrow + QStringLiteral(".zl_id");
    // The keys test the filter loan by loan along the order. The count leaves
    // the server to choose whether it reads the loans or the copies of the
    // allowed locations first. The values of the title's markers in keyFrom
    // come first.
    PageCondition keys{QStringLiteral("(1=1)"), titled.values};
    if (!titleSearch)
        keys.andTerm(searchTerm);
    // The count is copied before the filter is added, so it takes the plain filter while the keys
    // take its row-by-row form.
    PageCondition count = keys;
    keys.andTerm(PageListSql::rowByRow(filter));
    count.andTerm(filter);
    plan.keyCondition = keys;
    plan.countCondition = count;
    return plan;
}

PageKeyPlan circulationLogKeys(const AnalysisQuery &query, const PageCondition &filter, const QString &searchColumn,
                               const PageCondition &searchTerm)
{
    const bool search = !searchTerm.isEmpty();
    const bool titleSearch = search && searchColumn == query.titleColumn;
    QString logFrom = QStringLiteral("tb_borrowed");
    // Only a search on a reader column needs the reader join; both the key statement and the count
    // statement built below share it.
    if (search && searchColumn.startsWith(QLatin1String("tb_reader.")))
        logFrom += QStringLiteral(" inner join tb_reader on tb_reader.rd_id = tb_borrowed.rd_id");

    // The rows logged with a copy of one kind, joined to that copy (and its
    // record for a title search): "FROM ... WHERE ..." with its values.
    struct KindPart {
        int kind;
        QString copyJoin, titleJoin, storeColumn, titleColumn;
    };
    // The book half and the periodical half differ only in the kind number, the copy join, the
    // record join, and the two columns the filter and the title term are moved onto.
    const KindPart kinds[] = {
        {1, QStringLiteral(" inner join tb_bookstore lg_bs on lg_bs.barid = tb_borrowed.zl_id"),
         QStringLiteral(" inner join tb_info lg_bi on lg_bi.bk_id = lg_bs.bk_id"), QStringLiteral("lg_bs.store"),
         QStringLiteral("lg_bi.bk_name")},
        {2, QStringLiteral(" inner join tb_magzstore lg_ms on lg_ms.barid = tb_borrowed.zl_id"),
         QStringLiteral(" inner join tb_magzcollect lg_mc on lg_mc.clt_id = lg_ms.clt_id"
                        " inner join tb_infomagz lg_mi on lg_mi.qk_id = lg_mc.qk_id"),
         QStringLiteral("lg_ms.store"), QStringLiteral("lg_mi.qk_name")}};
    const auto kindPart = [&](const KindPart &k) {
        // Each half keeps only the log rows of its kind that have a copy of that kind. Kind 3 rows
        // and rows whose barcode matches no copy therefore drop out of both halves, and the
        // zl_kind test keeps any row from counting in both.
        PageCondition where{QStringLiteral("tb_borrowed.zl_kind = %1").arg(k.kind), {}};
        where.andTerm(titleSearch ? retarget(searchTerm, query.titleColumn, k.titleColumn) : searchTerm);
        where.andTerm(retarget(filter, query.locationColumn, k.storeColumn));
        // The text starts after FROM, so callers prefix SELECT ... FROM; the record join is added
        // only when the title term needs its column.
        return PageStatement{logFrom + k.copyJoin + (titleSearch ? k.titleJoin : QString()) + QStringLiteral(" WHERE ")
                                 + where.text,
                             where.values};
    };

    PageKeyPlan plan;
    plan.keyColumn = QStringLiteral("tb_borrowed.logid");
    plan.keyOrder = QStringLiteral("tb_borrowed.logid");
    if (titleSearch) {
        // The matching log numbers, few as a rule, found from the records.
        QStringList parts;
        QVariantList values;
        for (const KindPart &k : kinds) {
            const PageStatement part = kindPart(k);
            parts << QStringLiteral("SELECT tb_borrowed.logid FROM ") + part.sql;
            // The values follow the halves' order, book half first, which matches the order of
            // their markers in the union text.
            values += part.values;
        }
        // The union is aliased tb_borrowed so that keyColumn and keyOrder, both tb_borrowed.logid,
        // apply to it unchanged.
        plan.keyFrom = u'(' + parts.join(QStringLiteral(" UNION ALL ")) + QStringLiteral(") tb_borrowed");
        // Every condition already sits inside the union, so the outer condition is only the true
        // term; this branch sets no countCondition and relies on countSql below.
        plan.keyCondition = {QStringLiteral("(1=1)"), values};
    } else {
        plan.keyFrom = logFrom;
        PageCondition keys = allRows();
        keys.andTerm(searchTerm);
        // The keys test the filter row by row against the CASE expression. The count condition
        // leaves the filter out, because whenever a filter exists the sum below replaces it.
        keys.andTerm(PageListSql::rowByRow(filter));
        plan.keyCondition = keys;
        PageCondition count = allRows();
        count.andTerm(searchTerm);
        plan.countCondition = count;
    }
    // Whenever a filter or a title search is in force, the count comes from this sum; with
    // neither, only countCondition is set.
    if (titleSearch || !filter.isEmpty()) {
        QStringList counts;
        for (const KindPart &k : kinds) {
            const PageStatement part = kindPart(k);
            counts << QStringLiteral("(SELECT count(*) FROM ") + part.sql + u')';
            plan.countValues += part.values;
        }
        // The result has the form SELECT (SELECT count(*) FROM ... zl_kind = 1 ...) + (SELECT
        // count(*) FROM ... zl_kind = 2 ...), with the book half's values first.
        plan.countSql = QStringLiteral("SELECT ") + counts.join(QStringLiteral(" + "));
    }
    return plan;
}

}  // namespace AnalysisQueries
