#pragma once
// Staff rights checks and the shared look-ups (reader-role values, reader
// photos, book covers).
//
// Every operation takes a cursor first and an optional database object last.
// With the object, each statement runs through its ExecQuery_Auto and the
// cursor is ignored; without it, each statement runs on the cursor, inside
// whatever transaction that cursor belongs to. They only read.
#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

class DbCursor;
class MSSQL;
class QLabel;

namespace guf_DbControl {

// Rights of a staff user. Neither place nor code: is the user's role an
// administrator role. A non-empty place: may the user work on that location
// (a code given beside it is ignored). Otherwise: is the action code allowed.
// A role with the administrator flag passes every check. A database failure
// is raised (DbError / std::exception), never answered with true.
bool guf_getright(DbCursor *db_Cursor, const QString &ls_username, const QString &ls_place = QString(),
                  std::optional<qint64> li_rightid = std::nullopt, MSSQL *mainParent_main_ms = nullptr);

// Sub-right li_rightid_sub of action li_rightid: refused when the action right
// is missing or not allowed; a missing sub-right row is allowed once the action
// right is. Failures are raised as with guf_getright.
bool guf_getright_sub(DbCursor *db_Cursor, const QString &ls_username, qint64 li_rightid,
                      qint64 li_rightid_sub, MSSQL *mainParent_main_ms = nullptr);

// The staff user's role row (administrator flag, role id), read once by an
// operation that checks several rights of the same user; no row when the user
// is unknown. A failure is raised as with guf_getright.
struct StaffRole {
    QList<QVariantList> rows;
};
StaffRole guf_readStaffRole(DbCursor *db_Cursor, const QString &ls_username, MSSQL *mainParent_main_ms = nullptr);

// The same checks as above on a role row that the caller read with
// guf_readStaffRole for the same user: the answers are those of the plain
// forms, without reading the role again.
bool guf_getright(DbCursor *db_Cursor, const StaffRole &staffRole, const QString &ls_username,
                  const QString &ls_place, std::optional<qint64> li_rightid = std::nullopt,
                  MSSQL *mainParent_main_ms = nullptr);
bool guf_getright_sub(DbCursor *db_Cursor, const StaffRole &staffRole, const QString &ls_username,
                      qint64 li_rightid, qint64 li_rightid_sub, MSSQL *mainParent_main_ms = nullptr);

// The stored value of reader-role parameter li_rightid for reader role
// li_roleid, or ls_defaultvalue when there is none, the value is null, or the
// read fails. Never raises.
QString guf_getreader_rolevalue(DbCursor *db_Cursor, qint64 li_roleid, qint64 li_rightid,
                                const QString &ls_defaultvalue, MSSQL *mainParent_main_ms = nullptr);

// Puts the reader's photo (card number ls_readerid) / the record's cover
// (bookID) on the label at its own size and returns 1; -1 when there is no row
// (or its bytes are null) or the read failed, the label then unchanged. A row
// whose bytes are no readable picture returns 1 and clears the label's picture.
int guf_getreader_Photo(DbCursor *db_Cursor, const QString &ls_readerid, QLabel *label_ReaderPhoto,
                        MSSQL *mainParent_main_ms = nullptr);
int guf_getbook_Photo(DbCursor *db_Cursor, qint64 bookID, QLabel *label_ReaderPhoto,
                      MSSQL *mainParent_main_ms = nullptr);

}  // namespace guf_DbControl
