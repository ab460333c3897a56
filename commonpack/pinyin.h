#pragma once
// Pinyin initials, the search key of readers and records: each Han character
// gives the lower-case first letter of its common reading; every other
// character (Latin letters, full-width letters, digits, punctuation, inner
// blanks) is kept as it is; nothing is put between the pieces.
// "李明Tom" -> "lmTom", "图书馆" -> "tsg", "C语言" -> "Cyy".
#include <QString>

QString pinyinInitials(const QString &text);
