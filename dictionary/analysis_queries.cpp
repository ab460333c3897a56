#include "dictionary/analysis_queries.h"

namespace AnalysisQueries {

namespace {

bool isMsSql(const QString &databaseType)
{
    return databaseType == QLatin1String("MsSqlServer");
}

QString priceText(const QString &databaseType, const QString &column)
{
    return isMsSql(databaseType) ? QStringLiteral("CAST(%1 AS nvarchar(20))").arg(column)
                                 : QStringLiteral("CAST(%1 AS CHAR(20))").arg(column);
}

}  // namespace

QString textConstant(const QString &databaseType, const QString &text)
{
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("''"));
    return (isMsSql(databaseType) ? QStringLiteral("N'") : QStringLiteral("'")) + quoted + u'\'';
}

AnalysisQuery currentLoans(const QString &databaseType, const QString &kindText, const ReaderCaptions &c)
{
    const bool books = kindText == kBooks;
    const QString borrow = books ? QStringLiteral("tb_bookborrow") : QStringLiteral("tb_magzborrow");
    const QString store = books ? QStringLiteral("tb_bookstore") : QStringLiteral("tb_magzstore");
    AnalysisQuery q;
    if (books) {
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

AnalysisQuery circulationLog(const QString &databaseType, const ReaderCaptions &c)
{
    // The item's values come from the copy that carries the logged barcode now.
    const auto byKind = [](const QString &book, const QString &periodical) {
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
    const QString kind = QStringLiteral("(CASE tb_borrowed.zl_kind WHEN 1 THEN %1 WHEN 2 THEN %2 WHEN 3 THEN %3"
                                        " ELSE NULL END)")
                             .arg(textConstant(databaseType, kBooks), textConstant(databaseType, kPeriodicals),
                                  textConstant(databaseType, QStringLiteral("物品")));
    AnalysisQuery q;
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
    q.locationColumn = home;
    q.baseCondition = QStringLiteral("tb_ReaderRole.roleid = tb_reader.rd_roleid and tb_borrowed.rd_id = tb_reader.rd_id");
    q.captions = {QStringLiteral("选择"),     QStringLiteral("操作类别"), QStringLiteral("操作时间"),
                  QStringLiteral("读者编号"), c.readerName,               c.sex,
                  c.idCard,                   QStringLiteral("读者角色"), c.corp,
                  c.dept,                     c.grad,                     c.occ,
                  QStringLiteral("资料编号"), QStringLiteral("资料名称"), QStringLiteral("资料类别"),
                  QStringLiteral("价格"),     QStringLiteral("馆藏地代码"), QStringLiteral("索取号"),
                  QStringLiteral("操作用户"), QStringLiteral("流水编号")};
    q.searchFields = {{QStringLiteral("读者编号"), QStringLiteral("tb_borrowed.rd_id")},
                      {QStringLiteral("操作时间"), QStringLiteral("tb_borrowed.logtime"), true},
                      {c.readerName, QStringLiteral("tb_reader.rd_name")},
                      {QStringLiteral("操作用户"), QStringLiteral("tb_borrowed.username")},
                      {QStringLiteral("资料名称"), title}};
    return q;
}

}  // namespace AnalysisQueries
