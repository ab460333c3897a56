/*
 * Builds the SQL text and display strings that the circulation desk needs. The reader look-up
 * comes in five kinds. readerLookupSql gives the statement with %s markers, and lookupValues gives
 * the values that fill them. The two must be called with the same kind so the markers and values
 * match in count and order. The server type decides between TOP and LIMIT for the row cap, and
 * sets the price cast in the loans and reservations unions. The remaining functions turn captions,
 * state codes and operation parts into the Chinese texts the desk shows and logs.
 */
#include "circulation/desk_sql.h"

#include "commonpack/keyfold.h"
#include "commonpack/pagelist_sql.h"

namespace desk_sql {

namespace {

// Only this exact text selects the SQL Server forms; "MySql" and any other or empty type get the
// LIMIT forms.
bool isMsSql(const QString &databaseType) { return databaseType == QLatin1String("MsSqlServer"); }

// Eighteen columns, in the order readerLookupLabels names them. rolename comes from a correlated
// subquery, so it is NULL when no tb_ReaderRole row matches rd_roleid.
const char *const kLookupColumns =
    "rd_id, rd_name, rd_sex, rd_birth, rd_reg, rd_over, rd_state, rd_tele, rd_idk, alias_name, "
    "(SELECT rolename FROM tb_ReaderRole WHERE tb_ReaderRole.roleid = tb_reader.rd_roleid) AS rolename, "
    "rd_mny, rd_py, rd_corp, rd_dpt, rd_grad, rd_occ, rd_roleid";

// Six columns. This count sets both the number of LIKE markers in kind 5 and the number of copies
// of the pattern lookupValues returns.
const char *const kKeywordColumns[] = {"rd_py", "rd_id", "rd_idk", "rd_name", "rd_tele", "alias_name"};

// Gives the WHERE fragment for a kind. Kinds 1 to 4 are one equality with one marker. Kind 5 ORs
// six LIKE tests inside parentheses so the group stays a single term.
QString condition(int idType) {
    switch (idType) {
    case 1: return QStringLiteral("rd_id = %s");
    case 2: return QStringLiteral("rd_idk = %s");
    case 3: return QStringLiteral("rd_tele = %s");
    case 4: return QStringLiteral("alias_name = %s");
    case 5: {
        QStringList parts;
        // Each test declares '!' as its escape, which is how the escaped [ and ! in the pattern
        // match themselves.
        for (const char *c : kKeywordColumns)
            parts << QString::fromLatin1(c) + QStringLiteral(" LIKE %s ESCAPE '!'");
        return QLatin1Char('(') + parts.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    }
    // An empty fragment for any other kind; readerLookupSql filters such kinds out before this is
    // reached.
    default: return QString();
    }
}

}  // namespace

// Inclusive range 1..5, the same kinds condition() handles.
bool isLookupKind(int idType) { return idType >= 1 && idType <= 5; }

QString readerLookupSql(const QString &databaseType, int idType) {
    if (!isLookupKind(idType))
        return QString();
    const QString cols = QString::fromLatin1(kLookupColumns);
    // For example, kind 3 on "MsSqlServer" gives "SELECT TOP 100 … FROM tb_reader WHERE rd_tele =
    // %s". Any other type gives the same text ending in " LIMIT 100".
    if (isMsSql(databaseType))
        return QStringLiteral("SELECT TOP 100 ") + cols + QStringLiteral(" FROM tb_reader WHERE ") + condition(idType);
    return QStringLiteral("SELECT ") + cols + QStringLiteral(" FROM tb_reader WHERE ") + condition(idType)
           + QStringLiteral(" LIMIT 100");
}

QVariantList lookupValues(int idType, const QString &value) {
    if (idType == 5) {
        QVariantList values;
        // The pattern form of the list searches: the user's % and _ stay
        // wildcards, his [ (a character class on SQL Server) and ! match
        // themselves.
        const QString pattern = QLatin1Char('%') + PageListSql::escapeLikeKeepWildcards(value) + QLatin1Char('%');
        // One copy of the pattern for each column, in the order of the six LIKE markers.
        for (int i = 0; i < int(std::size(kKeywordColumns)); ++i)
            values << pattern;
        return values;
    }
    // Kinds 1 to 4 bind the raw value once. An unknown kind also gets one value, but its statement
    // is empty.
    return {value};
}

// Fixed texts label the fixed columns. The caption fields cover the columns whose names come from
// the main window.
QStringList readerLookupLabels(const ReaderCaptions &c) {
    return {QStringLiteral("读者编号"), c.T_readerName,           QStringLiteral("读者性别"),
            QStringLiteral("出生日期"), QStringLiteral("注册日期"), QStringLiteral("有效期至"),
            QStringLiteral("读者状态"), c.T_readerTele,           c.T_readerIDK,
            QStringLiteral("读者别名"), QStringLiteral("读者角色"), QStringLiteral("充值余额"),
            QStringLiteral("读者首拼"), c.T_Corp,                 c.T_ReaderDept,
            c.T_Grad,                  c.T_Occ,                  QStringLiteral("角色ID")};
}

// Five labels, a subset of the look-up labels, for the pick list's filter.
QStringList readerLookupFilterLabels(const ReaderCaptions &c) {
    return {QStringLiteral("读者编号"), c.T_readerName, c.T_readerIDK, c.T_readerTele, QStringLiteral("读者首拼")};
}

QString lookupKindName(int idType, const ReaderCaptions &c) {
    switch (idType) {
    case 1: return QStringLiteral("读者编号");
    case 2: return c.T_readerIDK;
    case 3: return c.T_readerTele;
    case 4: return QStringLiteral("读者别名");
    case 5: return QStringLiteral("组合字段包含的关键字");
    default: return QString();
    }
}

QString readerStateText(const QVariant &state) {
    bool ok = false;
    const qint64 v = state.toLongLong(&ok);
    // The null check keeps a NULL state from being read as code 0 and shown as "正常". A non-numeric
    // state also fails ok and shows "未知".
    if (!ok || state.isNull())
        return QStringLiteral("未知");
    switch (v) {
    case 0: return QStringLiteral("正常");
    case 1: return QStringLiteral("停用");
    case 2: return QStringLiteral("挂失");
    default: return QStringLiteral("未知");
    }
}

// Trims before parsing, so " 05 " becomes "5". A non-number such as "abc", or one past the qint64
// range, is returned untrimmed as given.
QString wholeNumberText(const QString &value) {
    bool ok = false;
    const qint64 n = value.trimmed().toLongLong(&ok);
    return ok ? QString::number(n) : value;
}

QString readerRightsText(const QString &maxLoans, const QString &loanDays, int editionLevel) {
    // Any level above 0 uses the "可外借量" wording; level 0 or below uses "可外借总量".
    if (editionLevel > 0)
        return QStringLiteral("[权限：可外借量为") + maxLoans + QStringLiteral("本；可借期限") + loanDays
               + QStringLiteral("天]");
    return QStringLiteral("[权限：可外借总量为") + maxLoans + QStringLiteral("本；可借期限") + loanDays
           + QStringLiteral("天]");
}

QString loansSql(const QString &databaseType) {
    const bool ms = isMsSql(databaseType);
    // The prefix carries its trailing space because %1 sits directly before the first column.
    const QString top = ms ? QStringLiteral("TOP 100 ") : QString();
    // The journal arm casts its price to 20-character text, nvarchar on SQL Server and CHAR
    // otherwise.
    const QString priceCast = ms ? QStringLiteral("nvarchar(20)") : QStringLiteral("CHAR(20)");
    // Each descriptive column is a correlated subquery keyed on the barcode zl_id, and the literal
    // '1' marks the row as a book. QString::arg fills only %1 and %2, so the %s marker stays for
    // the reader id.
    const QString books =
        QStringLiteral(
            "SELECT %1b.zl_id AS 编号, "
            "(SELECT tb_info.bk_name FROM tb_bookstore, tb_info WHERE tb_bookstore.barid = b.zl_id AND tb_info.bk_id = tb_bookstore.bk_id) AS 名称, "
            "'1' AS 类别, "
            "(SELECT tb_info.bk_pric FROM tb_bookstore, tb_info WHERE tb_bookstore.barid = b.zl_id AND tb_info.bk_id = tb_bookstore.bk_id) AS 价格, "
            "(SELECT s.store FROM tb_bookstore s WHERE s.barid = b.zl_id) AS 馆藏地代码, "
            "(SELECT p.gcd FROM tb_bookstore s, tb_place p WHERE s.barid = b.zl_id AND p.id = s.store) AS 馆藏地名称, "
            "(SELECT s.place FROM tb_bookstore s WHERE s.barid = b.zl_id) AS 索取号, "
            "b.bor_date AS 借出日期, b.rtn_date AS 应还日期, b.cont_cnt AS 续借次数, b.username AS 操作用户 "
            "FROM tb_bookborrow b WHERE b.rd_id = %s")
            .arg(top);
    const QString journals =
        QStringLiteral(
            "SELECT %1m.zl_id AS 编号, "
            "(SELECT i.qk_name FROM tb_magzstore s, tb_magzcollect c, tb_infomagz i WHERE s.barid = m.zl_id AND c.clt_id = s.clt_id AND i.qk_id = c.qk_id) AS 名称, "
            "'2' AS 类别, "
            "(SELECT CAST(c.clt_price AS %2) FROM tb_magzstore s, tb_magzcollect c WHERE s.barid = m.zl_id AND c.clt_id = s.clt_id) AS 价格, "
            "(SELECT s.store FROM tb_magzstore s WHERE s.barid = m.zl_id) AS 馆藏地代码, "
            "(SELECT p.gcd FROM tb_magzstore s, tb_place p WHERE s.barid = m.zl_id AND p.id = s.store) AS 馆藏地名称, "
            "(SELECT s.place FROM tb_magzstore s WHERE s.barid = m.zl_id) AS 索取号, "
            "m.bor_date AS 借出日期, m.rtn_date AS 应还日期, m.cont_cnt AS 续借次数, m.username AS 操作用户 "
            "FROM tb_magzborrow m WHERE m.rd_id = %s")
            .arg(top, priceCast);
    // Each arm has its own %s, so the reader id is bound twice. On SQL Server, TOP caps each arm,
    // giving up to 100 + 100 = 200 rows. On MySQL, the trailing LIMIT caps the whole union at 100.
    return books + QStringLiteral(" UNION ALL ") + journals + (ms ? QString() : QStringLiteral(" LIMIT 100"));
}

QString reservationsSql(const QString &databaseType) {
    const bool ms = isMsSql(databaseType);
    const QString top = ms ? QStringLiteral("TOP 100 ") : QString();
    const QString priceCast = ms ? QStringLiteral("nvarchar(20)") : QStringLiteral("CHAR(20)");
    // Both arms read tb_borrowpre. zl_kind 1 picks book reservations here and 2 picks journals
    // below, and 在馆状态 comes from the copy's store status.
    const QString books =
        QStringLiteral(
            "SELECT %1r.zl_id AS 编号, "
            "(SELECT tb_info.bk_name FROM tb_bookstore, tb_info WHERE tb_bookstore.barid = r.zl_id AND tb_info.bk_id = tb_bookstore.bk_id) AS 名称, "
            "'1' AS 类别, "
            "(SELECT tb_info.bk_pric FROM tb_bookstore, tb_info WHERE tb_bookstore.barid = r.zl_id AND tb_info.bk_id = tb_bookstore.bk_id) AS 价格, "
            "(SELECT s.store FROM tb_bookstore s WHERE s.barid = r.zl_id) AS 馆藏地代码, "
            "(SELECT p.gcd FROM tb_bookstore s, tb_place p WHERE s.barid = r.zl_id AND p.id = s.store) AS 馆藏地名称, "
            "(SELECT s.place FROM tb_bookstore s WHERE s.barid = r.zl_id) AS 索取号, "
            "r.ctrl_date AS 预借日期, r.over_date AS 截止日期, r.username AS 操作用户, "
            "(SELECT s.status FROM tb_bookstore s WHERE s.barid = r.zl_id) AS 在馆状态 "
            "FROM tb_borrowpre r WHERE r.rd_id = %s AND r.zl_kind = 1")
            .arg(top);
    const QString journals =
        QStringLiteral(
            "SELECT %1r.zl_id AS 编号, "
            "(SELECT i.qk_name FROM tb_magzstore s, tb_magzcollect c, tb_infomagz i WHERE s.barid = r.zl_id AND c.clt_id = s.clt_id AND i.qk_id = c.qk_id) AS 名称, "
            "'2' AS 类别, "
            "(SELECT CAST(c.clt_price AS %2) FROM tb_magzstore s, tb_magzcollect c WHERE s.barid = r.zl_id AND c.clt_id = s.clt_id) AS 价格, "
            "(SELECT s.store FROM tb_magzstore s WHERE s.barid = r.zl_id) AS 馆藏地代码, "
            "(SELECT p.gcd FROM tb_magzstore s, tb_place p WHERE s.barid = r.zl_id AND p.id = s.store) AS 馆藏地名称, "
            "(SELECT s.place FROM tb_magzstore s WHERE s.barid = r.zl_id) AS 索取号, "
            "r.ctrl_date AS 预借日期, r.over_date AS 截止日期, r.username AS 操作用户, "
            "(SELECT s.status FROM tb_magzstore s WHERE s.barid = r.zl_id) AS 在馆状态 "
            "FROM tb_borrowpre r WHERE r.rd_id = %s AND r.zl_kind = 2")
            .arg(top, priceCast);
    // Same binding and caps as loansSql: two reader-id values, up to 200 rows on SQL Server and
    // 100 on MySQL.
    return books + QStringLiteral(" UNION ALL ") + journals + (ms ? QString() : QStringLiteral(" LIMIT 100"));
}

QString circulationRemark(const QString &reader, const QString &verb, const QString &barcode,
                          const QString &kindText, const QString &resultText) {
    // For example, the parts «reader», "借阅", «barcode», "图书" and "成功" give
    // "编号为«reader»的读者借阅了编号为«barcode»的图书资料成功". Only the reader and barcode pass through
    // visibleKeyText.
    return QStringLiteral("编号为") + visibleKeyText(reader) + QStringLiteral("的读者") + verb
           + QStringLiteral("了编号为") + visibleKeyText(barcode) + QStringLiteral("的") + kindText
           + QStringLiteral("资料") + resultText;
}

}  // namespace desk_sql
