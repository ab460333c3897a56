// Draws the built-in images of the client (menu glyphs, placeholders, field
// actions, close crosses, the desk's reader-operation buttons, the splash and
// title artwork) and writes them as PNG files under the given resources folder.
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>

#include <cstdio>
#include <functional>

namespace {

// Colour of the glyphs in the menu's dark variant (saved with suffix _2).
const QColor kNavy(45, 54, 91);
// Light glyph colour (suffix _1) and the colour drawn on coloured tiles and badges.
const QColor kWhite(255, 255, 255);
// Accent colour for selected dots, check boxes and the small action icons.
const QColor kBlue(91, 126, 242);
// Colour of headline text, combo arrows and the close crosses.
const QColor kText(50, 61, 96);
// Every piece of drawn text uses this family through cjkFont.
const QString kCjkFamily = QStringLiteral("Noto Sans CJK SC");

// Set from the first argument in main before any image is saved; every saved path is relative to
// it.
QString gRoot;
// Counts successful saves for the summary printed at the end of main.
int gWritten = 0;

using Glyph = std::function<void(QPainter &, const QColor &)>;

// Joins the root and the relative path, creates any missing folders, and ends the whole program
// with status 1 if a PNG cannot be written.
void save(const QImage &img, const QString &rel) {
    const QString path = gRoot + QLatin1Char('/') + rel;
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!img.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    ++gWritten;
}

// ARGB32 keeps an alpha channel, so the default transparent fill gives images with see-through
// backgrounds.
QImage canvas(int w, int h, const QColor &fill = Qt::transparent) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(fill);
    return img;
}

// Paints glyph into a 24 x 24 unit box centred in the image, scaled to side px.
void paintGlyph(QImage &img, const Glyph &glyph, const QColor &color, qreal side) {
    // For a 30 x 36 image and side 22 the box starts at (4, 7) and one unit becomes 22 / 24 ≈
    // 0.917 px, so glyph code can always draw in 0..24 units.
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate((img.width() - side) / 2.0, (img.height() - side) / 2.0);
    p.scale(side / 24.0, side / 24.0);
    glyph(p, color);
}

// Round caps and joins keep short strokes and corners soft when scaled down to a few pixels.
QPen stroke(const QColor &c, qreal w = 2.0) {
    QPen pen(c, w);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// Builds a triangle with its tip at the origin pointing along +x and its base size units behind,
// then rotates it; with y pointing down, 90 points the tip down and -90 up.
void arrowHead(QPainter &p, const QColor &c, QPointF tip, qreal angleDeg, qreal size = 4.0) {
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(-size, -size * 0.7);
    path.lineTo(-size, size * 0.7);
    path.closeSubpath();
    p.save();
    p.translate(tip);
    p.rotate(angleDeg);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(path);
    p.restore();
}

// ---------------------------------------------------------------------------
// Glyphs in a 24 x 24 box

void gCirculation(QPainter &p, const QColor &c) {
    p.setPen(stroke(c, 2.2));
    p.setBrush(Qt::NoBrush);
    const QRectF r(3, 3, 18, 18);
    // Angles are in sixteenths of a degree: two 140° arcs from 20° and from 200° leave gaps at the
    // right and left sides of the circle.
    p.drawArc(r, 20 * 16, 140 * 16);
    p.drawArc(r, 200 * 16, 140 * 16);
    // Each head sits at the counter-clockwise end of an arc (160° on radius 9 is about (3.5, 8.9))
    // and points along that direction of travel.
    arrowHead(p, c, QPointF(3.6, 9.3), 100);
    arrowHead(p, c, QPointF(20.4, 14.7), -80);
}

void gBook(QPainter &p, const QColor &c) {
    p.setPen(stroke(c, 2.0));
    p.setBrush(Qt::NoBrush);
    // Two page outlines meet along the spine at x = 12; the straight line then marks the spine
    // itself.
    QPainterPath left;
    left.moveTo(12, 6);
    left.cubicTo(9, 4, 5, 4, 2, 5);
    left.lineTo(2, 19);
    left.cubicTo(5, 18, 9, 18, 12, 20);
    QPainterPath right;
    right.moveTo(12, 6);
    right.cubicTo(15, 4, 19, 4, 22, 5);
    right.lineTo(22, 19);
    right.cubicTo(19, 18, 15, 18, 12, 20);
    p.drawPath(left);
    p.drawPath(right);
    p.drawLine(QPointF(12, 6), QPointF(12, 20));
}

// Draws a filled figure centred on at and scaled by s: a head of radius 3.6 s lifted 4.2 s and a
// dome-shaped body 14 s wide.
void person(QPainter &p, const QColor &c, QPointF at, qreal s) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(at.x(), at.y() - 4.2 * s), 3.6 * s, 3.6 * s);
    QPainterPath body;
    body.moveTo(at.x() - 7 * s, at.y() + 7 * s);
    body.cubicTo(at.x() - 7 * s, at.y() + 0.5 * s, at.x() + 7 * s, at.y() + 0.5 * s, at.x() + 7 * s, at.y() + 7 * s);
    body.closeSubpath();
    p.drawPath(body);
}

void gReader(QPainter &p, const QColor &c) {
    // A reader's card with its holder.
    p.setPen(stroke(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(2, 4, 20, 16), 2.5, 2.5);
    // The figure is shrunk to 0.6 so it fits the card's left half, leaving the right for the three
    // text lines.
    person(p, c, QPointF(8.5, 12.5), 0.6);
    p.setPen(stroke(c, 1.6));
    p.drawLine(QPointF(13.5, 10), QPointF(19, 10));
    p.drawLine(QPointF(13.5, 13.5), QPointF(19, 13.5));
    p.drawLine(QPointF(13.5, 17), QPointF(17, 17));
}

void gDatabase(QPainter &p, const QColor &c) {
    p.setPen(stroke(c, 2.0));
    p.setBrush(Qt::NoBrush);
    // The side lines start at the top ellipse's middle (2.5 + 5.5 / 2 = 5.25) and the two arcs
    // draw only lower halves (start 180°, span 180°), giving a stacked cylinder.
    p.drawEllipse(QRectF(4, 2.5, 16, 5.5));
    p.drawLine(QPointF(4, 5.25), QPointF(4, 18.75));
    p.drawLine(QPointF(20, 5.25), QPointF(20, 18.75));
    p.drawArc(QRectF(4, 9.25, 16, 5.5), 180 * 16, 180 * 16);
    p.drawArc(QRectF(4, 16, 16, 5.5), 180 * 16, 180 * 16);
}

void gUser(QPainter &p, const QColor &c) { person(p, c, QPointF(12, 13), 1.25); }

void gStatistics(QPainter &p, const QColor &c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // All three bars end at y = 20, above the base line at 21.5.
    p.drawRoundedRect(QRectF(4, 12, 4, 8), 1, 1);
    p.drawRoundedRect(QRectF(10, 6, 4, 14), 1, 1);
    p.drawRoundedRect(QRectF(16, 9, 4, 11), 1, 1);
    p.setPen(stroke(c, 1.8));
    p.drawLine(QPointF(2, 21.5), QPointF(22, 21.5));
}

void gGear(QPainter &p, const QColor &c) {
    QPainterPath gear;
    const QPointF o(12, 12);
    const int teeth = 8;
    // Each tooth is drawn in a frame rotated by i × 45° about the centre, reaching from radius
    // 10.5 down to 5.5, into the ring of radius 7.5.
    for (int i = 0; i < teeth; ++i) {
        p.save();
        p.translate(o);
        p.rotate(i * 360.0 / teeth);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(QRectF(-2, -10.5, 4, 5), 0.8, 0.8);
        p.restore();
    }
    QPainterPath ring;
    ring.addEllipse(o, 7.5, 7.5);
    QPainterPath hole;
    hole.addEllipse(o, 3.2, 3.2);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // Subtracting the hole makes a real gap, so the background shows through the middle.
    p.drawPath(ring.subtracted(hole));
}

void gDot(QPainter &p, const QColor &c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(12, 12), 4, 4);
}

void gMagazine(QPainter &p, const QColor &c) {
    p.setPen(stroke(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(4, 2, 16, 20), 1.5, 1.5);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRect(QRectF(6.5, 4.5, 11, 4));
    p.setPen(stroke(c, 1.5));
    p.drawLine(QPointF(7, 12), QPointF(17, 12));
    p.drawLine(QPointF(7, 15.5), QPointF(17, 15.5));
    p.drawLine(QPointF(7, 19), QPointF(13, 19));
}

void gPencil(QPainter &p, const QColor &c) {
    p.save();
    p.translate(12, 12);
    // Rotating by -45° turns the horizontally drawn body and tip to point up and right.
    p.rotate(-45);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(-7, -2.6, 13, 5.2), 0.8, 0.8);
    QPainterPath tip;
    tip.moveTo(6.8, -2.6);
    tip.lineTo(10.5, 0);
    tip.lineTo(6.8, 2.6);
    tip.closeSubpath();
    p.drawPath(tip);
    p.restore();
}

void gDocument(QPainter &p, const QColor &c) {
    p.setPen(stroke(c, 1.6));
    // The white fill covers whatever lies beneath, which matters when a badge or other glyph is
    // combined with it.
    p.setBrush(kWhite);
    QPainterPath doc;
    doc.moveTo(4, 2);
    doc.lineTo(14, 2);
    doc.lineTo(19, 7);
    doc.lineTo(19, 22);
    doc.lineTo(4, 22);
    doc.closeSubpath();
    p.drawPath(doc);
    p.drawLine(QPointF(14, 2), QPointF(14, 7));
    p.drawLine(QPointF(14, 7), QPointF(19, 7));
    p.drawLine(QPointF(7, 11), QPointF(14, 11));
    p.drawLine(QPointF(7, 14.5), QPointF(12, 14.5));
}

// A filled disc with a white plus whose arms reach half the radius and whose stroke is 0.35 of the
// radius.
void gPlusBadge(QPainter &p, const QColor &c, QPointF at, qreal r) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(at, r, r);
    p.setPen(stroke(kWhite, r * 0.35));
    p.drawLine(QPointF(at.x() - r * 0.5, at.y()), QPointF(at.x() + r * 0.5, at.y()));
    p.drawLine(QPointF(at.x(), at.y() - r * 0.5), QPointF(at.x(), at.y() + r * 0.5));
}

void gCatalogueAdd(QPainter &p, const QColor &c) {
    gDocument(p, c);
    // The badge is drawn after the page, in a fixed green whatever c is, over the page's
    // lower-right corner.
    gPlusBadge(p, QColor(52, 168, 83), QPointF(17.5, 17.5), 5.5);
}

void gEllipsis(QPainter &p, const QColor &c) {
    p.setPen(stroke(c, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(2, 5, 20, 14), 3, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    for (qreal x : {7.0, 12.0, 17.0})
        p.drawEllipse(QPointF(x, 12), 1.7, 1.7);
}

// down chooses a V opening upward (pointing down); otherwise the same shape flipped.
void gChevron(QPainter &p, const QColor &c, bool down) {
    p.setPen(stroke(c, 3.0));
    p.setBrush(Qt::NoBrush);
    if (down) {
        p.drawLine(QPointF(4, 8), QPointF(12, 16));
        p.drawLine(QPointF(12, 16), QPointF(20, 8));
    } else {
        p.drawLine(QPointF(4, 16), QPointF(12, 8));
        p.drawLine(QPointF(12, 8), QPointF(20, 16));
    }
}

void gCross(QPainter &p, const QColor &c) {
    p.setPen(stroke(c, 1.6));
    p.drawLine(QPointF(7, 7), QPointF(17, 17));
    p.drawLine(QPointF(17, 7), QPointF(7, 17));
}

void gPower(QPainter &p, const QColor &c) {
    p.setPen(stroke(c, 2.4));
    p.setBrush(Qt::NoBrush);
    // An arc from 120° through 300° leaves a 60° gap at the top, where the vertical line stands.
    p.drawArc(QRectF(4, 5, 16, 16), 120 * 16, 300 * 16);
    p.drawLine(QPointF(12, 3), QPointF(12, 12));
}

void gCardAlert(QPainter &p, const QColor &c) {
    p.setPen(stroke(c, 2.0));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(2, 5, 20, 14), 2.5, 2.5);
    // A short bar over a dot forms an exclamation mark in the card.
    p.drawLine(QPointF(12, 8.5), QPointF(12, 13));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(12, 16), 1.3, 1.3);
}

void gPersonPlus(QPainter &p, const QColor &c) {
    person(p, c, QPointF(10, 13), 1.05);
    p.setPen(stroke(c, 2.2));
    // The plus sits to the upper right of the figure, which is moved left to x = 10 to leave room.
    p.drawLine(QPointF(16, 7), QPointF(22, 7));
    p.drawLine(QPointF(19, 4), QPointF(19, 10));
}

void gCheck(QPainter &p, const QColor &c) {
    p.setPen(stroke(c, 2.6));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(4.5, 12.5), QPointF(10, 18));
    p.drawLine(QPointF(10, 18), QPointF(20, 6.5));
}

void gCalendar(QPainter &p, const QColor &c) {
    p.setPen(stroke(c, 2.0));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(3, 5, 18, 16), 2, 2);
    p.drawLine(QPointF(3, 10), QPointF(21, 10));
    p.drawLine(QPointF(8, 3), QPointF(8, 7));
    p.drawLine(QPointF(16, 3), QPointF(16, 7));
    p.drawLine(QPointF(12, 12.5), QPointF(12, 18.5));
    p.drawLine(QPointF(9, 15.5), QPointF(15, 15.5));
}

void gCoin(QPainter &p, const QColor &c, bool in) {
    p.setPen(stroke(c, 2.0));
    p.setBrush(Qt::NoBrush);
    // The coin is set left of centre so the arrow fits at x = 20.
    p.drawEllipse(QPointF(10, 13), 7.5, 7.5);
    // Yen/yuan sign
    p.setPen(stroke(c, 1.6));
    p.drawLine(QPointF(7, 9), QPointF(10, 13));
    p.drawLine(QPointF(13, 9), QPointF(10, 13));
    p.drawLine(QPointF(10, 13), QPointF(10, 17.5));
    p.drawLine(QPointF(7.5, 13.5), QPointF(12.5, 13.5));
    p.drawLine(QPointF(7.5, 15.8), QPointF(12.5, 15.8));
    // arrow: up for money in, down for money out
    p.setPen(stroke(c, 2.0));
    p.drawLine(QPointF(20, 4), QPointF(20, 12));
    // in puts the tip at y = 2.5 pointing up, just above the shaft's top at 4; otherwise the tip
    // at 13.5 points down below the shaft's end at 12.
    if (in)
        arrowHead(p, c, QPointF(20, 2.5), -90, 3.5);
    else
        arrowHead(p, c, QPointF(20, 13.5), 90, 3.5);
}

void gKey(QPainter &p, const QColor &c) {
    p.setPen(stroke(c, 2.2));
    p.setBrush(Qt::NoBrush);
    // A ring for the bow and a shaft with two teeth of different lengths.
    p.drawEllipse(QPointF(7.5, 12), 4.5, 4.5);
    p.drawLine(QPointF(12, 12), QPointF(21, 12));
    p.drawLine(QPointF(18, 12), QPointF(18, 16));
    p.drawLine(QPointF(21, 12), QPointF(21, 15));
}

void gCardSwap(QPainter &p, const QColor &c) {
    p.setPen(stroke(c, 1.8));
    p.setBrush(Qt::NoBrush);
    // Two overlapping cards, each with a stripe, offset diagonally.
    p.drawRoundedRect(QRectF(2, 3, 14, 10), 1.8, 1.8);
    p.drawRoundedRect(QRectF(8, 11, 14, 10), 1.8, 1.8);
    p.drawLine(QPointF(2, 6.5), QPointF(16, 6.5));
    p.drawLine(QPointF(8, 14.5), QPointF(22, 14.5));
}

void gInfoModify(QPainter &p, const QColor &c) {
    p.setPen(stroke(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(2, 4, 15, 17), 2, 2);
    p.drawLine(QPointF(5, 9), QPointF(13, 9));
    p.drawLine(QPointF(5, 12.5), QPointF(11, 12.5));
    p.save();
    // The pencil, scaled by 0.7 from (7, 3), has its centre at about (15.4, 11.4), over the form's
    // right edge.
    p.translate(7, 3);
    p.scale(0.7, 0.7);
    gPencil(p, c);
    p.restore();
}

// ---------------------------------------------------------------------------

void menuPair(const QString &base, const Glyph &glyph) {
    // Each menu glyph gets a 30 x 36 pair: the navy one saved with suffix _2 and the white one
    // with _1.
    QImage dark = canvas(30, 36);
    paintGlyph(dark, glyph, kNavy, 22);
    save(dark, QStringLiteral("respic/icons/%1_2.png").arg(base));
    QImage light = canvas(30, 36);
    paintGlyph(light, glyph, kWhite, 22);
    save(light, QStringLiteral("respic/icons/%1_1.png").arg(base));
}

// Draws a gradient rounded square with corners 22% of its width and a white book 72% of its width
// centred in it; for a 110 px square that is radius 24.2 and a 79.2 px book.
void brandMark(QPainter &p, QRectF r) {
    // save and restore keep the caller's pen, brush and transform, since the book is drawn in a
    // translated and scaled frame.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, QColor(116, 148, 255));
    g.setColorAt(1, QColor(61, 99, 226));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(r, r.width() * 0.22, r.width() * 0.22);
    const qreal side = r.width() * 0.72;
    p.translate(r.center().x() - side / 2, r.center().y() - side / 2);
    p.scale(side / 24.0, side / 24.0);
    gBook(p, kWhite);
    p.restore();
}

QFont cjkFont(qreal px, bool bold = false) {
    QFont f(kCjkFamily);
    // Pixel sizes are truncated to whole pixels.
    f.setPixelSize(int(px));
    f.setBold(bold);
    return f;
}

void artwork() {
    // Splash artwork, opaque.
    {
        // The splash is filled white and then covered by a gradient, so it has no transparent
        // pixels.
        QImage img = canvas(800, 400, kWhite);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        QLinearGradient g(0, 0, 800, 0);
        g.setColorAt(0, QColor(255, 255, 255));
        g.setColorAt(1, QColor(209, 202, 251));
        p.fillRect(img.rect(), g);
        p.setPen(Qt::NoPen);
        // Faint (alpha 28) circles, partly outside the canvas, lie over the gradient's right side.
        p.setBrush(QColor(91, 126, 242, 28));
        p.drawEllipse(QPointF(690, 330), 190, 190);
        p.drawEllipse(QPointF(760, 40), 90, 90);
        brandMark(p, QRectF(70, 110, 110, 110));
        p.setPen(kText);
        p.setFont(cjkFont(42, true));
        p.drawText(QRectF(205, 105, 580, 60), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Varnek图书馆自动化管理系统"));
        p.setPen(QColor(91, 126, 242));
        p.setFont(cjkFont(20));
        p.drawText(QRectF(208, 170, 580, 40), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("图书馆业务一体化管理"));
        p.setPen(QColor(120, 128, 160));
        p.setFont(cjkFont(16));
        p.drawText(QRectF(70, 320, 660, 30), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("编目 · 典藏 · 流通 · 读者 · 统计"));
        // The painter is ended before saving so all drawing is finished in the image.
        p.end();
        save(img, QStringLiteral("respic/icons/logo_about.png"));
    }
    // Title banner for the main window's title strip.
    {
        // The title banner and the logo below keep transparent backgrounds.
        QImage img = canvas(400, 38);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        brandMark(p, QRectF(4, 3, 32, 32));
        p.setPen(kText);
        p.setFont(cjkFont(20, true));
        p.drawText(QRectF(44, 0, 356, 38), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Varnek图书馆自动化管理系统"));
        p.end();
        save(img, QStringLiteral("respic/icons/logo_title.png"));
    }
    // Logo.
    {
        QImage img = canvas(440, 134);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        brandMark(p, QRectF(12, 17, 100, 100));
        p.setPen(kText);
        p.setFont(cjkFont(44, true));
        p.drawText(QRectF(130, 14, 310, 60), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Varnek"));
        p.setPen(QColor(91, 126, 242));
        p.setFont(cjkFont(24));
        p.drawText(QRectF(132, 72, 310, 44), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("图书馆自动化管理系统"));
        p.end();
        save(img, QStringLiteral("respic/icons/logo.png"));
    }
}

// Builds a 122 x 139 grey card with a border, a pale glyph and a caption, saved at rel.
void placeholder(const QString &rel, const QString &caption, const Glyph &glyph) {
    QImage img = canvas(122, 139, QColor(240, 241, 247));
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(214, 218, 232), 1));
        // Offsetting by 0.5 places the 1 px border on whole pixels rather than across two.
        p.drawRect(QRectF(0.5, 0.5, 121, 138));
    }
    {
        QImage glyphImg = canvas(122, 100);
        // The glyph is painted into its own image (side 64, starting at (29, 18)) and placed at y
        // = 8, so it sits over the caption strip starting at y = 104.
        paintGlyph(glyphImg, glyph, QColor(184, 191, 214), 64);
        QPainter p(&img);
        p.drawImage(0, 8, glyphImg);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setPen(QColor(140, 148, 176));
        p.setFont(cjkFont(14));
        p.drawText(QRectF(0, 104, 122, 24), Qt::AlignCenter, caption);
    }
    save(img, rel);
}

void gPicture(QPainter &p, const QColor &c) {
    p.setPen(stroke(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(2, 4, 20, 16), 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(16.5, 8.8), 1.9, 1.9);
    QPainterPath hills;
    hills.moveTo(3.5, 18.5);
    hills.lineTo(9, 11);
    hills.lineTo(13, 15.5);
    hills.lineTo(15.5, 13);
    hills.lineTo(20.5, 18.5);
    hills.closeSubpath();
    p.drawPath(hills);
}

void smallIcons() {
    // Check-box indicators.
    {
        QImage img = canvas(16, 16);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(179, 178, 177), 1));
        p.setBrush(kWhite);
        // The 1 px outline at half-pixel coordinates stays sharp in the 16 x 16 box.
        p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 2.5, 2.5);
        p.end();
        save(img, QStringLiteral("respic/icons/unchecked.png"));
    }
    {
        QImage img = canvas(16, 16);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        p.drawRoundedRect(QRectF(1, 1, 14, 14), 3, 3);
        p.setPen(stroke(kWhite, 1.8));
        p.drawLine(QPointF(4.2, 8.2), QPointF(7, 11));
        p.drawLine(QPointF(7, 11), QPointF(11.8, 5));
        p.end();
        save(img, QStringLiteral("respic/icons/checked.png"));
    }
    // Combo-box arrows.
    for (bool down : {true, false}) {
        QImage img = canvas(10, 13);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(kText);
        QPainterPath tri;
        if (down) {
            tri.moveTo(1, 4.5);
            tri.lineTo(9, 4.5);
            tri.lineTo(5, 9.5);
        } else {
            tri.moveTo(1, 8.5);
            tri.lineTo(9, 8.5);
            tri.lineTo(5, 3.5);
        }
        tri.closeSubpath();
        p.drawPath(tri);
        p.end();
        save(img, down ? QStringLiteral("respic/icons/down_arrow.png") : QStringLiteral("respic/icons/up_arrow.png"));
    }
    placeholder(QStringLiteral("respic/icons/nophoto.png"), QStringLiteral("暂无照片"),
                [](QPainter &p, const QColor &c) { person(p, c, QPointF(12, 13), 1.3); });
    placeholder(QStringLiteral("respic/icons/nopic.png"), QStringLiteral("暂无封面"), gPicture);

    {
        QImage img = canvas(32, 32);
        paintGlyph(img, gCatalogueAdd, kText, 30);
        save(img, QStringLiteral("respic/icons/catalogue_add.png"));
    }
    {
        QImage img = canvas(20, 20);
        paintGlyph(img, gPencil, kBlue, 20);
        save(img, QStringLiteral("respic/icons/catalogue_modi.png"));
    }
    {
        QImage img = canvas(32, 32);
        paintGlyph(img, gGear, kBlue, 26);
        save(img, QStringLiteral("respic/icons/set_32_32.png"));
    }
    {
        QImage img = canvas(32, 32);
        paintGlyph(img, gEllipsis, kBlue, 28);
        save(img, QStringLiteral("respic/icons/select_32_32.png"));
    }
    {
        QImage img = canvas(12, 12);
        // The lambda fixes gChevron's direction so it matches the Glyph signature.
        paintGlyph(img, [](QPainter &p, const QColor &c) { gChevron(p, c, true); }, kBlue, 12);
        save(img, QStringLiteral("respic/icons/showmore.png"));
    }
    {
        QImage img = canvas(12, 12);
        paintGlyph(img, [](QPainter &p, const QColor &c) { gChevron(p, c, false); }, kBlue, 12);
        save(img, QStringLiteral("respic/icons/showless.png"));
    }
    // Close crosses of the frameless dialogs.
    {
        // The three close images share the same cross and differ only in background: transparent,
        // then lighter and darker tints for hover and press.
        QImage img = canvas(50, 50);
        paintGlyph(img, gCross, kText, 36);
        save(img, QStringLiteral("reader_ctl/icons/close_normal.png"));
    }
    {
        QImage img = canvas(50, 50, QColor(245, 244, 254));
        paintGlyph(img, gCross, kText, 36);
        save(img, QStringLiteral("reader_ctl/icons/close_hover.png"));
    }
    {
        QImage img = canvas(50, 50, QColor(224, 219, 252));
        paintGlyph(img, gCross, kText, 36);
        save(img, QStringLiteral("reader_ctl/icons/close_press.png"));
    }
}

// Draws an 80 x 80 white image with a coloured 64 px rounded tile inset by 8 and a white 40 px
// glyph centred on it, starting at (20, 20).
void readerButton(const QString &file, const QColor &tile, const Glyph &glyph) {
    QImage img = canvas(80, 80, kWhite);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(tile);
        p.drawRoundedRect(QRectF(8, 8, 64, 64), 16, 16);
    }
    paintGlyph(img, glyph, kWhite, 40);
    save(img, QStringLiteral("reader_ctl/icons/readerctol/%1.png").arg(file));
}

void readerButtons() {
    // Each desk button pairs a file name, a tile colour and a glyph; recharge and refund share the
    // coin glyph with opposite arrows.
    readerButton(QStringLiteral("reader_logoff"), QColor(120, 128, 160), gPower);
    readerButton(QStringLiteral("reader_lostrpt"), QColor(235, 125, 60), gCardAlert);
    readerButton(QStringLiteral("reader_infomodi"), QColor(91, 126, 242), gInfoModify);
    readerButton(QStringLiteral("reader_newreg"), QColor(52, 168, 83), gPersonPlus);
    readerButton(QStringLiteral("reader_recover"), QColor(38, 166, 154), gCheck);
    readerButton(QStringLiteral("reader_renewal"), QColor(126, 87, 194), gCalendar);
    readerButton(QStringLiteral("recharge"), QColor(239, 160, 32),
                 [](QPainter &p, const QColor &c) { gCoin(p, c, true); });
    readerButton(QStringLiteral("refund"), QColor(214, 84, 84),
                 [](QPainter &p, const QColor &c) { gCoin(p, c, false); });
    readerButton(QStringLiteral("resetpwd"), QColor(61, 99, 226), gKey);
    readerButton(QStringLiteral("resetcardid"), QColor(0, 150, 199), gCardSwap);
}

} // namespace

int main(int argc, char *argv[]) {
    // The application object comes first, as drawing text with fonts needs it.
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        // Without a folder the program stops with status 2 before drawing anything.
        std::fprintf(stderr, "usage: icongen RESOURCES_FOLDER\n");
        return 2;
    }
    gRoot = QString::fromLocal8Bit(argv[1]);

    menuPair(QStringLiteral("liutong"), gCirculation);
    menuPair(QStringLiteral("book"), gBook);
    menuPair(QStringLiteral("reader"), gReader);
    menuPair(QStringLiteral("database"), gDatabase);
    menuPair(QStringLiteral("user"), gUser);
    menuPair(QStringLiteral("tongji"), gStatistics);
    menuPair(QStringLiteral("shezhi"), gGear);
    menuPair(QStringLiteral("magz"), gMagazine);
    // The leaf dot: navy in the normal mode, blue when selected.
    {
        // Unlike menuPair, the selected variant (suffix _1) is blue rather than white.
        QImage dark = canvas(30, 36);
        paintGlyph(dark, gDot, kNavy, 22);
        save(dark, QStringLiteral("respic/icons/tongyong_2.png"));
        QImage light = canvas(30, 36);
        paintGlyph(light, gDot, kBlue, 22);
        save(light, QStringLiteral("respic/icons/tongyong_1.png"));
    }
    artwork();
    smallIcons();
    readerButtons();
    // gWritten counts every file saved by the calls above; a failing save would already have ended
    // the program.
    std::printf("%d images written under %s\n", gWritten, qPrintable(gRoot));
    return 0;
}
