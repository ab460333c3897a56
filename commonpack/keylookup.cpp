/*
 * Maps each key column to its table and column, and runs the look-ups that tie a typed key to
 * stored keys through one query function chosen at construction, with a dialect flag set beside
 * it. find runs the exact statement for each spelling and falls back to sameFolded. sameFolded
 * sends one statement that asks the server which folded key each row equals, and that also returns
 * every row whose key may fold differently; it then compares the folded spellings itself. takenBy
 * and test build on sameFolded and sameSpelling, and the static builders give the statement texts
 * with %s markers for bound values.
 */
#include "commonpack/keylookup.h"

#include "commonpack/connecttype.h"
#include "commonpack/keyfold.h"

#include <QHash>
#include <QSet>

namespace keyplace {

// Kind 1 gives the book table; every other value gives the periodical table.
KeyPlace copies(int kind)
{
    return {kind == 1 ? QStringLiteral("tb_bookstore") : QStringLiteral("tb_magzstore"), QStringLiteral("barid")};
}

// Same split as copies: kind 1 gives the book loans, any other kind the periodical loans.
KeyPlace loans(int kind)
{
    return {kind == 1 ? QStringLiteral("tb_bookborrow") : QStringLiteral("tb_magzborrow"), QStringLiteral("zl_id")};
}

KeyPlace readers() { return {QStringLiteral("tb_reader"), QStringLiteral("rd_id")}; }
KeyPlace accounts() { return {QStringLiteral("tb_user"), QStringLiteral("username")}; }
KeyPlace staffRoles() { return {QStringLiteral("tb_userrole"), QStringLiteral("rolename")}; }
KeyPlace readerRoles() { return {QStringLiteral("tb_ReaderRole"), QStringLiteral("rolename")}; }
KeyPlace locations() { return {QStringLiteral("tb_place"), QStringLiteral("id")}; }
KeyPlace classNumbers() { return {QStringLiteral("tb_tp_sn"), QStringLiteral("tp_nme")}; }
KeyPlace setTitles() { return {QStringLiteral("tb_tp_sn_suit"), QStringLiteral("suit_nme")}; }

}  // namespace keyplace

namespace {

// The keys whose folded spelling may differ from their own: not plain
// printable ASCII, or with a blank at either end.
QString notPlain(const KeyPlace &place, bool mssql)
{
    // On SQL Server the binary collation makes [^ -~] match any character outside space through
    // tilde, whatever the column's own collation; the two LIKE tests catch a blank at the start or
    // end. MySQL does all three tests in one REGEXP. The column name fills each %1.
    return mssql ? QStringLiteral("%1 LIKE N' %' OR %1 LIKE N'% ' OR %1 COLLATE Latin1_General_BIN LIKE N'%[^ -~]%'")
                       .arg(place.column)
                 : QStringLiteral("%1 REGEXP '^ | $|[^ -~]'").arg(place.column);
}

// Gives n bound-value markers for an IN list: 3 gives "%s, %s, %s" and 0 an empty text, which
// sameFolded never asks for.
QString markers(int n)
{
    QStringList m;
    for (int i = 0; i < n; ++i)
        m << QStringLiteral("%s");
    return m.join(QStringLiteral(", "));
}

}  // namespace

// The cursor's server type picks the dialect; a null cursor leaves the flag false.
KeyLookup::KeyLookup(DbCursor *cursor)
    : m_query([cursor](const QString &sql, const QVariantList &values) {
          cursor->execute(sql, values);
          return cursor->fetchall();
      }),
      m_mssql(cursor && cursor->serverType() == QLatin1String("MsSqlServer"))
{
}

// A null object is refused only when a statement runs, by the DbError the query function throws,
// not at construction; the flag is then false.
KeyLookup::KeyLookup(MSSQL *ms)
    : m_query([ms](const QString &sql, const QVariantList &values) {
          if (!ms)
              throw DbError(QStringLiteral("没有可用的数据库连接"));
          return ms->ExecQuery_Auto(sql, values);
      }),
      m_mssql(ms && ms->DatabaseType == QLatin1String("MsSqlServer"))
{
}

KeyLookup::KeyLookup(Query query, bool mssql) : m_query(std::move(query)), m_mssql(mssql) {}

// Uses the server's own equality with one bound value, so the key's index can serve it.
QString KeyLookup::exactSql(const KeyPlace &place)
{
    return QStringLiteral("SELECT %1 FROM %2 WHERE %1 = %s").arg(place.column, place.table);
}

QString KeyLookup::foldedSql(const KeyPlace &place, int keyCount, bool mssql)
{
    // Each row says which key (by its place in the list) the server takes it
    // for, -1 for none; the folded spellings of the others are compared by
    // the caller.
    QString which = QStringLiteral("CASE");
    for (int i = 0; i < keyCount; ++i)
        which += QStringLiteral(" WHEN %1 = %s THEN %2").arg(place.column).arg(i);
    which += QStringLiteral(" ELSE -1 END");
    // For two keys the text is SELECT c, CASE WHEN c = %s THEN 0 WHEN c = %s THEN 1 ELSE -1 END
    // FROM t WHERE c IN (%s, %s) OR <notPlain>. The caller therefore binds the folded keys twice,
    // the CASE markers first because they come first in the text.
    return QStringLiteral("SELECT %1, %2 FROM %3 WHERE %1 IN (%4) OR %5")
        .arg(place.column, which, place.table, markers(keyCount), notPlain(place, mssql));
}

// Returns only the keys that are not plain, with no bound values.
QString KeyLookup::legacySql(const KeyPlace &place, bool mssql)
{
    return QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(place.column, place.table, notPlain(place, mssql));
}

// Rows with a null key are skipped. The rest are folded and case-folded, so a proposed key's
// folded, case-folded spelling can be looked up in the set directly.
QSet<QString> KeyLookup::legacyFoldedKeys(const KeyPlace &place) const
{
    QSet<QString> folded;
    for (const DbRow &row : m_query(legacySql(place, m_mssql), {}))
        if (!row.isEmpty() && !row.first().isNull())
            folded.insert(foldedKey(row.first().toString()).toCaseFolded());
    return folded;
}

KeyMatch KeyLookup::find(const KeyPlace &place, const QString &typed) const
{
    KeyMatch match;
    // Blank or whitespace-only input returns an empty match without any query.
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return match;
    // A key taken from a list of stored keys comes with its own blanks.
    QStringList spellings{text};
    // Example: ' A1 ' is looked up first as ' A1 ', then as 'A1'; a typed 'A1' is looked up once.
    if (typed != text)
        spellings.prepend(typed);
    for (const QString &spelling : spellings) {
        for (const DbRow &row : m_query(exactSql(place), {spelling}))
            if (!row.isEmpty() && !row.first().isNull())
                match.keys << row.first().toString();
        // The first spelling that finds any row wins. Later spellings are not tried and folding is
        // not reached.
        if (!match.keys.isEmpty()) {
            match.keys.sort();
            return match;
        }
    }
    // Reached only when no spelling matched exactly; the folded search uses the trimmed text.
    match.keys = sameFolded(place, text);
    match.keys.sort();
    return match;
}

QStringList KeyLookup::sameFolded(const KeyPlace &place, const QString &key) const
{
    return sameFolded(place, QStringList{key}).value(0);
}

QList<QStringList> KeyLookup::sameFolded(const KeyPlace &place, const QStringList &keys) const
{
    QList<QStringList> taken(keys.size());
    QStringList folded;
    QList<int> asked;   // the place in `keys` of each folded spelling asked for
    // Folded spellings compare without regard to letter case, as the
    // schemas' collations compare keys.
    QHash<QString, QList<int>> byFold;
    // A key whose folded spelling is empty takes no part in the statement and keeps an empty list.
    // asked maps each statement position back to its place in keys: keys {"", "A"} give one folded
    // key and asked {1}.
    for (int i = 0; i < keys.size(); ++i) {
        const QString f = foldedKey(keys.at(i));
        if (f.isEmpty())
            continue;
        byFold[f.toCaseFolded()] << i;
        asked << i;
        folded << f;
    }
    if (folded.isEmpty())
        return taken;
    QVariantList values;
    for (const QString &f : folded)
        values << f;
    values += values;   // once for the CASE, once for the IN list
    for (const DbRow &row : m_query(foldedSql(place, int(folded.size()), m_mssql), values)) {
        if (row.size() < 2 || row.at(0).isNull())
            continue;
        const QString stored = row.at(0).toString();
        // A set, so a row that both the server and the fold comparison match is listed once for
        // that key.
        QSet<int> hits;
        // The CASE index counts positions in folded, not in keys, so it goes through asked; an
        // index out of range adds nothing.
        const int serverMatch = row.at(1).toInt();
        if (serverMatch >= 0 && serverMatch < asked.size())
            hits.insert(asked.at(serverMatch));
        // A row returned only because its key is not plain is kept only for the keys whose
        // case-folded, folded spelling equals its own. Several keys can share a fold, so one row
        // may be listed under each of them.
        for (int i : byFold.value(foldedKey(stored).toCaseFolded()))
            hits.insert(i);
        for (int i : hits)
            taken[i] << stored;
    }
    return taken;
}

QStringList KeyLookup::takenBy(const KeyPlace &place, const QString &key, const QString &storedKey) const
{
    return takenBy(place, QStringList{key}, storedKey).value(0);
}

QList<QStringList> KeyLookup::takenBy(const KeyPlace &place, const QStringList &keys, const QString &storedKey) const
{
    // A null storedKey means a new row, and every key is tested. An empty but non-null storedKey
    // still counts as stored.
    const bool stored = !storedKey.isNull();
    QStringList tested;
    for (const QString &key : keys)
        if (!stored || key != storedKey)
            tested << key;
    // Only the tested keys go to the server, in the order of keys, so next below walks found in
    // step with them.
    const QList<QStringList> found = tested.isEmpty() ? QList<QStringList>() : sameFolded(place, tested);
    QList<QStringList> taken;
    qsizetype next = 0;
    for (const QString &key : keys) {
        if (stored && key == storedKey) {
            taken << QStringList();   // left as stored: not tested
            continue;
        }
        QStringList t = found.value(next++);
        if (stored)
            t.removeOne(storedKey);   // the row's own key, once
        taken << t;
    }
    return taken;
}

QStringList KeyLookup::sameSpelling(const KeyPlace &place, const QString &key) const
{
    QStringList same;
    // The server's equality may return rows whose text differs from key by more than letter case;
    // only those equal to key apart from case are kept. The row's own stored key is among them.
    for (const DbRow &row : m_query(exactSql(place), {key}))
        if (!row.isEmpty() && row.first().toString().compare(key, Qt::CaseInsensitive) == 0)
            same << row.first().toString();
    return same;
}

KeyTest KeyLookup::test(const KeyPlace &place, const QString &key, const QString &storedKey, bool duplicates) const
{
    // A key left as stored is checked only for duplicates, and only when asked. sameSpelling
    // counts the row itself, so more than one result means another row stores that spelling. Any
    // other key, new or changed, is Taken when takenBy lists any key.
    if (!storedKey.isNull() && key == storedKey)
        return duplicates && sameSpelling(place, key).size() > 1 ? KeyTest::Duplicated : KeyTest::Free;
    return takenBy(place, key, storedKey).isEmpty() ? KeyTest::Free : KeyTest::Taken;
}

// Keys are quoted in the order given, each through visibleKeyText, and joined with the enumeration
// comma; the typed text is trimmed first, as find trims it.
QString ambiguousKeyText(const QString &noun, const QString &typed, const QStringList &keys)
{
    QStringList shown;
    for (const QString &k : keys)
        shown << QLatin1Char('\'') + visibleKeyText(k) + QLatin1Char('\'');
    return QStringLiteral("与输入的") + noun + QLatin1Char('\'') + visibleKeyText(typed.trimmed())
           + QStringLiteral("'相符的") + noun + QStringLiteral("有多个：") + shown.join(QStringLiteral("、"))
           + QStringLiteral("，请输入准确的") + noun + QStringLiteral("，操作已被取消！");
}
