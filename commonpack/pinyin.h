#pragma once
// Pinyin initials, the search key of readers and records: each Han character
// gives the lower-case first letter of its common reading; every other
// character (Latin letters, full-width letters, digits, punctuation, inner
// blanks) is kept as it is; nothing is put between the pieces. Blanks around
// the text give nothing: a name or title kept untrimmed as stored has the key
// of its trimmed text.
// "李明Tom" -> "lmTom", "图书馆" -> "tsg", "C语言" -> "Cyy", " 红楼梦 " -> "hlm".
#include <QString>

QString pinyinInitials(const QString &text);
