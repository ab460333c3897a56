#pragma once
// Text cleaning shared by every entry field and every store that keeps a key.
//
// - withoutControlChars: single-line names, codes and numbers lose what cannot
//   be seen or cannot stand on one line, as they are typed or pasted: the
//   control characters (U+0000..U+001F, U+007F, U+0080..U+009F), the format
//   characters (zero-width space, joiners, soft hyphen, byte-order mark, the
//   bidirectional embeddings, overrides and isolates, ...), the line and
//   paragraph separators (U+2028, U+2029) and a lone surrogate (a high or
//   low UTF-16 surrogate without its partner, which stands for no character:
//   written to a server it would become '?', so that K+U+D800+5 and K?5
//   would be one key).
// - withoutUnkeyable: a key as typed into a look-up field (the desk's card,
//   barcode and reader fields) loses only what no stored key can hold and no
//   one can type into a single line: the control characters other than TAB
//   (U+0000..U+0008, U+000A..U+001F, U+007F, U+0080..U+009F), the line and
//   paragraph separators (U+2028, U+2029) and a lone surrogate. Everything
//   else stays as typed (full width, a zero-width space, TAB, a combining
//   mark, a ligature, a byte-order mark, a direction override), so that a key
//   stored by another client in such a spelling is found by its own spelling
//   first.
// - foldKey: barcodes, card numbers, account and role names are compared and
//   stored in one spelling: compatibility-composed (NFKC: full-width Ｂ９
//   becomes B9, "e" + combining acute becomes "é", the ligature ﬁ becomes fi)
//   and without the characters that withoutControlChars drops. The
//   ideographic space U+3000 stays what it is (NFKC would make it a blank).
//   Letter case and the blanks around the text are left to the caller.
// - foldedKey: a typed key's folded spelling without the blanks around it:
//   what a new key is stored as, and what a typed key is looked up by when no
//   stored key has its own spelling (commonpack/keylookup.h).
// - visibleKeyText: a key as a message shows it, each character that
//   foldKey drops written as <U+XXXX>, so that keys differing only there can
//   be told apart. Every message, title, label or log row that quotes what
//   the clerk typed, scanned, pasted or picked (keys, names, codes, ISBNs,
//   file names) quotes it through this, so that a direction override in it
//   cannot turn the rest of the message around. It is for showing only:
//   nothing is stored or looked up in this spelling.
// - serverLength: the length of a text as the server counts it against a
//   column: UTF-16 code units on SQL Server (nvarchar), characters (code
//   points) on MySQL (utf8mb4 varchar).
#include <QString>

QString withoutControlChars(const QString &text);
QString withoutUnkeyable(const QString &text);
QString foldKey(const QString &text);
QString foldedKey(const QString &typed);
QString visibleKeyText(const QString &key);

int serverLength(const QString &text, bool mysql);
// The longest prefix of text that keeps within `limit` as the server counts
// (never ending inside a surrogate pair). limit < 0: the whole text.
QString leftWithin(const QString &text, int limit, bool mysql);
