#pragma once
// Configurable field captions (table tb_VirtualFieldsName): the read-or-create
// and the set-new look-ups. Neither raises.
#include <QString>

class DbCursor;
class MSSQL;

namespace guf_DbControl {

// Caption table ids.
constexpr qint64 TB_BOOKINFO_ID = 101;
constexpr qint64 TB_BOOKSTORE_ID = 102;
constexpr qint64 TB_READER_ID = 103;

// The current caption of field ls_oldname of caption table li_tableid. Reads on
// db_Cursor when given, else through the object. With the object, a missing row
// is created (the default caption as caption) and a row whose flag or position
// differs is corrected, each through the object's automatic operation, outside
// the caller's transaction. A failed read returns ls_oldname.
QString guf_get_virtualfieldsname(DbCursor *db_Cursor, qint64 li_tableid, const QString &ls_oldname,
                                  bool lb_default_modi = true, qint64 li_ordernum = 0,
                                  MSSQL *mainParent_main_ms = nullptr);

// Sets the caption of a field (with flag and position) and returns the caption
// it had before, or ls_newname when the row was missing (then inserted). Writes
// on db_Cursor when no object is given, else through the object. A failed read
// returns ls_oldname and writes nothing.
QString guf_get_virtualfieldsname_setNew(DbCursor *db_Cursor, qint64 li_tableid, const QString &ls_oldname,
                                         const QString &ls_newname, bool lb_default_modi = true,
                                         qint64 li_ordernum = 0, MSSQL *mainParent_main_ms = nullptr);

}  // namespace guf_DbControl
