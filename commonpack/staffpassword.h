#pragma once
// The stored form of staff passwords (tb_user.password).
//
// One-way form: Argon2id (libsodium crypto_pwhash) with a fixed parameter set
// named by a short tag, salt and digest in unpadded base64:
//     "a2$" + base64(16-byte salt) + "$" + base64(16-byte digest)   (48 characters)
// Tag "a2": Argon2id13, opslimit 2, memlimit 64 MiB (libsodium's interactive
// limits, fixed here so that a library update does not change stored values).
//
// Older form: the password scrambled by guf_function::guf_decode(password, true),
// still accepted so that accounts written before keep working; the login then
// replaces it by the one-way form.
//
// Neither a password nor a stored value is ever logged by these functions.
#include <QString>
#include <QVariant>

// The longest stored value (tb_user.password is varchar(50) on MySQL).
constexpr int kStaffPasswordStoredMax = 50;

// The one-way form of password, with a fresh random salt. Throws
// std::runtime_error when libsodium cannot hash (out of memory).
QString staffPasswordHash(const QString &password);

// True when stored has the shape of the one-way form (tag, salt and digest).
bool staffPasswordIsHashed(const QString &stored);

struct StaffPasswordCheck {
    bool ok = false;        // the typed password matches the stored value
    bool legacy = false;    // ok, and the stored value is the older scrambled form
};

// Checks a typed password against a stored value (a null QVariant matches
// nothing). The older form matches when the stored text equals the typed
// password scrambled; a stored value that carries the one-way tag is checked
// only as a hash.
StaffPasswordCheck staffPasswordCheck(const QString &typed, const QVariant &stored);
