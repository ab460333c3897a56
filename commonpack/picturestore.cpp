#include "commonpack/lockconflict.h"
#include "commonpack/picturestore.h"

#include "commonpack/connecttype.h"
#include "commonpack/guf_def.h"
#include "commonpack/keyfold.h"
#include "commonpack/transaction.h"

#include <QBuffer>

#include <algorithm>
#include <cmath>

namespace PictureStore {

namespace {

// The PNG writer's quality 50 (a middle compression level) writes a photo of
// 12 megapixels three times as fast as its default level, at the same size
// or smaller; the picture itself is the same, PNG being lossless.
constexpr int kPngQuality = 50;

QByteArray encodePng(const QImage &image)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", kPngQuality);
    return out;
}

// Tries this many smaller copies at most: the size of a PNG follows its area
// closely enough that the first or second copy fits.
constexpr int kMaxAttempts = 8;

}  // namespace

std::optional<Png> pngWithin(const QImage &image, qint64 limitBytes)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray png = encodePng(image);
    if (png.isEmpty())
        return std::nullopt;
    if (png.size() <= limitBytes)
        return Png{png, image.size(), false};
    if (limitBytes <= 0)
        return std::nullopt;
    QSize size = image.size();
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        // The PNG's size goes with the area: the sides shrink with the root of
        // the ratio, a tenth less to land below the limit.
        const double factor = std::min(0.9, 0.9 * std::sqrt(double(limitBytes) / double(png.size())));
        size = QSize(int(size.width() * factor), int(size.height() * factor));
        if (std::max(size.width(), size.height()) < kMinSide || size.isEmpty())
            return std::nullopt;
        const QImage smaller = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        png = encodePng(smaller);
        if (!png.isEmpty() && png.size() <= limitBytes)
            return Png{png, smaller.size(), true};
    }
    return std::nullopt;
}

Outcome store(MSSQL *ms, const QVariant &key, const QImage &image, const Statements &sql, const Messages &text)
{
    TransactionScope tx(ms, TransactionScope::Notice::Silent);
    if (!tx.isOpen())
        return {text.lookupFailed, {}};
    bool exists = false;
    qint64 limit = 0;
    try {
        exists = !tx.query(sql.exists, {key}).isEmpty();
        limit = tx.connection()->maxValueBytes();
    } catch (const std::exception &e) {
        guf_function::logErr(text.lookupFailed, dbErrorText(e));
        return {text.lookupFailed, {}};
    }
    const QString failed = exists ? text.updateFailed : text.insertFailed;
    const std::optional<Png> png = pngWithin(image, limit);
    if (!png)
        return {failed + QStringLiteral("图片过大，缩小后仍超过数据库允许的大小（%1字节）").arg(limit), {}};
    try {
        if (exists)
            tx.exec(sql.update, {png->bytes, key});
        else
            tx.exec(sql.insert, {key, png->bytes});
        tx.commit();
    } catch (const std::exception &e) {
        return {failed + dbFailureText(e), {}};
    }
    tx.release();   // a failed close after the commit is only logged
    if (png->scaled)
        guf_function::logErr(QStringLiteral("图片按比例缩小后保存"), visibleKeyText(key.toString()), image.size(),
                             png->size, png->bytes.size());
    return {QString(), png->scaled ? png->size : QSize()};
}

QString scaledNote(const QString &subject, const QSize &size)
{
    return subject + QStringLiteral("超过数据库允许的大小，已按原比例缩小为%1×%2像素后保存。")
                         .arg(size.width())
                         .arg(size.height());
}

}  // namespace PictureStore
