#pragma once
// The queries of the two statistics lists: the current loans (one row per item
// on loan) and the circulation log (tb_borrowed), in the dialect of the
// database type ("MsSqlServer" or "MySql"). Only the program's own constants
// enter these texts; typed values go through the search conditions.
#include "commonpack/pagelist_sql.h"

#include <QList>
#include <QString>
#include <QStringList>

// The configurable reader captions the lists show (the main window's T_...).
struct ReaderCaptions {
    QString readerName, sex, idCard, corp, dept, grad, occ, tele, address;
};

struct AnalysisSearchField {
    QString caption;
    QString column;   // column or expression (program text)
    bool date = false;
};

struct AnalysisQuery {
    QString from;              // table_name_pagelist
    QString fields;            // select_field
    QString order;             // orderbystr
    QString locationColumn;    // what the location filter tests
    QString baseCondition;     // joins (or the always-true term), without the filter
    QString titleColumn;       // what the search field "资料名称" searches
    QStringList captions;      // one per table column
    QList<AnalysisSearchField> searchFields;
};

namespace AnalysisQueries {

// Kind texts of the lists.
inline const QString kBooks = QStringLiteral("书籍");
inline const QString kPeriodicals = QStringLiteral("期刊");

// A text constant in the server's dialect ('..' or N'..'); for the program's
// own fixed texts only.
QString textConstant(const QString &databaseType, const QString &text);

// The current loans of a kind ("书籍" or "期刊"): 19 columns.
AnalysisQuery currentLoans(const QString &databaseType, const QString &kindText, const ReaderCaptions &captions);

// The circulation log: 19 values for the columns 1 to 19 (column 0 is the
// check box); the captions list all 20 columns.
AnalysisQuery circulationLog(const QString &databaseType, const ReaderCaptions &captions);

// The fast statements of the lists (see PageKeyPlan) for the list's location
// filter (as built on its locationColumn; empty: none) and search term (as
// built on the search field's column; empty: none). They give the rows, the
// order and the count of the plain statements: the loans are ordered by the
// loan date with the barcode as tie-breaker, the log by its number.
//
// Current loans: the keys and the count come from the loans table alone, joined
// to the copies, records or readers only as far as the filter or the search
// needs them (every loan has its reader and its copy, every copy its record);
// the keys test the filter loan by loan, the count leaves the order to the
// server. A title search starts from the copies of the records whose title
// matches.
PageKeyPlan currentLoansKeys(const AnalysisQuery &query, const QString &kindText, const PageCondition &filter,
                             const QString &searchColumn, const PageCondition &searchTerm);

// Circulation log: the keys come from the log table alone (joined to the
// readers for a search on them; every log row has its reader and the reader
// his role), the filter tested row by row along the log numbers. Where the
// filter applies, the count is the sum of the rows logged with a book copy and
// with a periodical copy in the allowed locations, each counted from the
// copies' side. A title search takes its keys and its count the same way, from
// the records whose title matches.
PageKeyPlan circulationLogKeys(const AnalysisQuery &query, const PageCondition &filter,
                               const QString &searchColumn, const PageCondition &searchTerm);

// Columns of the lists by caption.
inline constexpr int kLoanBarcodeColumn = 0;
inline constexpr int kLoanKindColumn = 1;
inline constexpr int kLoanReaderColumn = 6;
inline constexpr int kLogIdColumn = 19;

}  // namespace AnalysisQueries
