#pragma once
// The demonstration library: a small working library put into an untouched
// demo database, so that every page shows something and a newcomer can lend
// at once. Written through the program's own stores, numbering and
// circulation engine:
//   - the reader role 普通读者 with the parameter catalogue's defaults and the
//     default location (00001) allowed;
//   - twelve readers of that role (card numbers 10001 to 10012);
//   - eight bibliographic records with two copies each at the default
//     location (barcodes 0000001 to 0000016, call numbers from the class
//     sequences);
//   - five loans by admin, one of them renewed and one returned, so that four
//     loans are current and the circulation log holds seven rows.
#include <QString>

class MSSQL;

namespace demolibrary {

// True when the database holds no reader role, reader or record yet.
bool isUntouched(MSSQL &ms);

// Fills the library as described above. Throws std::exception (the database's
// or the engine's message) on the first failure.
void fill(MSSQL &ms);

}  // namespace demolibrary
