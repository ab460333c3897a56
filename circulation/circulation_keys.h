#pragma once
// Which copy a scanned or typed barcode names for a circulation action, and
// which reservations belong to a copy: the key rule of commonpack/keylookup.h
// applied in the table that owns barcodes, the copies.
//
// Lending, renewal and return alike look the barcode up among the copies of
// the kind (its own spelling first, its folded spelling only when no copy has
// the typed one). The loan of a renewal or return is then the loan of that
// copy's stored key: a copy on the shelf is not on loan, even when a copy
// whose barcode looks the same is. Only when no copy answers to the barcode
// (a loan whose copy row another client removed) are the loans themselves
// asked, by the same rule. A barcode that several stored keys answer to names
// no copy: the action is refused and the keys are shown.
//
// The look-up is made once per action: the desk makes it and hands it to the
// engine, which makes it itself only when handed the barcode as typed (a
// QString, which converts to a ScannedBarcode not looked up).
//
// Reservations (tb_borrowpre) were written by other clients in their own
// spellings too. A reservation row belongs to the copy that its barcode
// names by the same rule: its own spelling when a copy has it, else the
// copies of the same folded spelling. A row whose spelling is exactly another
// copy's barcode is that copy's, never its look-alike's.
#include <QString>
#include <QStringList>

class DbCursor;

struct ScannedBarcode {
    ScannedBarcode() = default;
    // The barcode as typed, not looked up yet.
    ScannedBarcode(const QString &text) : typed(text), key(text.trimmed()) {}

    QString typed;          // as scanned or typed
    QString key;            // the stored barcode everything after the look-up uses
                            // (the typed one, trimmed, when no stored key answers)
    QStringList matches;    // the stored keys that answer (several: refused)
    bool looked = false;    // the look-up was made (else the engine makes it)
    bool ambiguous() const { return matches.size() > 1; }
    bool found() const { return matches.size() == 1; }
};

// The barcode of a lending (`onLoan` false: among the copies only) or of a
// renewal or return (`onLoan` true: among the copies, then among the loans
// when no copy answers). Statements on the cursor, in its transaction.
ScannedBarcode findScannedBarcode(DbCursor *cursor, int kind, const QString &typed, bool onLoan);

// The stored barcodes of the kind's reservation rows that belong to the copy
// with the stored barcode `copyKey` (its own spelling among them when it has
// a reservation), in text order. The rows are few: the reservations' key
// column is read once through, as a folded look-up reads it.
QStringList reservationKeysOf(DbCursor *cursor, int kind, const QString &copyKey);
