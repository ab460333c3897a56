#pragma once
// The queries of the two statistics lists: the current loans (one row per item
// on loan) and the circulation log (tb_borrowed), in the dialect of the
// database type ("MsSqlServer" or "MySql"). Only the program's own constants
// enter these texts; typed values go through the search conditions.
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

// Columns of the lists by caption.
inline constexpr int kLoanBarcodeColumn = 0;
inline constexpr int kLoanKindColumn = 1;
inline constexpr int kLoanReaderColumn = 6;
inline constexpr int kLogIdColumn = 19;

}  // namespace AnalysisQueries
