#pragma once
// The query of the holdings list: copies with their home location and their
// bibliographic record, the in-library state text, and the search fields.
#include <QList>
#include <QString>
#include <exception>
#include <utility>

namespace bookcollection_list {

// The FROM list; the joins stand in the base condition.
QString fromText();
// The twenty selected values, in column order; the state texts are Unicode
// literals on SQL Server.
QString selectFields(const QString &databaseType);
// The joins of copy, record and home location.
QString joinCondition();
// Search fields (caption, column), in their box order; all are text fields.
QList<std::pair<QString, QString>> searchFields();

// Whether a failed delete of a copy is the database's refusal by the rules: a
// loan still refers to the copy (the loan's foreign key: MySQL 1451 / 1217,
// SQL Server 547). Any other failure is an error of the database or of the
// connection, after which the copy's state is not known.
bool isLoanRefusal(const QString &databaseType, const std::exception &e);

}  // namespace bookcollection_list
