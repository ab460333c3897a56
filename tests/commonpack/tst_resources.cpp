// The built-in resources: every path opens, images have their sizes, style
// sheets refer only to resources that exist, the note reads as it should.
#include "commonpack/guf_def.h"

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QWidget>
#include <QtTest>

// Checks the compiled-in resources against the lists in the anonymous namespace, so adding or
// removing a resource file means updating those lists and the count in treeHoldsNothingElse.
class tst_resources : public QObject {
    Q_OBJECT

private:
    // Returns an empty string when the file cannot be opened, so callers treat empty text as a
    // missing or empty sheet.
    static QString readText(const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(f.readAll()) : QString();
    }

private slots:
    void everyPathOpens_data();
    void everyPathOpens();
    void imageSizesAndAlpha_data();
    void imageSizesAndAlpha();
    void treeHoldsNothingElse();
    void styleSheetUrlsResolve();
    void styleSheetVariants();
    void testDatabaseNote();
};

namespace {

// Base names of the style sheets; each is expanded to :/resqss/themes/<name>.qss wherever a path
// is needed.
const QStringList kSheets = {
    "style01_light", "style01_light_Dialog", "style01_light_menu", "style01_light_normal",
    "style01_light_pagelist", "style01_light_w_borrow", "style01_light_w_return", "style01_light_formac",
};

// Expected pixel size of one image, and whether every pixel must be fully opaque (true) or the
// image must carry some transparency (false).
struct ImageSpec {
    const char *path;
    int w;
    int h;
    bool opaque;
};

// Built once, on first call, by the lambda; the fixed entries are followed by 18 menu icons and 10
// desk buttons whose paths are generated.
const QList<ImageSpec> &imageSpecs() {
    static const QList<ImageSpec> list = [] {
        QList<ImageSpec> l = {
            {":/respic/icons/logo_about.png", 800, 400, true},
            {":/respic/icons/logo_title.png", 400, 38, false},
            {":/respic/icons/logo.png", 440, 134, false},
            {":/respic/icons/checked.png", 16, 16, false},
            {":/respic/icons/unchecked.png", 16, 16, false},
            {":/respic/icons/down_arrow.png", 10, 13, false},
            {":/respic/icons/up_arrow.png", 10, 13, false},
            {":/respic/icons/nophoto.png", 122, 139, true},
            {":/respic/icons/nopic.png", 122, 139, true},
            {":/respic/icons/catalogue_add.png", 32, 32, false},
            {":/respic/icons/catalogue_modi.png", 20, 20, false},
            {":/respic/icons/set_32_32.png", 32, 32, false},
            {":/respic/icons/select_32_32.png", 32, 32, false},
            {":/respic/icons/showmore.png", 12, 12, false},
            {":/respic/icons/showless.png", 12, 12, false},
            {":/reader_ctl/icons/close_normal.png", 50, 50, false},
            {":/reader_ctl/icons/close_hover.png", 50, 50, true},
            {":/reader_ctl/icons/close_press.png", 50, 50, true},
        };
        // Static so the generated byte arrays outlive the list: ImageSpec keeps only the constData
        // pointer, which would dangle if the arrays were freed.
        static QList<QByteArray> names;
        // Each menu icon exists in modes 2 and 1, e.g. liutong_2.png then liutong_1.png; 9 names
        // times 2 modes give 18 paths.
        for (const char *menu : {"liutong", "book", "reader", "database", "user", "tongji", "shezhi", "tongyong", "magz"})
            for (int mode : {2, 1})
                names.append(QByteArray(":/respic/icons/") + menu + "_" + QByteArray::number(mode) + ".png");
        for (const char *button : {"reader_logoff", "reader_lostrpt", "reader_infomodi", "reader_newreg", "reader_recover",
                                   "reader_renewal", "recharge", "refund", "resetpwd", "resetcardid"})
            names.append(QByteArray(":/reader_ctl/icons/readerctol/") + button + ".png");
        for (const QByteArray &n : names) {
            // Desk buttons under readerctol are 80 by 80 and opaque; the menu icons are 30 by 36
            // with transparency.
            const bool desk = n.contains("readerctol");
            l.append({n.constData(), desk ? 80 : 30, desk ? 80 : 36, desk});
        }
        return l;
    }();
    return list;
}

// The single list of expected resource paths, shared by everyPathOpens and treeHoldsNothingElse so
// both tests check the same set.
QStringList allPaths() {
    QStringList paths = {":/docs/docs/testdbmsg.txt", ":/docs/docs/mysqldb.sql", ":/docs/docs/mysqldblv.sql",
                         ":/docs/docs/sqlserverdb.sql"};
    for (const QString &s : kSheets)
        paths << QStringLiteral(":/resqss/themes/%1.qss").arg(s);
    for (const ImageSpec &i : imageSpecs())
        paths << QString::fromLatin1(i.path);
    return paths;
}

} // namespace

void tst_resources::everyPathOpens_data() {
    QTest::addColumn<QString>("path");
    for (const QString &p : allPaths())
        QTest::newRow(qPrintable(p)) << p;
}

void tst_resources::everyPathOpens() {
    QFETCH(QString, path);
    QFile f(path);
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(path));
    // Only text resources are checked for content here; images are decoded and measured in
    // imageSizesAndAlpha.
    if (path.endsWith(QLatin1String(".qss")) || path.endsWith(QLatin1String(".txt")))
        QVERIFY(f.size() > 0);
}

void tst_resources::imageSizesAndAlpha_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("opaque");
    for (const ImageSpec &i : imageSpecs())
        QTest::newRow(i.path) << QString::fromLatin1(i.path) << QSize(i.w, i.h) << i.opaque;
}

void tst_resources::imageSizesAndAlpha() {
    QFETCH(QString, path);
    QFETCH(QSize, size);
    QFETCH(bool, opaque);
    QImage img(path);
    QVERIFY2(!img.isNull(), qPrintable(path));
    QCOMPARE(img.size(), size);
    // Converting to ARGB32 gives every pixel an explicit alpha, so qAlpha reads 255 for images
    // stored without an alpha channel.
    const QImage argb = img.convertToFormat(QImage::Format_ARGB32);
    bool anyTransparent = false;
    bool anyVisible = false;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) {
            const int a = qAlpha(argb.pixel(x, y));
            anyTransparent |= a < 255;
            anyVisible |= a > 0;
        }
    // Every image must show something: at least one pixel with nonzero alpha.
    QVERIFY(anyVisible);
    if (opaque)
        QVERIFY2(!anyTransparent, "an opaque image has transparent pixels");
    else
        QVERIFY2(img.hasAlphaChannel() && anyTransparent, "an image with an alpha channel is fully opaque");
}

void tst_resources::treeHoldsNothingElse() {
    QStringList found;
    // Lists every file below the four resource roots, recursing into subdirectories, to catch
    // resources that no list names.
    for (const char *root : {":/docs", ":/resqss", ":/respic", ":/reader_ctl"}) {
        QDirIterator it(QString::fromLatin1(root), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
    }
    found.sort();
    QStringList expected = allPaths();
    expected.sort();
    QCOMPARE(found, expected);
    // 4 documents + 8 sheets + 18 fixed images + 18 menu icons + 10 desk buttons = 58; pinning the
    // total catches a resource dropped from both the tree and the lists.
    QCOMPARE(found.size(), 58);
}

void tst_resources::styleSheetUrlsResolve() {
    // Captures everything between url( and the first closing parenthesis; the capture is trimmed
    // and must name an existing file, so sheet targets must be bare resource paths.
    const QRegularExpression url(QStringLiteral("url\\(([^)]*)\\)"));
    for (const QString &s : kSheets) {
        const QString path = QStringLiteral(":/resqss/themes/%1.qss").arg(s);
        const QString text = readText(path);
        QVERIFY2(!text.isEmpty(), qPrintable(path));
        // Equal counts of opening and closing braces are a coarse check that no rule block was cut
        // off.
        QCOMPARE(text.count(QLatin1Char('{')), text.count(QLatin1Char('}')));
        for (auto it = url.globalMatch(text); it.hasNext();) {
            const QString target = it.next().captured(1).trimmed();
            QVERIFY2(QFile::exists(target), qPrintable(path + QStringLiteral(": ") + target));
        }
        // Applying the sheet puts its whole text on the widget.
        QWidget w;
        // set_Qss_UI must put the file's text on the widget unchanged; a rewrite or partial load
        // would fail the comparison with the raw text.
        guf_function::set_Qss_UI(&w, path);
        QCOMPARE(w.styleSheet(), text);
    }
}

// Pins content that tells the variants apart: the base sheet sets no font size while the mac
// variant sets 12pt exactly twice, only the borrow sheet styles #frame_header, and the dialog
// sheet leaves push buttons alone.
void tst_resources::styleSheetVariants() {
    const QString light = readText(":/resqss/themes/style01_light.qss");
    QVERIFY(light.contains("rgba(209, 202, 251, 255)"));
    QVERIFY(light.contains(":/respic/icons/checked.png"));
    QVERIFY(!light.contains("font-size"));
    const QString formac = readText(":/resqss/themes/style01_light_formac.qss");
    QCOMPARE(formac.count("font-size: 12pt"), 2);

    const QString borrow = readText(":/resqss/themes/style01_light_w_borrow.qss");
    const QString ret = readText(":/resqss/themes/style01_light_w_return.qss");
    QVERIFY(borrow.contains("#frame_header"));
    QVERIFY(borrow.contains("#frame_zl"));
    QVERIFY(!ret.contains("#frame_header"));
    QVERIFY(ret.contains("#frame_zl"));
    QVERIFY(!borrow.contains(":hover")); // the desk's boxes have no hover rules

    const QString menu = readText(":/resqss/themes/style01_light_menu.qss");
    QVERIFY(menu.contains(":/respic/icons/up_arrow.png"));
    QVERIFY(!readText(":/resqss/themes/style01_light_Dialog.qss").contains("QPushButton"));
}

void tst_resources::testDatabaseNote() {
    QFile f(":/docs/docs/testdbmsg.txt");
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The note must be plain UTF-8 with no byte-order mark and Unix line ends.
    QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
    QVERIFY(!bytes.contains('\r'));
    // No final newline, so splitting on newline gives exactly the 16 expected lines rather than a
    // 17th empty one.
    QVERIFY(!bytes.endsWith('\n'));
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    const QStringList expected = {
        u"图书馆测试库说明"_qs,
        u"登录信息："_qs,
        u"用户名：admin"_qs,
        u"密码：demo2025"_qs,
        QString(),
        u"图书馆测试编号信息："_qs,
        u"当前库内读者编号为：00001 到 01025"_qs,
        u"当前库内图书编号为：0000001 到 0030001"_qs,
        QString(),
        u"远程服务器信息："_qs,
        u"服务器物理地址：公网云主机"_qs,
        u"服务器配置：2核2G内存"_qs,
        u"操作系统：windows server 2022"_qs,
        u"数据库：MS SQLserver 2012"_qs,
        QString(),
        u"注意：当前系统连接的是临时搭建的图书馆测试数据库，可能随时会恢复数据库到初始数据状态，请勿用于生产环境，以免发生数据丢失。"
        u"部分地区进行系统操作因网速问题或服务器性能问题可能会出现卡顿，可自行切换成自己本地环境进行测试。"
        u"因为是公开测试服务器，在实际操作过程中，图书在馆状态会实时发生变化导致借还异常，请予理解。"_qs,
    };
    QCOMPARE(lines.size(), 16);
    QCOMPARE(lines, expected);
}

QTEST_MAIN(tst_resources)
#include "tst_resources.moc"
