#pragma once
// The demonstration library: a small working library put into the demo
// database, so that every page shows something and a newcomer can lend at
// once. Written through the program's own stores, numbering and circulation
// engine:
//   - the reader role 普通读者 with the parameter catalogue's defaults and the
//     default location (00001) allowed;
//   - twelve readers of that role (card numbers 10001 to 10012);
//   - eight bibliographic records, each with a valid 13-digit ISBN stored as
//     the record dialog stores one scanned into it, and two copies each at the
//     default location (barcodes 0000001 to 0000016, call numbers from the
//     class sequences);
//   - five loans by admin, one of them renewed and one returned, so that four
//     loans are current and the circulation log holds seven rows.
//
// Each step stores only what is not there yet, and every circulation action
// commits whole with its log row: a fill that stopped half-way (a failure, a
// Ctrl+C) is completed by the next one.
#include <QString>

class MSSQL;

namespace demolibrary {

// The ISBN of the demo record n (1 to 8), 13 digits.
QString demoIsbn(int n);

// True when every reader role, reader, record, copy and circulation-log row
// of the database is one that fill() writes, in the fill's order for the log:
// an untouched library, a complete demonstration library, or one whose fill
// stopped half-way. A library that staff have worked in is not.
bool holdsOnlyDemoRows(MSSQL &ms);

// Adds what is missing of the library described above; true when it added
// anything. Throws std::exception (the database's or the engine's message) on
// the first failure, and when the circulation log holds rows the fill did not
// write.
bool fill(MSSQL &ms);

}  // namespace demolibrary
