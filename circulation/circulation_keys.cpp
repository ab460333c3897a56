#include "circulation/circulation_keys.h"

#include "commonpack/keylookup.h"

ScannedBarcode findScannedBarcode(DbCursor *cursor, int kind, const QString &typed, bool onLoan)
{
    ScannedBarcode scanned;
    scanned.typed = typed;
    scanned.key = typed.trimmed();
    scanned.looked = true;
    if (scanned.key.isEmpty())
        return scanned;
    const KeyLookup keys(cursor);
    KeyMatch match = keys.find(keyplace::copies(kind), typed);
    // The loans own a barcode only when no copy does.
    if (match.keys.isEmpty() && onLoan)
        match = keys.find(keyplace::loans(kind), typed);
    scanned.matches = match.keys;
    if (match.found())
        scanned.key = match.key();
    return scanned;
}

QStringList reservationKeysOf(DbCursor *cursor, int kind, const QString &copyKey)
{
    auto column = [cursor](const QString &sql, const QVariantList &values) {
        cursor->execute(sql, values);
        QStringList found;
        for (const DbRow &row : cursor->fetchall())
            if (!row.isEmpty() && !row.first().isNull())
                found << row.first().toString();
        return found;
    };
    const QString ofKind = QStringLiteral("SELECT zl_id FROM tb_borrowpre WHERE zl_kind = %s AND zl_id = %s");
    // The copy's own spelling, as the server compares it.
    QStringList keys = column(ofKind, {kind, copyKey});
    // Other spellings of the same folded key, of either kind: each is this
    // copy's unless a copy has that very spelling.
    const KeyPlace reservations{QStringLiteral("tb_borrowpre"), QStringLiteral("zl_id")};
    const QString copyExact = KeyLookup::exactSql(keyplace::copies(kind));
    for (const QString &spelling : KeyLookup(cursor).sameFolded(reservations, copyKey)) {
        if (keys.contains(spelling))
            continue;
        const QStringList owners = column(copyExact, {spelling});
        if (!owners.isEmpty() && !owners.contains(copyKey))
            continue;
        for (const QString &k : column(ofKind, {kind, spelling}))
            if (!keys.contains(k))
                keys << k;
    }
    keys.sort();
    return keys;
}
