#pragma once
// Holdings numbering: how its statements run, and the single steps of the class
// sequence operations guf_function::guf_GetTypeSN / guf_SetTypeSN (declared
// in commonpack/guf_def.h), which the set sequences and tests use on their own.
//
// Database access of every numbering operation: given the database object, each
// statement runs on a cursor of its own and a write is committed at once (the
// object's automatic operations), whatever transaction a caller holds; given
// only a cursor, the statements run on it inside the caller's transaction.
#include "commonpack/dbclient.h"

#include <QString>
#include <QVariantList>

class MSSQL;

namespace holdings_numbering {

// One query (see above). Raises DbError; a missing cursor and object is an error.
DbRows query(DbCursor *db_Cursor, MSSQL *ms, const QString &sql, const QVariantList &values = {});
// One write; returns the number of rows it matched. Raises DbError.
qint64 exec(DbCursor *db_Cursor, MSSQL *ms, const QString &sql, const QVariantList &values = {});
// The number of statements that query and exec have sent since the program
// started (tests and benchmarks count the statements of one operation by it).
qint64 statementsRun();

// The key of the class sequence row (tb_tp_sn) that a class number stands
// for, and of the set sequence row (tb_tp_sn_suit) that a set title stands
// for, found as stored (commonpack/keylookup.h); when no row answers to it,
// the text through the key filter (foldedKey: control and invisible
// characters dropped, full width folded, blanks around trimmed), as a new
// row is keyed. Empty for a text that the filter leaves blank: no row stands
// for it and none is made. Every statement on the row uses this key. Raises
// DbError, also when several rows answer to it (the error's text names them).
QString classKey(DbCursor *db_Cursor, MSSQL *ms, const QString &classNumber);
QString setKey(DbCursor *db_Cursor, MSSQL *ms, const QString &setTitle);

// The stored sn_max of the class's row, or a null string when there is none.
// Raises DbError.
QString readTypeSN(DbCursor *db_Cursor, MSSQL *ms, const QString &typeName);
// Creates the class's row holding "1" and returns the call number of it
// (typeName + "/" + sn_max). When another client created the row first, its
// row is read back instead. Empty (logged) when the database fails.
QString createTypeSN(DbCursor *db_Cursor, MSSQL *ms, const QString &typeName);
// Writes the successor of readValue into the class's row, but only while the
// row still holds readValue. When it no longer does, the row is read once more:
// another client has moved it past readValue already (true, nothing written),
// the row is gone (false), or it still holds readValue and the guarded write
// is tried once again. Failures are logged and give false.
bool advanceTypeSN(DbCursor *db_Cursor, MSSQL *ms, const QString &typeName, const QString &readValue);

}  // namespace holdings_numbering
