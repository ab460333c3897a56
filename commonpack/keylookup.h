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
// When a row is saved (takenBy, test), a key left as stored is not tested,
// and a changed key is taken only by the keys of other rows: a row stored as
// ＶＩＰ beside another stored as VIP keeps its name when its other fields
// change, and either may change its own spelling (VIP to vip) unless the
// other row takes the new one. Where a column has no unique key (role
// names), a key left as stored may be reported as duplicated when another
// row stores the same spelling (letter case aside); look-alikes are not
// duplicates.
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
#include <QSet>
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

// What a row's key meets when the row is saved (KeyLookup::test).
enum class KeyTest {
    Free,
    Taken,        // a new or changed key that another row's key takes
    Duplicated,   // a key left as stored that another row stores in the same spelling
};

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
    // The stored keys that refuse `key` to the row stored under `storedKey`
    // (a null text: a new row). A key left as stored (the same text) is not
    // tested: none. Else sameFolded without the row's own key (one of them:
    // another row stored in the very same spelling still takes it).
    QStringList takenBy(const KeyPlace &place, const QString &key, const QString &storedKey = QString()) const;
    // The same for several keys in one reading of the column, one list per key.
    QList<QStringList> takenBy(const KeyPlace &place, const QStringList &keys,
                               const QString &storedKey = QString()) const;
    // The stored keys that are `key` spelled the same, letter case aside, by
    // the server's comparison: rows stored under one key (two clients added it
    // at one moment where the column has no unique key), not look-alikes. One
    // look-up in the key's index.
    QStringList sameSpelling(const KeyPlace &place, const QString &key) const;
    // The folded spellings (letter case folded as well) of the stored keys
    // whose own spelling is not plain printable ASCII or has blanks around:
    // the only keys that can take a plain key without the server taking them
    // for it. A numbering that proposes key after key reads them once and
    // passes over every key whose folded spelling is among them. One reading
    // of the key column, as sameFolded.
    QSet<QString> legacyFoldedKeys(const KeyPlace &place) const;
    // The whole test of a row's key on saving: Taken when takenBy finds any;
    // with `duplicates`, a key left as stored is Duplicated when another row
    // has its spelling (sameSpelling finds more than the row's own).
    KeyTest test(const KeyPlace &place, const QString &key, const QString &storedKey, bool duplicates = false) const;

    // The statements, for their tests.
    static QString exactSql(const KeyPlace &place);
    static QString foldedSql(const KeyPlace &place, int keyCount, bool mssql);
    static QString legacySql(const KeyPlace &place, bool mssql);

private:
    Query m_query;
    bool m_mssql;
};

// "与输入的<noun>'<typed>'相符的<noun>有多个：'k1'、'k2'，请输入准确的<noun>，操作已被取消！",
// each key through visibleKeyText.
QString ambiguousKeyText(const QString &noun, const QString &typed, const QStringList &keys);
