#include "commonpack/pinyin.h"

#include <QList>
#include <memory>

#include <unicode/translit.h>
#include <unicode/uscript.h>
#include <unicode/unistr.h>

namespace {

// One transliterator per thread, created on first use. It is applied to one
// code point at a time: on a whole string ICU segments Han text into words and
// the per-character rule would no longer hold.
icu::Transliterator *hanToLatin() {
    thread_local std::unique_ptr<icu::Transliterator> t = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> tr(icu::Transliterator::createInstance(
            icu::UnicodeString::fromUTF8("Han-Latin; Latin-ASCII"), UTRANS_FORWARD, status));
        if (U_FAILURE(status))
            tr.reset();
        return tr;
    }();
    return t.get();
}

bool isHan(char32_t c) {
    UErrorCode status = U_ZERO_ERROR;
    return uscript_getScript(static_cast<UChar32>(c), &status) == USCRIPT_HAN && U_SUCCESS(status);
}

}  // namespace

QString pinyinInitials(const QString &text) {
    QString out;
    out.reserve(text.size());
    icu::Transliterator *tr = nullptr;
    for (const uint u : text.trimmed().toUcs4()) {
        const char32_t c = u;
        if (isHan(c) && (tr || (tr = hanToLatin()))) {
            icu::UnicodeString u(static_cast<UChar32>(c));
            tr->transliterate(u);
            const UChar32 first = u.length() > 0 ? u.char32At(0) : 0;
            if (first < 128 && ((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z'))) {
                out += QChar(static_cast<char16_t>(first | 0x20));
                continue;
            }
        }
        out += QString::fromUcs4(&c, 1);
    }
    return out;
}
