#pragma once
// The statements of a copy save: the duplicate test, one copy, a batch of
// copies with consecutive barcodes in one transaction, and the modify of one
// copy, with the looks that recognise an add or a modify after its commit's
// answer was lost. Values are bound; nothing here shows a message.
#include "commonpack/dbclient.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

class DbCursor;
class MSSQL;
class TransactionScope;

namespace bookcollection_save {

// The holding values of one copy (tb_bookstore).
struct CopyValues {
    qint64 bookID = 0;
    QString barcode;
    QString place;        // call number, may be empty
    QString store;        // home location code
    QVariant rent;        // Decimal, or null for the reader role's default rent
    qint64 state = 0;     // 0 normal, 2 not for loan, or the loaded state
    QVariant batch;       // text, or null (a copy stored without one keeps none)
    QVariant dcglId;      // classification id, or null
    QString user;         // the registering staff user
};

// The barcodes of a batch of n copies starting at `first`, each the next of
// the one before (guf_GetNextSN).
QStringList batchBarcodes(const QString &first, int n);

// The first of the barcodes that is taken: a copy's barcode has the same
// folded spelling, or the server takes it for it (commonpack/keylookup.h).
// All are checked in one reading of the barcodes. For a stored copy saved
// anew (storedBarcode: its barcode as loaded), its own barcode takes none,
// and a barcode left as stored is not tested (KeyLookup::takenBy). Raises
// DbError.
std::optional<QString> firstTakenBarcode(MSSQL *ms, const QStringList &barcodes,
                                         const QString &storedBarcode = QString());
// Whether this barcode is taken (as above). Raises DbError.
bool barcodeExists(MSSQL *ms, const QString &barcode);

// Inserts one copy, committed at once (the demo library). Raises DbError.
void insertOne(MSSQL *ms, const CopyValues &v);

// Inserts one copy of a batch on the batch's cursor (no commit). Raises DbError.
void insertOnCursor(DbCursor *cursor, const CopyValues &v);

// What an add of copies wrote (one copy, or a batch whose copies differ only
// in their barcodes), to recognise it after its commit's answer was lost.
struct CopiesWritten {
    CopyValues values;
    QStringList barcodes;
    QVariantList stamps;   // the time the server stamped on each, barcode by barcode
};
// The times the server stamped on the copies just inserted under `barcodes`,
// read on the insert's own cursor before the commit, in the barcodes' order
// (NULL for one not found). Raises DbError.
QVariantList stampsOf(DbCursor *cursor, const QStringList &barcodes);
// Whether the server holds every copy of the add as it wrote them: under each
// barcode as written (compared as stored, not as the server's collation
// compares), with the values written and the stamp read before the commit, so
// that a copy that another desk stored under the barcode is not taken for it.
// Raises DbError.
bool copiesRecorded(DbCursor &look, const CopiesWritten &written);

// Updates the copy stored under oldBarcode (barcode, call number, location,
// rent, state, batch, classification) on the transaction's cursor (no
// commit); returns the number of rows matched (0 when another workstation
// deleted it). Raises DbError.
qint64 updateCopy(TransactionScope &tx, const QString &oldBarcode, const CopyValues &v);
// Whether the server holds the update: the copy under its new barcode (as
// written) with the values written, and none left under the old barcode when
// the barcode changed. Raises DbError.
bool updateRecorded(DbCursor &look, const QString &oldBarcode, const CopyValues &v);

// Deletes one copy by barcode, committed at once. Raises DbError (a copy on
// loan is refused by the loan's foreign key).
void deleteCopy(MSSQL *ms, const QString &barcode);

}  // namespace bookcollection_save
