#pragma once
// Statements and texts of the circulation desk that need no window: the reader
// look-up by its five kinds, the reader's loans and reservations lists, the
// reader area's texts and the operation log's remark.
#include <QString>
#include <QStringList>
#include <QVariant>

namespace desk_sql {

// The look-up kinds (IDType): 1 card number, 2 identity card, 3 telephone,
// 4 alias, 5 keyword over six columns.
bool isLookupKind(int idType);

// The look-up statement (18 columns, at most 100 rows) for a server type
// ("MsSqlServer" or "MySql") and a kind; one %s marker per value of
// lookupValues(). Empty for an unknown kind.
QString readerLookupSql(const QString &databaseType, int idType);
// The bound values of the look-up: the value itself, or for the keyword the
// value wrapped in "%" once per searched column (its % and _ stay wildcards,
// its [ and ! are escaped for the statement's ESCAPE '!').
QVariantList lookupValues(int idType, const QString &value);

// Captions the desk took from the main window.
struct ReaderCaptions {
    QString T_readerName, T_readerIDK, T_readerTele, T_Corp, T_ReaderDept, T_Grad, T_Occ;
};
// The 18 labels of the look-up result, as the pick list shows them.
QStringList readerLookupLabels(const ReaderCaptions &c);
// The filter columns of the pick list.
QStringList readerLookupFilterLabels(const ReaderCaptions &c);
// The kind's name in the "not found" warning.
QString lookupKindName(int idType, const ReaderCaptions &c);

// 0 "正常", 1 "停用", 2 "挂失", anything else "未知".
QString readerStateText(const QVariant &state);
// "[权限：可外借总量为" n "本；可借期限" d "天]" (edition level 0) or the total-of-kinds
// form at higher levels.
QString readerRightsText(const QString &maxLoans, const QString &loanDays, int editionLevel);
// A role value read as a whole number; a text that is none is shown as it stands.
QString wholeNumberText(const QString &value);

// The reader's loans (已借信息) and reservations (预借信息), books then journals.
QString loansSql(const QString &databaseType);
QString reservationsSql(const QString &databaseType);

// "编号为%s的读者%s了编号为%s的%s资料%s", the card and the barcode with
// their invisible characters written out (visibleKeyText).
QString circulationRemark(const QString &reader, const QString &verb, const QString &barcode,
                          const QString &kindText, const QString &resultText);

}  // namespace desk_sql
