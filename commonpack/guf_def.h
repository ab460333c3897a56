#pragma once
// Shared helpers: ISBN/ISSN to EAN-13, the value scrambler, style sheets,
// window centring, the operating-system name, build and edition constants,
// the error log and the (silent) trace log.
#include <QDebug>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <exception>
#include <type_traits>

class DbCursor;
class MSSQL;
class QWidget;

class guf_function {
public:
    guf_function() = delete;

    // ISBN / ISSN / EAN-13. The text is first folded to its compatibility
    // form (full-width digits, "Ｘ" and hyphens become ASCII); the code is then
    // read without its hyphens (the dashes U+2010 to U+2015 and the minus sign
    // U+2212 that pasted text carries count as hyphens), blanks of every kind
    // and group separators.
    // A text that is no code comes back folded and trimmed.
    static QString isbn10_to_ean13(const QString &isbn10, bool as_way = true);
    static QString isbn10_to_ean13_more(const QString &isbns, bool as_way = true,
                                        const QString &ls_fileds_div = QStringLiteral(","));
    static QString calculate_ean13_checksum(const QString &ean);
    // The text folded as above with every hyphen of a code written "-", for
    // readers that split a code at its hyphens (the publisher prefix).
    static QString isbn_hyphens_unified(const QString &text);

    // The reversible scrambler of short values (settings, legacy passwords).
    static QString guf_decode(const QString &ls_text, bool lb_way);

    // Windows and style sheets
    static void center(QWidget *window);
    static void set_Qss_UI(QWidget *widget,
                           const QString &themefile = QStringLiteral(":/resqss/themes/style01_light.qss"));
    static QString get_os_name();

    // Build and edition constants
    static bool APP_Hide_Fuction() { return false; }
    static QString get_version_internal() { return QStringLiteral("20250326"); }
    static int APP_UseType() { return 0; }
    // The edition level, 0 in this build. A test may run the code of another
    // level (shared circulation from FUC_TJTH on): setEditionLevelOverride(level),
    // and -1 for the build's own again.
    static int APP_VERTYPE();
    static void setEditionLevelOverride(int level);
    static bool APP_SUPPORT_MUTIDB() { return true; }
    static int FUC_TJTH() { return 3; }
    static int FUC_DCGL() { return 0; }

    // Holdings numbering (defined in holdings/holdings_numbering.cpp).
    // The successor of a barcode, class sequence number or set sub-number: the
    // text up to its last non-digit stays, the trailing digits go up by one,
    // zero-padded to their width. Never empty.
    static QString guf_GetNextSN(const QString &CurrentSN = QString());
    // The call number the next new title of the class receives (class part,
    // "/", its sequence number), creating the class's row with "1" when it is
    // missing; empty when the class part is blank or the database fails.
    static QString guf_GetTypeSN(DbCursor *db_Cursor, const QString &parm_typename,
                                 MSSQL *mainParent_main_ms = nullptr);
    // Advances the class's sequence number; false when the class has no row or
    // the database fails.
    static bool guf_SetTypeSN(DbCursor *db_Cursor, const QString &parm_typename,
                              MSSQL *mainParent_main_ms = nullptr);
    // Author numbers of the call-number schemes 1 and 3: "" for an empty name,
    // else "A000".
    static QString GetAuthorNumber(const QString &ls_author, bool lb_default = true, bool lb_zzm = true);
    static QString GetAuthorNumber_SP(const QString &ls_author, bool lb_default = true, bool lb_zzm = true);

    // Error log: one line on standard output, "%Y-%m-%d %H:%M:%S (a, b, ...)".
    // Safe to call from any thread.
    template <typename... Args>
    static void logErr(const Args &...args) {
        QStringList parts;
        (parts.append(logText(args)), ...);
        writeLogLine(parts);
    }
    // Trace log: writes nothing.
    template <typename... Args>
    static void logfile(const Args &...) {}

    // The printed form of one log argument.
    template <typename T>
    static QString logText(const T &value) {
        if constexpr (std::is_base_of_v<std::exception, T>) {
            return QString::fromUtf8(value.what());
        } else if constexpr (std::is_convertible_v<T, QString>) {
            return QString(value);
        } else if constexpr (std::is_arithmetic_v<T>) {
            return QString::number(value);
        } else {
            QString out;
            QDebug(&out).noquote().nospace() << value;
            return out;
        }
    }
    static void writeLogLine(const QStringList &parts);
};
