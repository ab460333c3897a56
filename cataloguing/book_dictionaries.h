#pragma once
// The two read-only dictionaries of cataloguing: the class tree (tb_type, class
// number -> class name) and the publisher list (tb_press, ISBN group and
// publisher prefix "7-02" -> publisher and place), with their look-ups.
//
// The loaders read the whole table once; callers keep the result in the main
// window's caches (w_MainContext::TypeDict / PressNameDict) and load again
// only while the cache is empty (std::nullopt).
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

class DbCursor;
class MSSQL;
class w_MainContext;

// Class number -> class name (a null QString where typ_disn is NULL).
using TypeDictionary = QMap<QString, QString>;
// Publisher prefix -> {publisher, place} (either may be a null QString).
using PressDictionary = QMap<QString, QStringList>;

namespace guf_DbControl {

// Every row of tb_type, later rows winning on a repeated class number;
// nullopt when the table is empty or the read fails (logged, never raised).
// With a database object the read goes through its ExecQuery_Auto, else it
// runs on the cursor.
std::optional<TypeDictionary> uf_getTypeDict(DbCursor *db_Cursor, MSSQL *mainParent_main_ms = nullptr);

// The class name of the longest prefix of the class number (trimmed,
// upper-cased) that the dictionary holds; empty when none or no dictionary.
QString uf_getClassNameFromClassID(const QString &ls_typ_name, const std::optional<TypeDictionary> &type_dict);

// Every row of tb_press; nullopt when empty or failed (logged, never raised).
std::optional<PressDictionary> uf_getPressDict(DbCursor *db_Cursor, MSSQL *mainParent_main_ms = nullptr);

// {publisher, place} for an ISBN text (10 or 13 digits, with or without
// hyphens): the publisher prefix is derived from the text and shortened until
// the dictionary knows it (never below four characters). Both empty when none.
QPair<QString, QString> uf_getPressNameFromISBN(const QString &ls_ISBN,
                                                const std::optional<PressDictionary> &pressName_dict);

// The same look-ups on the main window's caches, loading a cache first when
// it is empty (through the main window's database object).
QString classNameFor(w_MainContext *ctx, const QString &classNumber);
QPair<QString, QString> pressFor(w_MainContext *ctx, const QString &isbn);

}  // namespace guf_DbControl
