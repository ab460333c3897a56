#pragma once
// Barcode reservation: the barcode proposed to a staff user continues the run
// of the barcodes he saved last, passes over barcodes already stored and those
// reserved for other users, and is kept reserved for him (tb_autoid) until he
// saves a copy with automatic barcodes on.
//
// Kinds: 1 books (tb_bookstore), 2 periodicals (tb_magzstore), 3 other items
// (tb_othstore). Database access as in holdings_numbering.h: given the database
// object each statement is committed at once, else it runs on the cursor in the
// caller's transaction. No operation shows a message: failures are logged and
// give an empty text or false.
#include "commonpack/dbclient.h"

#include <QString>
#include <QVariantList>

class MSSQL;

namespace guf_DbControl {

// The successor of the greatest barcode of the kind's copy table (among those
// that begin with ls_key, taken literally, when it is not empty); "0000001"
// when there is none. Empty on failure or for an unknown kind.
QString GetAutoMaxID(DbCursor *db_Cursor, int li_kind, const QString &ls_key, MSSQL *mainParent_main_ms = nullptr);

// The barcode now reserved for the user (created or moved on as needed), or
// empty text.
QString GetAutoID(DbCursor *db_Cursor, const QString &UserName, int li_kind, MSSQL *mainParent_main_ms = nullptr);

// A barcode near ls_maxid that is neither stored in the copy table nor
// reserved for another user; empty on failure or for an unknown kind. It is
// given in its folded spelling (commonpack/keyfold.h), as the copy dialog
// shows and stores it, and never one whose folded spelling a stored barcode
// has (a stored Ｔ０００００１７ takes T0000017): those stored in another
// spelling are read once (KeyLookup::legacyFoldedKeys) and passed one by
// one. A run of taken barcodes is passed whole (runEndStatement below, in the
// dialect of the connection the statements run on: the database object's,
// else the cursor's), so the statements it takes do not grow with the number
// of copies or reservations ahead. The result keeps the letters of ls_maxid
// as they are written, also where the run was passed over stored or reserved
// barcodes that the database's collation matched in another letter case.
QString GetAutoFinalID(DbCursor *db_Cursor, const QString &UserName, const QString &ls_maxid, int li_kind,
                       MSSQL *mainParent_main_ms = nullptr);

// Writes the user's row: li_type 1 the reservation (autoid) only, 2 the last
// saved barcode (baseid) only, any other both. Blank values are stored as NULL.
// Creates the row when missing (in mode 1 with baseid NULL).
bool SetAutoID(DbCursor *db_Cursor, const QString &UserName, const QString &ls_autoid, const QString &ls_baseid,
               int li_kind, int li_type, MSSQL *mainParent_main_ms = nullptr);

}  // namespace guf_DbControl

namespace barcode_reservation {

// The copy table of a kind, or empty text for an unknown kind.
QString copyTableOfKind(int kind);
// The barcode without its last character.
QString stemOf(const QString &barcode);
// Whether a reservation still belongs to the run of the last saved barcode:
// same length, and its stem is that of baseid, or its successor's is, or it is
// the stem of baseid's successor.
bool reservationInRun(const QString &autoid, const QString &baseid);
// A LIKE pattern (escape character '!') matching the texts that begin with
// stem, its wildcards taken literally.
QString beginsWithPattern(const QString &stem);

struct Statement {
    QString sql;            // empty: no statement applies
    QVariantList values;    // one per %s marker, in order
    int counter = 0;        // run end statement: the width of the counter
    QString head;           // run end statement: the candidate before its counter
};

// The statement that finds the end of the run of taken barcodes that holds the
// candidate: taken is stored in the kind's copy table, or reserved for a user
// other than userName. A run is a sequence of successors of equal width that
// keeps everything before the counter; the counter is the candidate's trailing
// ASCII digits, at most their last 18. The statement answers one row of two
// values: the first stored and the first reserved barcode, from the candidate
// on, whose successor is not taken (or whose counter is all nines); the smaller
// of the two ends the run. Its successor (guf_GetNextSN) is then free, unless
// the counter ran over into a wider number. Empty when the candidate has no
// such counter or an unknown dialect. databaseType "MsSqlServer" gives SQL
// Server's dialect, "MySql" MySQL's.
Statement runEndStatement(const QString &databaseType, const QString &copyTable, const QString &userName,
                          int kind, const QString &candidate);
// The end of the run from the statement's row (either value may be NULL),
// written with the candidate's head (the collation matches barcodes whatever
// their letter case), or empty text when neither is set.
QString runEndOf(const Statement &runEnd, const DbRow &row);

}  // namespace barcode_reservation
