/*
 * Runs the numbering statements and the class sequence steps behind guf_GetTypeSN and
 * guf_SetTypeSN. query and exec choose the route: given an MSSQL object, each statement runs on
 * its own cursor and commits at once; given only a cursor, it runs inside the caller's
 * transaction. A typed class or set text is mapped to a stored row key, the tb_tp_sn row under
 * that key is read, created or advanced with a guarded write, and guf_GetNextSN gives the
 * successor value. Each statement sent increments one shared counter.
 */
#include "holdings/holdings_numbering.h"

#include "commonpack/connecttype.h"
#include "commonpack/guf_def.h"
#include "commonpack/keyfold.h"
#include "commonpack/keylookup.h"

#include <QChar>
#include <atomic>
#include <vector>

namespace holdings_numbering {

namespace {

template <typename T>
void closeQuietly(const std::shared_ptr<T> &p)
{
    // A null pointer is skipped and an error from close is swallowed, so cleanup never replaces
    // the failure that is being rethrown.
    if (!p)
        return;
    try {
        p->close();
    } catch (...) {
    }
}

// Atomic, so statements sent from any thread are counted; it is only incremented, never reset.
std::atomic<qint64> g_statements{0};

// A failure raised again as a DbError with its kind kept, so that a write
// refused by a row that another operation holds still reads as that.
DbError again(const std::exception &e)
{
    // A DbError is copied with its kind intact; any other exception becomes a DbError that carries
    // only its text.
    if (const auto *db = dynamic_cast<const DbError *>(&e))
        return *db;
    return DbError(dbErrorText(e));
}

}  // namespace

qint64 statementsRun()
{
    return g_statements.load();
}

DbRows query(DbCursor *db_Cursor, MSSQL *ms, const QString &sql, const QVariantList &values)
{
    ++g_statements;
    // When both an object and a cursor are given, the object wins and the cursor is ignored.
    if (ms)
        return ms->ExecQuery_Auto(sql, values);
    if (!db_Cursor)
        throw DbError(QStringLiteral("没有打开的数据库连接"));
    db_Cursor->execute(sql, values);
    return db_Cursor->fetchall();
}

qint64 exec(DbCursor *db_Cursor, MSSQL *ms, const QString &sql, const QVariantList &values)
{
    ++g_statements;
    if (!ms) {
        if (!db_Cursor)
            throw DbError(QStringLiteral("没有打开的数据库连接"));
        db_Cursor->execute(sql, values);
        return db_Cursor->rowcount();
    }
    // As ExecNonQuery_Auto, but the number of rows matched is kept: on a new
    // cursor of the shared connection, or on a connection of its own.
    const bool own = !ms->LongConnection;
    std::shared_ptr<DbConnection> conn;
    std::shared_ptr<DbCursor> cur;
    try {
        conn = own ? ms->GetConnect() : ms->connect;
        if (!conn)
            throw DbError(QStringLiteral("没有打开的数据库连接"));
        cur = conn->cursor();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("ExecSql执行时发生了一个错误: %1").arg(dbErrorText(e)));
        if (own)
            closeQuietly(conn);
        throw again(e);
    }
    qint64 count = 0;
    try {
        cur->execute(sql, values);
        // The matched-row count is read before the commit; the guarded updates of the class and
        // set sequences depend on it being 0 when their guard fails.
        count = cur->rowcount();
        conn->commit();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("ExecSql执行时发生了一个错误: %1").arg(dbErrorText(e)));
        try {
            // An error from the rollback is ignored, so the statement's own error is the one that
            // is rethrown.
            conn->rollback();
        } catch (...) {
        }
        closeQuietly(cur);
        if (own)
            closeQuietly(conn);
        throw again(e);
    }
    // The cursor is closed on success too; a shared connection is left open for the next
    // statement.
    closeQuietly(cur);
    if (own)
        closeQuietly(conn);
    return count;
}

namespace {

QString sequenceKey(DbCursor *db_Cursor, MSSQL *ms, const KeyPlace &place, const QString &noun, const QString &text)
{
    // The key filter of every key field: what is left of the text is the key
    // of a new row; a text with nothing left names no row at all.
    const QString filtered = foldedKey(text);
    // Text that the filter leaves blank returns an empty key with no lookup sent.
    if (filtered.isEmpty())
        return QString();
    // The server type comes from the object, else from the cursor, else it is empty; the flag
    // given to KeyLookup is true only for "MsSqlServer".
    const QString server = ms ? ms->DatabaseType : db_Cursor ? db_Cursor->serverType() : QString();
    // Lookups go through query, so they follow the same route as the caller and are counted by
    // statementsRun.
    const KeyLookup keys([=](const QString &sql, const QVariantList &values) { return query(db_Cursor, ms, sql, values); },
                         server == QLatin1String("MsSqlServer"));
    const KeyMatch match = keys.find(place, text);
    if (match.ambiguous())
        throw DbError(ambiguousKeyText(noun, text, match.keys));
    // A stored key found by the lookup is used as stored; otherwise the filtered text is the key a
    // new row would get.
    return match.found() ? match.key() : filtered;
}

}  // namespace

QString classKey(DbCursor *db_Cursor, MSSQL *ms, const QString &classNumber)
{
    return sequenceKey(db_Cursor, ms, keyplace::classNumbers(), QStringLiteral("分类号"), classNumber);
}

QString setKey(DbCursor *db_Cursor, MSSQL *ms, const QString &setTitle)
{
    return sequenceKey(db_Cursor, ms, keyplace::setTitles(), QStringLiteral("丛编题名"), setTitle);
}

QString readTypeSN(DbCursor *db_Cursor, MSSQL *ms, const QString &typeName)
{
    const DbRows rows = query(db_Cursor, ms, QStringLiteral("SELECT sn_max FROM tb_tp_sn WHERE tp_nme = %s"),
                              {typeName});
    if (rows.isEmpty())
        return QString();
    const QString value = rows.first().value(0).toString();
    // A missing row gives a null string, while a row whose sn_max is NULL gives an empty but
    // non-null one, so callers can tell the two apart with isNull.
    return value.isNull() ? QStringLiteral("") : value;
}

QString createTypeSN(DbCursor *db_Cursor, MSSQL *ms, const QString &typeName)
{
    try {
        // A new class row starts at "1", so the class "I247" proposes "I247/1".
        exec(db_Cursor, ms, QStringLiteral("INSERT INTO tb_tp_sn (tp_nme, sn_max) VALUES (%s, %s)"),
             {typeName, QStringLiteral("1")});
        return typeName + QStringLiteral("/1");
    } catch (const std::exception &e) {
        // Another workstation may have created the class's row first: use it.
        try {
            // The insert failed, for instance because another workstation created the row first: a
            // row that can now be read is used, and otherwise the failure is logged.
            const QString stored = readTypeSN(db_Cursor, ms, typeName);
            if (!stored.isNull())
                return typeName + QLatin1Char('/') + stored;
        } catch (...) {
        }
        guf_function::logErr(QStringLiteral("生成种次号失败，失败原因：") + dbErrorText(e));
        return QString();
    }
}

bool advanceTypeSN(DbCursor *db_Cursor, MSSQL *ms, const QString &typeName, const QString &readValue)
{
    QString current = readValue;
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            // With readValue "12", the write sets "13" only where sn_max is still "12".
            const qint64 n = exec(db_Cursor, ms,
                                  QStringLiteral("UPDATE tb_tp_sn SET sn_max = %s WHERE tp_nme = %s AND sn_max = %s"),
                                  {guf_function::guf_GetNextSN(current), typeName, current});
            if (n > 0)
                return true;
            const QString now = readTypeSN(db_Cursor, ms, typeName);
            if (now.isNull())
                return false;
            if (now != current)
                return true;   // moved on by another client from the same number
        } catch (const std::exception &e) {
            guf_function::logErr(QStringLiteral("更新") + visibleKeyText(typeName) + QStringLiteral("种次号失败，失败原因：") +
                                 dbErrorText(e));
            return false;
        }
    }
    return false;
}

}  // namespace holdings_numbering

// ---- guf_function: next-number rule, class sequences, author numbers ------

QString guf_function::guf_GetNextSN(const QString &CurrentSN)
{
    // Trimmed and taken as UCS-4 code points, so a character outside the BMP counts as one
    // position.
    const QList<uint> text = CurrentSN.trimmed().toUcs4();
    // The counter: the decimal digits after the last non-digit, by value.
    qsizetype start = text.size();
    // The counter is the trailing run of characters of category Nd, so non-ASCII decimal digits
    // count too, by their digit value.
    while (start > 0 && QChar::category(char32_t(text.at(start - 1))) == QChar::Number_DecimalDigit)
        --start;
    std::vector<int> digits;
    for (qsizetype i = start; i < text.size(); ++i)
        digits.push_back(QChar::digitValue(char32_t(text.at(i))));
    // A text with no trailing digits counts from 0, so "A" becomes "A1" and an empty text becomes
    // "1".
    if (digits.empty())
        digits.push_back(0);
    const size_t width = digits.size();

    // Plus one, carried over the whole digit string.
    int carry = 1;
    for (auto it = digits.rbegin(); it != digits.rend() && carry; ++it) {
        *it += carry;
        carry = *it / 10;
        *it %= 10;
    }
    QString number;
    // A carry out of the top digit adds a digit: "I247/09" gives "I247/10", and "I247/99" gives
    // "I247/100".
    if (carry)
        number.append(QLatin1Char('1'));
    // The digits are written back as ASCII, so a full-width "１２" at the end becomes "13".
    for (int d : digits)
        number.append(QChar(u'0' + d));
    if (size_t(number.size()) < width)
        number = QString(qsizetype(width) - number.size(), QLatin1Char('0')) + number;

    QString prefix;
    for (qsizetype i = 0; i < start; ++i) {
        // Character by character as it is (QString::fromUcs4 would drop a U+FEFF).
        prefix += QChar::fromUcs4(char32_t(text.at(i)));
    }
    return prefix + number;
}

QString guf_function::guf_GetTypeSN(DbCursor *db_Cursor, const QString &parm_typename, MSSQL *mainParent_main_ms)
{
    const QString typeName = parm_typename.trimmed();
    if (typeName.isEmpty())
        return QString();
    QString key, stored;
    try {
        // The row is addressed by the key, while the call number returned is built from the
        // trimmed text as typed.
        key = holdings_numbering::classKey(db_Cursor, mainParent_main_ms, typeName);
        if (key.isEmpty())
            return QString();
        stored = holdings_numbering::readTypeSN(db_Cursor, mainParent_main_ms, key);
    } catch (const std::exception &e) {
        logErr(QStringLiteral("guf_GetTypeSN获取索取号失败:") + dbErrorText(e));
        return QString();
    }
    if (!stored.isNull())
        return typeName + QLatin1Char('/') + stored;
    // Only a class without a row reaches this point; the row is created holding "1".
    return holdings_numbering::createTypeSN(db_Cursor, mainParent_main_ms, key);
}

bool guf_function::guf_SetTypeSN(DbCursor *db_Cursor, const QString &parm_typename, MSSQL *mainParent_main_ms)
{
    const QString typeName = parm_typename.trimmed();
    if (typeName.isEmpty())
        return false;
    QString key, stored;
    try {
        key = holdings_numbering::classKey(db_Cursor, mainParent_main_ms, typeName);
        if (key.isEmpty())
            return false;
        stored = holdings_numbering::readTypeSN(db_Cursor, mainParent_main_ms, key);
    } catch (const std::exception &e) {
        logErr(QStringLiteral("guf_SetTypeSN获取索取号失败:") + dbErrorText(e));
        return false;
    }
    // A class without a row is not advanced, and no row is created.
    if (stored.isNull())
        return false;
    return holdings_numbering::advanceTypeSN(db_Cursor, mainParent_main_ms, key, stored);
}

QString guf_function::GetAuthorNumber(const QString &ls_author, bool, bool)
{
    return ls_author.isEmpty() ? QString() : QStringLiteral("A000");
}

QString guf_function::GetAuthorNumber_SP(const QString &ls_author, bool, bool)
{
    return GetAuthorNumber(ls_author);
}
