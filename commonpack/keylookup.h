#pragma once
// The one rule by which a key that a clerk types or scans finds its stored
// row: barcodes, card numbers, accounts, role names, location codes, class
// and set numbers. A database written by other clients holds keys in every
// spelling (full width, with zero-width spaces, TABs, combining marks,
// ligatures), often beside their plain twins.
//
// Look-up (find):
// 1. The typed text, trimmed, is matched as stored: the server's own
//    comparison (which disregards letter case under the schemas' collations).
//    A text with blanks around it is first matched as it stands: a key taken
//    from a list of stored keys keeps its own blanks.
// 2. Only when no stored key has that spelling is its folded spelling
//    (foldedKey, keyfold.h) tried: the stored keys whose own folded spelling
//    is the same (letter case aside), and those the server takes for it.
// 3. One key found: everything after the look-up uses that stored key. More
//    than one: nothing is acted on, and the clerk is told which keys match
//    (ambiguousKeyText).
//
// A new or changed key is taken (sameFolded) when a stored key has the same
// folded spelling, or the server takes one for it: legacy spellings count.
//
// Cost: step 1 is one look-up in the key's index. Step 2 and the taken check
// read the key column once through (the server's regular-expression or
// pattern test on each key, as a list page's count reads its table), and
// bring back only the keys that the server takes for the folded spelling and
// those that are not plain printable ASCII or begin or end with a blank: the
// only keys whose folded spelling can differ from their own.
//
//   const KeyMatch m = KeyLookup(cursor).find(keyplace::readers(), typed);
//   if (m.ambiguous()) refuse(ambiguousKeyText(QStringLiteral("读者编号"), typed, m.keys));
//   const QString card = m.found() ? m.key() : typed.trimmed();
#include "commonpack/dbclient.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class MSSQL;

// A key column: table and column names of the code's own (never typed).
struct KeyPlace {
    QString table;
    QString column;
};

namespace keyplace {
// The copies of a material kind (1 books, 2 periodicals): their barcodes.
KeyPlace copies(int kind);
// The current loans of a material kind: the barcodes on loan.
KeyPlace loans(int kind);
KeyPlace readers();        // card numbers
KeyPlace accounts();       // staff login names
KeyPlace staffRoles();     // staff role names
KeyPlace readerRoles();    // reader role names
KeyPlace locations();      // collection location codes
KeyPlace classNumbers();   // the class sequences' class numbers
KeyPlace setTitles();      // the set sequences' set titles
}  // namespace keyplace

struct KeyMatch {
    QStringList keys;   // the stored keys found, in text order
    bool found() const { return keys.size() == 1; }
    bool ambiguous() const { return keys.size() > 1; }
    QString key() const { return keys.value(0); }
};

class KeyLookup {
public:
    using Query = std::function<DbRows(const QString &sql, const QVariantList &values)>;

    // Statements on the cursor, inside its transaction, in its server's dialect.
    explicit KeyLookup(DbCursor *cursor);
    // Statements through the database object's own connection (ExecQuery_Auto).
    explicit KeyLookup(MSSQL *ms);
    // Statements through the caller's runner, in the given dialect.
    KeyLookup(Query query, bool mssql);

    // The stored key a typed or scanned key stands for, by the rule above.
    // Nothing found for an empty text.
    KeyMatch find(const KeyPlace &place, const QString &typed) const;
    // The stored keys that make `key` taken, one per row: the same folded
    // spelling (its own spelling included), or the server takes them for it.
    QStringList sameFolded(const KeyPlace &place, const QString &key) const;
    // The same for several keys in one reading of the column, one list per key.
    QList<QStringList> sameFolded(const KeyPlace &place, const QStringList &keys) const;

    // The statements, for their tests.
    static QString exactSql(const KeyPlace &place);
    static QString foldedSql(const KeyPlace &place, int keyCount, bool mssql);

private:
    Query m_query;
    bool m_mssql;
};

// "与输入的<noun>'<typed>'相符的<noun>有多个：'k1'、'k2'，请输入准确的<noun>，操作已被取消！",
// each key through visibleKeyText.
QString ambiguousKeyText(const QString &noun, const QString &typed, const QStringList &keys);
