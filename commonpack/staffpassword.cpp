/*
 * Stores and checks staff passwords in a one-way Argon2id form, and still accepts an older
 * scrambled form. staffPasswordHash draws a random salt, derives a digest with fixed limits, and
 * joins the tag and both parts in unpadded base64. parseHashed splits that shape apart again;
 * staffPasswordIsHashed and staffPasswordCheck both build on it. A check derives again with the
 * stored salt and compares in constant time. A value without the tag is compared with the typed
 * password scrambled, and a match is flagged as legacy. ensureSodium runs before any libsodium
 * use, and the UTF-8 copy of a password is wiped once it has been derived.
 */
#include "commonpack/staffpassword.h"

#include "commonpack/guf_def.h"

#include <sodium.h>

#include <QByteArray>
#include <stdexcept>

namespace {

constexpr char kTag[] = "a2$";
constexpr int kTagLen = 3;
// The salt length comes from libsodium; the static_assert below pins it so that stored values keep
// parsing.
constexpr size_t kSaltBytes = crypto_pwhash_SALTBYTES;   // 16
constexpr size_t kDigestBytes = 16;
// Fixed limits rather than libsodium's presets, so a value stored now still verifies with the same
// parameters later.
constexpr unsigned long long kOpsLimit = 2;
constexpr size_t kMemLimit = 64u * 1024u * 1024u;
constexpr int kB64Variant = sodium_base64_VARIANT_ORIGINAL_NO_PADDING;

static_assert(kSaltBytes == 16, "the a2 form stores a 16-byte salt");
static_assert(kDigestBytes >= crypto_pwhash_BYTES_MIN, "digest too short for crypto_pwhash");

void ensureSodium()
{
    // sodium_init returns 1 when it is already initialised, so repeated calls are harmless; only a
    // negative result fails.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not be initialised");
}

QByteArray toB64(const unsigned char *bin, size_t len)
{
    // The encoded length includes the terminating NUL: 16 bytes unpadded give 5*4 + 2 characters
    // plus 1, so 23.
    QByteArray out(int(sodium_base64_ENCODED_LEN(len, kB64Variant)), '\0');
    sodium_bin2base64(out.data(), size_t(out.size()), bin, len, kB64Variant);
    // Cuts the array at the NUL so it holds only the text: 22 characters for 16 bytes, which makes
    // 3+22+1+22 = 48 stored characters.
    out.truncate(int(qstrlen(out.constData())));
    return out;
}

bool fromB64(const QByteArray &text, unsigned char *bin, size_t len)
{
    size_t got = 0;
    const char *end = nullptr;
    // No ignore set is passed, so any character outside the alphabet stops decoding and `end`
    // points at it.
    if (sodium_base642bin(bin, len, text.constData(), size_t(text.size()), nullptr, &got, &end,
                          kB64Variant) != 0)
        return false;
    // Both the exact byte count and the whole text being consumed are required, so short values
    // and trailing characters are rejected.
    return got == len && end == text.constData() + text.size();
}

bool derive(const QByteArray &password, const unsigned char *salt, unsigned char *digest)
{
    return crypto_pwhash(digest, kDigestBytes, password.constData(),
                         static_cast<unsigned long long>(password.size()), salt, kOpsLimit, kMemLimit,
                         crypto_pwhash_ALG_ARGON2ID13) == 0;
}

// Splits "a2$<salt>$<digest>" into its binary parts; false when it is not that shape.
bool parseHashed(const QString &stored, unsigned char *salt, unsigned char *digest)
{
    if (!stored.startsWith(QLatin1String(kTag)))
        return false;
    const QByteArray body = stored.mid(kTagLen).toLatin1();
    const int sep = body.indexOf('$');
    // Exactly one '$' after the tag; a second one means the value is not this shape.
    if (sep < 0 || body.indexOf('$', sep + 1) >= 0)
        return false;
    return fromB64(body.left(sep), salt, kSaltBytes) && fromB64(body.mid(sep + 1), digest, kDigestBytes);
}

} // namespace

QString staffPasswordHash(const QString &password)
{
    ensureSodium();
    unsigned char salt[kSaltBytes];
    unsigned char digest[kDigestBytes];
    // A fresh salt on each call, so the same password gives a different stored value each time.
    randombytes_buf(salt, sizeof salt);
    QByteArray utf8 = password.toUtf8();
    const bool done = derive(utf8, salt, digest);
    // Wiped before the possible throw, so the plaintext copy is cleared on failure too.
    sodium_memzero(utf8.data(), size_t(utf8.size()));
    if (!done)
        throw std::runtime_error("password hashing failed (out of memory)");
    const QByteArray out = QByteArray(kTag) + toB64(salt, sizeof salt) + '$' + toB64(digest, sizeof digest);
    sodium_memzero(digest, sizeof digest);
    return QString::fromLatin1(out);
}

bool staffPasswordIsHashed(const QString &stored)
{
    ensureSodium();
    unsigned char salt[kSaltBytes];
    unsigned char digest[kDigestBytes];
    // The buffers are only scratch; only the shape test matters here.
    return parseHashed(stored, salt, digest);
}

StaffPasswordCheck staffPasswordCheck(const QString &typed, const QVariant &stored)
{
    StaffPasswordCheck result;
    // A null or invalid value leaves ok false.
    if (stored.isNull() || !stored.isValid())
        return result;
    const QString storedText = stored.toString();
    ensureSodium();

    // A tagged value never falls back to the older form, even when it fails to parse.
    if (storedText.startsWith(QLatin1String(kTag))) {
        unsigned char salt[kSaltBytes];
        unsigned char expected[kDigestBytes];
        unsigned char digest[kDigestBytes];
        if (!parseHashed(storedText, salt, expected))
            return result;   // damaged hash: matches nothing
        QByteArray utf8 = typed.toUtf8();
        const bool done = derive(utf8, salt, digest);
        sodium_memzero(utf8.data(), size_t(utf8.size()));
        // A derivation that fails counts as no match here, where staffPasswordHash throws instead.
        result.ok = done && sodium_memcmp(digest, expected, kDigestBytes) == 0;
        sodium_memzero(digest, sizeof digest);
        return result;
    }

    const QByteArray scrambled = guf_function::guf_decode(typed, true).toUtf8();
    const QByteArray have = storedText.toUtf8();
    // Lengths are compared first because sodium_memcmp needs equal sizes; two zero lengths match
    // without calling it.
    if (scrambled.size() == have.size()
        && (have.isEmpty() || sodium_memcmp(scrambled.constData(), have.constData(), size_t(have.size())) == 0)) {
        result.ok = true;
        result.legacy = true;
    }
    return result;
}
