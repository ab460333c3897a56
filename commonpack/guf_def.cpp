#include "commonpack/guf_def.h"

#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTextStream>
#include <QWidget>

#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

// ---------------------------------------------------------------------------
// ISBN / ISSN helpers

bool isUnicodeDigit(QChar c) { return c.isDigit(); }

bool allDigits(const QString &s, qsizetype from, qsizetype count) {
    for (qsizetype i = from; i < from + count; ++i)
        if (!isUnicodeDigit(s.at(i)))
            return false;
    return true;
}

// A code typed through a Chinese input method or pasted from a web page: its
// full-width digits, "Ｘ" and hyphens become ASCII (the compatibility form), so
// that a code has one spelling whichever way it was typed.
QString foldedCode(const QString &text) { return text.normalized(QString::NormalizationForm_KC); }

// Blanks of every kind: white space (the no-break and ideographic spaces
// included) and the zero-width characters that pasted text carries.
bool isBlank(QChar c) {
    const char16_t u = c.unicode();
    return c.isSpace() || u == 0x200B || u == 0x200C || u == 0x200D || u == 0x2060 || u == 0xFEFF;
}

// The hyphens of a code: the ASCII one (the full-width one folds to it) and
// the dashes that text pasted from documents carries in its place (hyphen,
// non-breaking hyphen, figure dash, en and em dash, horizontal bar, minus).
bool isHyphen(char16_t u) { return u == u'-' || (u >= 0x2010 && u <= 0x2015) || u == 0x2212; }

QString cleanCode(const QString &trimmed) {
    QString out;
    out.reserve(trimmed.size());
    for (QChar c : trimmed) {
        const char16_t u = c.unicode();
        if (isHyphen(u) || u == 0x1D || isBlank(c))
            continue;
        out.append(c);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Value scrambler parameters.
//
// The length factor of 13 makes the length field at least two digits for any
// text of one or more characters, so the shortest scrambled form is
// 2 (length) + 1 (separator) + 2 (header) + 1 (data) = 6 characters: every
// non-empty text scrambles to a form long enough to be unscrambled again.
// The code multiplier of 37 makes the number of every character above U+0000
// at least two digits.
constexpr qint64 kCodeMultiplier = 37;
constexpr qint64 kLengthFactor = 13;
constexpr char16_t kSeparator = 0x1F; // UNIT SEPARATOR
// Parts 0..5 are the six equal parts, 6 is the rest.
constexpr std::array<int, 7> kPartOrder = {3, 6, 0, 5, 2, 4, 1};
constexpr qsizetype kMinScrambled = 6;     // longer than 5
constexpr qsizetype kMaxScrambled = 49999; // shorter than 50000

const char *const kDecodeError = "guf_decode解码执行有问题，格式不对！";

struct Cut {
    qsizetype start[7];
    qsizetype len[7];
};

Cut cutParts(qsizetype L) {
    const qsizetype r = L % 6;
    const qsizetype q = (L - r) / 6;
    Cut c{};
    for (int p = 0; p < 6; ++p) {
        c.start[p] = p * q;
        c.len[p] = q;
    }
    c.start[6] = 6 * q;
    c.len[6] = r;
    return c;
}

bool readAsciiNumber(const QString &s, qsizetype from, qsizetype count, qint64 *value) {
    if (count <= 0 || count > 18)
        return false;
    qint64 v = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t u = s.at(i).unicode();
        if (u < u'0' || u > u'9')
            return false;
        v = v * 10 + (u - u'0');
    }
    *value = v;
    return true;
}

QString scramble(const QString &text) {
    const QList<uint> cps = text.toUcs4();
    const qint64 n = cps.size();
    QString header;
    QString data;
    for (qint64 i = 1; i <= n; ++i) {
        const qint64 number = qint64(cps.at(i - 1)) * kCodeMultiplier + n + i;
        const QString digits = QString::number(number);
        header += QStringLiteral("%1").arg(digits.size(), 2, 10, QLatin1Char('0'));
        data += digits;
    }
    const QString body = QString::number(n * kLengthFactor) + QChar(kSeparator) + header + data;
    const qsizetype L = body.size();
    if (L < kMinScrambled || L > kMaxScrambled)
        return body;
    const Cut c = cutParts(L);
    QString out;
    out.reserve(L);
    for (int p : kPartOrder)
        out += body.mid(c.start[p], c.len[p]);
    return out;
}

QString unscramble(const QString &text) {
    const qsizetype L = text.size();
    if (L < kMinScrambled || L > kMaxScrambled)
        return QString();

    // Undo the reordering: the parts stand in the part order, each with its length.
    const Cut c = cutParts(L);
    std::array<QString, 7> parts;
    qsizetype pos = 0;
    for (int p : kPartOrder) {
        parts[p] = text.mid(pos, c.len[p]);
        pos += c.len[p];
    }
    QString body;
    body.reserve(L);
    for (const QString &part : parts)
        body += part;

    const qsizetype sep = body.indexOf(QChar(kSeparator));
    qint64 lengthField = 0;
    if (sep <= 0 || !readAsciiNumber(body, 0, sep, &lengthField)) {
        guf_function::logErr(kDecodeError);
        return QString();
    }
    const qint64 n = lengthField / kLengthFactor;
    const qsizetype headerStart = sep + 1;
    if (n > (body.size() - headerStart) / 2) {
        guf_function::logErr(kDecodeError);
        return QString();
    }
    qsizetype dataPos = headerStart + 2 * n;
    QString out;
    out.reserve(n);
    for (qint64 i = 1; i <= n; ++i) {
        qint64 width = 0;
        qint64 value = 0;
        if (!readAsciiNumber(body, headerStart + 2 * (i - 1), 2, &width)
            || dataPos + width > body.size()
            || !readAsciiNumber(body, dataPos, width, &value)) {
            guf_function::logErr(kDecodeError);
            return QString();
        }
        dataPos += width;
        const qint64 shifted = value - n - i;
        const qint64 cp = shifted < 0 ? -1 : shifted / kCodeMultiplier;
        if (cp < 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            guf_function::logErr(kDecodeError);
            return QString();
        }
        // Appended one by one: a leading U+FEFF is a character here, not a
        // byte-order mark to drop.
        if (cp > 0xFFFF) {
            out.append(QChar(QChar::highSurrogate(char32_t(cp))));
            out.append(QChar(QChar::lowSurrogate(char32_t(cp))));
        } else {
            out.append(QChar(char16_t(cp)));
        }
    }
    return out;
}

std::mutex &logMutex() {
    static std::mutex m;
    return m;
}

} // namespace

namespace {
std::atomic<int> g_editionOverride{-1};
}  // namespace

int guf_function::APP_VERTYPE()
{
    const int level = g_editionOverride.load();
    return level >= 0 ? level : 0;
}

void guf_function::setEditionLevelOverride(int level)
{
    g_editionOverride.store(level);
}

QString guf_function::isbn_hyphens_unified(const QString &text)
{
    QString out = foldedCode(text);
    for (QChar &c : out) {
        if (isHyphen(c.unicode()))
            c = u'-';
    }
    return out;
}

QString guf_function::isbn10_to_ean13(const QString &isbn10, bool as_way) {
    const QString trimmed = foldedCode(isbn10).trimmed();
    const QString code = cleanCode(trimmed);
    auto withCheck = [](const QString &twelve) {
        return twelve + calculate_ean13_checksum(twelve);
    };
    if (as_way) {
        if (code.size() == 10 && allDigits(code, 0, 9)
            && (isUnicodeDigit(code.at(9)) || code.at(9) == u'X'))
            return withCheck(QStringLiteral("978") + code.left(9));
        if (code.size() == 13 && code.startsWith(QStringLiteral("978")))
            return code;
        return trimmed;
    }
    if (code.size() == 8 && allDigits(code, 0, 7)) {
        const char16_t last = code.at(7).unicode();
        if ((last >= u'0' && last <= u'9') || last == u'X')
            return withCheck(QStringLiteral("977") + code.left(7) + QStringLiteral("00"));
    }
    if (code.size() == 13 && code.startsWith(QStringLiteral("977")))
        return code;
    return trimmed;
}

QString guf_function::isbn10_to_ean13_more(const QString &isbns, bool as_way, const QString &ls_fileds_div) {
    const QStringList pieces = ls_fileds_div.isEmpty() ? QStringList{isbns} : isbns.split(ls_fileds_div);
    QStringList out;
    for (const QString &piece : pieces) {
        const QString converted = isbn10_to_ean13(piece, as_way);
        if (!converted.isEmpty())
            out.append(converted);
    }
    return out.join(ls_fileds_div);
}

QString guf_function::calculate_ean13_checksum(const QString &ean) {
    if (ean.size() != 12 || !allDigits(ean, 0, 12))
        return QString();
    int total = 0;
    for (int i = 0; i < 12; ++i) {
        const int d = ean.at(i).digitValue();
        total += (i % 2 == 0) ? d : 3 * d;
    }
    return QString::number((10 - total % 10) % 10);
}

QString guf_function::guf_decode(const QString &ls_text, bool lb_way) {
    if (ls_text.isEmpty())
        return ls_text;
    return lb_way ? scramble(ls_text) : unscramble(ls_text);
}

void guf_function::center(QWidget *window) {
    if (!window || get_os_name() != QLatin1String("linux"))
        return;
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect s = screen->geometry();
    const QRect w = window->geometry();
    auto floorHalf = [](int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); };
    window->move(floorHalf(s.width() - w.width()), floorHalf(s.height() - w.height()));
}

void guf_function::set_Qss_UI(QWidget *widget, const QString &themefile) {
    if (!widget)
        return;
    QFile file(themefile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QTextStream in(&file);
    const QString sheet = in.readAll();
    file.close();
    widget->setStyleSheet(sheet);
}

QString guf_function::get_os_name() {
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("linux");
#else
    return QStringLiteral("unknown");
#endif
}

void guf_function::writeLogLine(const QStringList &parts) {
    const QString line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                         + QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + QStringLiteral(")\n");
    const QByteArray bytes = line.toUtf8();
    std::lock_guard<std::mutex> lock(logMutex());
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}
