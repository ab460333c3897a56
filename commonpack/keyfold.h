#pragma once
// Text cleaning shared by every entry field and every store that keeps a key.
//
// - withoutControlChars: single-line names, codes and numbers lose the
//   control characters (U+0000..U+001F, U+007F, U+0080..U+009F) and the
//   bidirectional embeddings, overrides and isolates (U+202A..U+202E,
//   U+2066..U+2069) as they are typed or pasted.
// - foldKey: barcodes, card numbers, account and role names are compared and
//   stored in one spelling: compatibility-composed (NFKC: full-width Ｂ９
//   becomes B9, "e" + combining acute becomes "é") and without invisible
//   characters (the above, and every format character such as the zero-width
//   space, joiners, the soft hyphen and the byte-order mark). Letter case and
//   the blanks around the text are left to the caller.
// - serverLength: the length of a text as the server counts it against a
//   column: UTF-16 code units on SQL Server (nvarchar), characters (code
//   points) on MySQL (utf8mb4 varchar).
#include <QString>

QString withoutControlChars(const QString &text);
QString foldKey(const QString &text);

int serverLength(const QString &text, bool mysql);
// The longest prefix of text that keeps within `limit` as the server counts
// (never ending inside a surrogate pair). limit < 0: the whole text.
QString leftWithin(const QString &text, int limit, bool mysql);
