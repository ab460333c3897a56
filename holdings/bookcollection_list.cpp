/*
 * Builds the SQL fragments of the book-copy holdings list and classifies failed deletes. The
 * caller joins fromText, selectFields and joinCondition into one query, and searchFields supplies
 * the columns a search can target.
 */
#include "holdings/bookcollection_list.h"

#include "commonpack/dbclient.h"

#include <QStringList>

namespace bookcollection_list {

QString fromText()
{
    return QStringLiteral("tb_bookstore, tb_info, tb_place");
}

QString selectFields(const QString &databaseType)
{
    // The N prefix marks the Chinese literals as national-character text on SQL Server; other
    // servers get plain quotes.
    const QString n = databaseType == QLatin1String("MsSqlServer") ? QStringLiteral("N") : QString();
    const auto lit = [&n](const char16_t *t) { return n + QLatin1Char('\'') + QString::fromUtf16(t) + QLatin1Char('\''); };
    // The CASE tests state before status, so a state of 1 or 2 decides the text whatever the
    // status is. A row matching none of the four tests gets the last text.
    const QString state = QStringLiteral("CASE WHEN tb_bookstore.state = 1 THEN %1 WHEN tb_bookstore.state = 2 THEN %2 "
                                         "WHEN tb_bookstore.status = 1 THEN %3 WHEN tb_bookstore.status = 0 THEN %4 "
                                         "ELSE %5 END")
                              .arg(lit(u"已注销"), lit(u"不外借"), lit(u"在馆"), lit(u"已借"), lit(u"未知"));
    // The fifth value is a correlated subquery over tb_dc_gl, which gives NULL when the copy's
    // dcgl_id has no row there.
    return QStringList{QStringLiteral("tb_bookstore.barid"),
                       QStringLiteral("tb_bookstore.place"),
                       QStringLiteral("tb_bookstore.store"),
                       QStringLiteral("tb_place.gcd"),
                       QStringLiteral("(SELECT tb_dc_gl.caption FROM tb_dc_gl WHERE tb_dc_gl.id = tb_bookstore.dcgl_id)"),
                       state,
                       QStringLiteral("tb_info.bk_isbn"),
                       QStringLiteral("tb_info.bk_name"),
                       QStringLiteral("tb_info.bk_subname"),
                       QStringLiteral("tb_info.bk_seri"),
                       QStringLiteral("tb_info.bk_auth"),
                       QStringLiteral("tb_info.bk_class"),
                       QStringLiteral("tb_info.bk_kind"),
                       QStringLiteral("tb_info.prs_nme"),
                       QStringLiteral("tb_info.pub_plc"),
                       QStringLiteral("tb_info.pub_tme"),
                       QStringLiteral("tb_info.page_ct"),
                       QStringLiteral("tb_info.bk_size"),
                       QStringLiteral("tb_info.bk_pric"),
                       QStringLiteral("tb_info.bk_lang")}
        .join(QStringLiteral(", "));
}

QString joinCondition()
{
    // These are inner joins, so a copy without a matching tb_info or tb_place row is left out of
    // the list.
    return QStringLiteral("tb_info.bk_id = tb_bookstore.bk_id and tb_bookstore.store = tb_place.id");
}

QList<std::pair<QString, QString>> searchFields()
{
    return {{QStringLiteral("正题名"), QStringLiteral("tb_info.bk_name")},
            {QStringLiteral("ISBN"), QStringLiteral("tb_info.bk_isbn")},
            {QStringLiteral("副题名"), QStringLiteral("tb_info.bk_subname")},
            {QStringLiteral("丛编题名"), QStringLiteral("tb_info.bk_seri")},
            {QStringLiteral("编著者"), QStringLiteral("tb_info.bk_auth")},
            {QStringLiteral("分类号"), QStringLiteral("tb_info.bk_class")},
            {QStringLiteral("分类名"), QStringLiteral("tb_info.bk_kind")},
            {QStringLiteral("出版社"), QStringLiteral("tb_info.prs_nme")}};
}

bool isLoanRefusal(const QString &databaseType, const std::exception &e)
{
    // Only a DbError carries a native code; any other exception is never a refusal.
    const auto *db = dynamic_cast<const DbError *>(&e);
    if (!db)
        return false;
    if (databaseType == QLatin1String("MsSqlServer"))
        return db->nativeCode() == 547;
    // Every database type other than MsSqlServer is checked against the MySQL codes.
    return db->nativeCode() == 1451 || db->nativeCode() == 1217;
}

}  // namespace bookcollection_list
