/*
 * Loads the class and publisher dictionaries from the database and resolves class numbers and
 * ISBNs against them by longest known prefix. Both loaders read through one helper, and a failed
 * or empty read yields nullopt rather than an empty map. The look-ups themselves never touch the
 * database. The ctx wrappers fill the main window's caches on first need and then run the
 * look-ups.
 */
#include "cataloguing/book_dictionaries.h"

#include "commonpack/connecttype.h"
#include "commonpack/dbclient.h"
#include "commonpack/guf_def.h"
#include "widgets/w_maincontext.h"

namespace {

// Either source is enough; with both, the database object wins and the cursor is ignored. With
// neither, DbError is raised, which the loaders catch and log like any other read failure.
DbRows readAll(DbCursor *cursor, MSSQL *ms, const QString &sql)
{
    if (ms)
        return ms->ExecQuery_Auto(sql);
    if (!cursor)
        throw DbError(QStringLiteral("没有可用的数据库游标"));
    cursor->execute(sql);
    return cursor->fetchall();
}

// A text cell, or a null QString for NULL.
QString textOf(const QVariant &v)
{
    return v.isNull() ? QString() : v.toString();
}

}  // namespace

namespace guf_DbControl {

std::optional<TypeDictionary> uf_getTypeDict(DbCursor *db_Cursor, MSSQL *mainParent_main_ms)
{
    DbRows rows;
    try {
        rows = readAll(db_Cursor, mainParent_main_ms,
                       QStringLiteral("SELECT tb_type.typ_name, tb_type.typ_disn FROM tb_type"));
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("uf_getTypeDict获取分类名字典失败:%1 ").arg(dbErrorText(e)));
        return std::nullopt;
    }
    // An empty table is treated like a failure, so the caller's cache stays nullopt and the next
    // classNameFor or pressFor call reads again.
    if (rows.isEmpty())
        return std::nullopt;
    TypeDictionary dict;
    // QMap::insert replaces an existing key, so a class number repeated in tb_type keeps the last
    // row's name.
    for (const DbRow &row : rows)
        dict.insert(textOf(row.value(0)), textOf(row.value(1)));
    return dict;
}

QString uf_getClassNameFromClassID(const QString &ls_typ_name, const std::optional<TypeDictionary> &type_dict)
{
    if (!type_dict)
        return QString();
    // Longest prefix wins. For example, " i247.5" becomes "I247.5" and is tried as I247.5, I247.,
    // I247, I24, I2 and then I. A matched key whose stored name is NULL ends the search with an
    // empty string instead of trying shorter prefixes.
    QString key = ls_typ_name.trimmed().toUpper();
    while (!key.isEmpty()) {
        const auto it = type_dict->constFind(key);
        if (it != type_dict->constEnd())
            return it->isNull() ? QString() : *it;
        key.chop(1);
    }
    return QString();
}

std::optional<PressDictionary> uf_getPressDict(DbCursor *db_Cursor, MSSQL *mainParent_main_ms)
{
    DbRows rows;
    try {
        rows = readAll(db_Cursor, mainParent_main_ms,
                       QStringLiteral("SELECT tb_press.pr_id, tb_press.pr_name, tb_press.pr_add FROM tb_press"));
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("uf_getPressDict获取出版社字典失败:%1 ").arg(dbErrorText(e)));
        return std::nullopt;
    }
    if (rows.isEmpty())
        return std::nullopt;
    PressDictionary dict;
    for (const DbRow &row : rows)
        dict.insert(textOf(row.value(0)), {textOf(row.value(1)), textOf(row.value(2))});
    return dict;
}

QPair<QString, QString> uf_getPressNameFromISBN(const QString &ls_ISBN,
                                                const std::optional<PressDictionary> &pressName_dict)
{
    const QPair<QString, QString> none{QString(), QString()};
    if (!pressName_dict)
        return none;
    // Cuts the text down to group and publisher. A unified "978-7-02-012345-6" loses "978", then
    // the leading hyphen, then everything from the second hyphen on, leaving "7-02".
    QString text = guf_function::isbn_hyphens_unified(ls_ISBN).trimmed();
    if (text.size() >= 13 && text.startsWith(QLatin1String("978")))
        text.remove(0, 3);
    if (text.startsWith(u'-'))
        text.remove(0, 1);
    const qsizetype first = text.indexOf(u'-');
    if (first >= 0) {
        const qsizetype second = text.indexOf(u'-', first + 1);
        if (second >= 0)
            text.truncate(second);
    } else if (text.startsWith(u'7')) {
        text.insert(1, u'-');
    } else if (text.startsWith(u'9')) {
        text.insert(qMin<qsizetype>(3, text.size()), u'-');
    }
    // At most ten characters are tried, down to four. For example, "7020123456" becomes
    // "7-02012345" and is tried as "7-0201234" and so on down to "7-02".
    text.truncate(10);
    while (text.size() > 3) {
        const auto it = pressName_dict->constFind(text);
        if (it != pressName_dict->constEnd())
            return {it->value(0).isNull() ? QString() : it->value(0),
                    it->value(1).isNull() ? QString() : it->value(1)};
        text.chop(1);
    }
    return none;
}

QString classNameFor(w_MainContext *ctx, const QString &classNumber)
{
    if (!ctx)
        return QString();
    // The cache is filled only while it is nullopt, so a failed load is retried on each later
    // call.
    if (!ctx->TypeDict) {
        const std::shared_ptr<MSSQL> ms = ctx->mainMs();
        ctx->TypeDict = uf_getTypeDict(nullptr, ms.get());
    }
    return uf_getClassNameFromClassID(classNumber, ctx->TypeDict);
}

QPair<QString, QString> pressFor(w_MainContext *ctx, const QString &isbn)
{
    if (!ctx)
        return {QString(), QString()};
    if (!ctx->PressNameDict) {
        const std::shared_ptr<MSSQL> ms = ctx->mainMs();
        ctx->PressNameDict = uf_getPressDict(nullptr, ms.get());
    }
    return uf_getPressNameFromISBN(isbn, ctx->PressNameDict);
}

}  // namespace guf_DbControl
