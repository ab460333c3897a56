// The settings file under a temporary home folder.
#include "capture_stdout.h"
#include "commonpack/config.h"
#include "commonpack/dialogfolders.h"
#include "commonpack/guf_def.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>

// Every test slot gets a fresh temporary folder as HOME, so config_path(), get_config() and
// set_config() see a settings file that no earlier test touched. QtTest calls init() before, and
// cleanup() after, each test function and each data row.
class tst_config : public QObject {
    Q_OBJECT

private:
    // Owns the temporary home. Resetting it in cleanup() deletes the folder and everything a test
    // wrote there, so the next init() starts from an empty home.
    std::unique_ptr<QTemporaryDir> home;

    // The expected settings folder, built from the current temporary home. The tests compare
    // config_path() against this path rather than against anything the code under test returns.
    QString folder() const { return home->path() + QStringLiteral("/.config/VkBookMngSys"); }
    QString file() const { return folder() + QStringLiteral("/config.yaml"); }
    // Returns an empty array when the file cannot be opened, so a missing file and an empty file
    // compare equal. The tests use it to prove that bytes were left untouched.
    static QByteArray readBytes(const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Creates any missing parent folders first, so a test can plant a file before get_config() has
    // made the settings folder. Truncate makes a shorter write fully replace longer old contents.
    static void writeBytes(const QString &path, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // Masks with 07777 to keep only the permission and special bits and drop the file-type bits. A
    // folder created with 0700 therefore compares as 0700, not as its whole st_mode. Returns -1
    // when stat fails, which no expected mode equals.
    static int modeOf(const QString &path) {
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            return -1;
        return int(st.st_mode & 07777);
    }
    // Returns the runtime_error message, or an empty string when the call returns normally.
    // Callers check startsWith on a non-empty prefix, so a call that throws nothing fails their
    // check. Exceptions of other types are not caught here.
    static QString errorOf(const std::function<void()> &work) {
        try {
            work();
        } catch (const std::runtime_error &e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    }

private slots:
    void init() {
        home = std::make_unique<QTemporaryDir>();
        QVERIFY(home->isValid());
        // QDir::homePath() reads HOME on Unix, and pathFollowsHome shows that config_path()
        // follows it too. Setting it here keeps every settings path inside the temporary folder.
        qputenv("HOME", home->path().toLocal8Bit());
        // A build that names no remote service, as the defaults are.
        qunsetenv("VK_WEBSERVICE_URL");
        // Unset so that a value from the environment running the tests cannot change which
        // defaults the first get_config() writes.
        qunsetenv("VK_OPAC_URL");
    }
    void cleanup() {
        home.reset();
        // Cleared again because remoteLookUpsOnlyWhereTheBuildNamesTheirService sets them with
        // qputenv. Left set, they would reach the next row's first run.
        qunsetenv("VK_WEBSERVICE_URL");
        qunsetenv("VK_OPAC_URL");
    }

    void pathFollowsHome();
    void firstRunCreatesDefaultDocument();
    void defaultDocumentReadsBackWithItsTypes();
    // Each _data slot supplies rows to the test slot of the same name, and QtTest runs that test
    // once per row.
    void remoteLookUpsOnlyWhereTheBuildNamesTheirService_data();
    void remoteLookUpsOnlyWhereTheBuildNamesTheirService();
    void fileMissingKeysIsReturnedUnchanged();
    void roundTripOfValuesAndTypes();
    void controlCharactersAreEscapedAndReadBack();
    void writeFailure_data();
    void writeFailure();
    void failedWriteLeavesOldFileIntact();
    void unreadableDocument_data();
    void unreadableDocument();
    void folderCannotBeCreated();
    void settingsFileIsAFolder();
    void oversizedFileIsRefused();
    void symbolicLinkIsNotWrittenThrough();
    void danglingSymbolicLinkIsNotCreated();
    void fileDialogFolders();
};

void tst_config::pathFollowsHome() {
    // The comparison runs before any get_config() call, so the path must come from HOME alone, not
    // from a file on disk.
    QCOMPARE(config_path(), file());
    QVERIFY(!QFileInfo::exists(folder())); // only reading the path creates nothing
}

void tst_config::firstRunCreatesDefaultDocument() {
    // With no file present, the first call writes the default document and returns it.
    const QVariantMap cfg = get_config();
    QVERIFY(QFileInfo(file()).isFile());
    // The folder must be 0700 and the file 0600 (owner access only). The document carries login
    // and database password fields, as the next test shows.
    QCOMPARE(modeOf(folder()), 0700);
    QCOMPARE(modeOf(file()), 0600);
    QCOMPARE(cfg, default_config());

    // Keys that only their writers add are absent from the first document.
    for (const char *key : {"LongConnection", "LoginGcdID", "CirculationShowMsg", "CirculationShowMsgWithPayment",
                            "CirculationShowMsgOverTime", "CirculationKindIndex"})
        QVERIFY2(!cfg.contains(QString::fromLatin1(key)), key);

    // A second call reads the same document and does not rewrite it.
    const QByteArray before = readBytes(file());
    QCOMPARE(get_config(), cfg);
    QCOMPARE(readBytes(file()), before);
}

void tst_config::defaultDocumentReadsBackWithItsTypes() {
    const QVariantMap cfg = get_config();
    // Checking typeId shows whether the value was read as a bool or as text. toBool() alone would
    // also pass on the text "false".
    auto type = [](const QVariant &v) { return v.typeId(); };
    QCOMPARE(cfg.value("name").toString(), QStringLiteral("图书管理软件"));
    QCOMPARE(cfg.value("author").toString(), QStringLiteral("--"));
    // The reader keeps floats as text (see fileMissingKeysIsReturnedUnchanged), so version 1.0
    // comes back as "1.0" and not as the number 1.
    QCOMPARE(type(cfg.value("version")), int(QMetaType::QString));
    QCOMPARE(cfg.value("version").toString(), QStringLiteral("1.0"));
    QCOMPARE(cfg.value("DbServerType").toString(), QStringLiteral("MsSqlServer"));
    QCOMPARE(cfg.value("DbServerVersion").toString(), QStringLiteral("兼容版本"));
    QCOMPARE(type(cfg.value("EnabledLikeSql")), int(QMetaType::Bool));
    QCOMPARE(cfg.value("EnabledLikeSql").toBool(), false);

    const QVariantMap book = cfg.value("BookCollection").toMap();
    QCOMPARE(type(book.value("DCGL_COPY")), int(QMetaType::Bool));
    QCOMPARE(book.value("DCGL_COPY").toBool(), false);
    QCOMPARE(book.value("BOOKAUTOBARID").toBool(), true);
    QCOMPARE(book.value("BOOKAUTOPOS").toBool(), true);
    QCOMPARE(type(book.value("BATCH")), int(QMetaType::QString));
    // Empty text, not null. The typeId check separates this value from the null entries checked
    // just below.
    QCOMPARE(book.value("BATCH").toString(), QString());

    const QVariantMap reader = cfg.value("ReaderInputSetting").toMap();
    // value() returns an invalid QVariant for a missing key as well, so contains() is what shows
    // that the key exists and holds null.
    QVERIFY(reader.contains("ReaderRoleID") && reader.value("ReaderRoleID").isNull());
    QVERIFY(reader.contains("ReaderState") && reader.value("ReaderState").isNull());

    const QVariantMap login = cfg.value("LoginSetting").toMap();
    QCOMPARE(type(login.value("SavePassword")), int(QMetaType::Bool));
    QCOMPARE(login.value("AutoLogin").toBool(), false);
    QCOMPARE(type(login.value("LOGIN_NAME")), int(QMetaType::QString));
    QCOMPARE(login.value("LOGIN_PASSWORD").toString(), QString());

    const QVariantMap web = cfg.value("WEBSERVICECONNECTSAVE").toMap();
    QCOMPARE(web.value("LOCAL").toBool(), true);
    QCOMPARE(type(web.value("REMOTE")), int(QMetaType::Bool));
    QCOMPARE(web.value("REMOTE").toBool(), false);   // no service address (below)
    QCOMPARE(web.value("REMOTEURL").toString(), QStringLiteral("自动获取可用服务器"));
    QVERIFY(web.contains("LOGIN_USERNAME"));
    QCOMPARE(type(web.value("LOGIN_USERNAME")), int(QMetaType::QString));
    QCOMPARE(web.value("INTERNETURL").toString(), QString());

    const QVariantMap ms = cfg.value("MsSqlServer").toMap();
    const QVariantMap my = cfg.value("MySql").toMap();
    QCOMPARE(ms.value("DbServerVersion").toString(), QStringLiteral("兼容版本"));
    QCOMPARE(my.value("DbServerVersion").toString(), QStringLiteral("8.0及以上版本"));
    // Both server sections have the same four connection fields, each an empty text.
    for (const QVariantMap &s : {ms, my})
        for (const char *k : {"dbHost", "dbUser", "dbPwd", "dbName"}) {
            QCOMPARE(type(s.value(k)), int(QMetaType::QString));
            QCOMPARE(s.value(k).toString(), QString());
        }
    // The ports are stored scrambled, as texts of digits and the separator.
    QCOMPARE(type(ms.value("dbPort")), int(QMetaType::QString));
    // guf_decode with false reverses what guf_decode with true produces, as
    // roundTripOfValuesAndTypes shows on a host name. The stored text therefore yields the default
    // port numbers.
    QCOMPARE(guf_function::guf_decode(ms.value("dbPort").toString(), false), QStringLiteral("1433"));
    QCOMPARE(guf_function::guf_decode(my.value("dbPort").toString(), false), QStringLiteral("3306"));
}

// A new settings file ticks the record dialog's remote look-ups only where
// the build names their service: the defaults point nowhere (a host under
// .invalid), and a new record would ask to connect to a service that is not
// there. A file that exists keeps what it holds.
void tst_config::remoteLookUpsOnlyWhereTheBuildNamesTheirService_data() {
    QTest::addColumn<QVariant>("service");   // VK_WEBSERVICE_URL; invalid: unset
    QTest::addColumn<QVariant>("opac");      // VK_OPAC_URL; invalid: unset
    QTest::addColumn<bool>("remote");
    QTest::addColumn<QVariant>("remoteExtend");   // invalid: absent (read as ticked)
    const QString ws = QStringLiteral("http://bookws.library.example.cn/bookwebservice/bookwebservice.asmx");
    const QString opac = QStringLiteral("http://opac.library.example.cn/F/");
    // Each row gives the two environment values, the expected REMOTE, and the expected
    // REMOTEEXTEND. REMOTE follows the service address alone. REMOTEEXTEND is written false when
    // no usable OPAC address exists and is left out when one does.
    QTest::newRow("the defaults") << QVariant() << QVariant() << false << QVariant(false);
    QTest::newRow("empty addresses") << QVariant(QString()) << QVariant(QString()) << false << QVariant(false);
    // Upper case with a trailing dot, and the bare name "invalid", both count as naming no
    // service.
    QTest::newRow("hosts under .invalid")
        << QVariant(QStringLiteral("http://ws.library.INVALID./bookwebservice/bookwebservice.asmx"))
        << QVariant(QStringLiteral("http://invalid/F/")) << false << QVariant(false);
    // A service value with no scheme or host counts as unnamed, so REMOTE stays false. The valid
    // OPAC address on its own still leaves REMOTEEXTEND out, so the two settings are decided
    // independently.
    QTest::newRow("not an address") << QVariant(QStringLiteral("bookwebservice.asmx")) << QVariant(opac) << false
                                    << QVariant();
    QTest::newRow("the service alone") << QVariant(ws) << QVariant() << true << QVariant(false);
    QTest::newRow("both") << QVariant(ws) << QVariant(QStringLiteral("http://127.0.0.1:8080/F/")) << true << QVariant();
}

void tst_config::remoteLookUpsOnlyWhereTheBuildNamesTheirService() {
    QFETCH(QVariant, service);
    QFETCH(QVariant, opac);
    QFETCH(bool, remote);
    QFETCH(QVariant, remoteExtend);
    // An invalid QVariant means the variable stays unset, which differs from the empty-string row
    // that sets it to nothing.
    if (service.isValid())
        qputenv("VK_WEBSERVICE_URL", service.toString().toUtf8());
    if (opac.isValid())
        qputenv("VK_OPAC_URL", opac.toString().toUtf8());
    // No settings file exists yet, so this call writes the defaults under the environment set just
    // above.
    const QVariantMap web = get_config().value(QStringLiteral("WEBSERVICECONNECTSAVE")).toMap();
    QCOMPARE(web.value(QStringLiteral("LOCAL")), QVariant(true));
    QCOMPARE(web.value(QStringLiteral("REMOTE")), QVariant(remote));
    QCOMPARE(web.value(QStringLiteral("REMOTEEXTEND")), remoteExtend);

    // An existing file keeps its choice, whatever the build names.
    writeBytes(file(), "WEBSERVICECONNECTSAVE:\n  LOCAL: false\n  REMOTE: true\n  REMOTEEXTEND: true\n");
    const QVariantMap kept = get_config().value(QStringLiteral("WEBSERVICECONNECTSAVE")).toMap();
    QCOMPARE(kept.value(QStringLiteral("REMOTE")), QVariant(true));
    QCOMPARE(kept.value(QStringLiteral("REMOTEEXTEND")), QVariant(true));
}

void tst_config::fileMissingKeysIsReturnedUnchanged() {
    // A hand-written file that lacks most default keys. get_config() must neither merge the
    // defaults into it nor rewrite it.
    const QByteArray hand =
        "DbServerType: MySql\n"
        "LongConnection: true\n"
        "LoginGcdID: \"00001\"\n"
        "CirculationKindIndex: 1\n"
        "version: 1.0\n"
        "code: 00042\n"
        "nothing: ~\n"
        "MySql:\n"
        "  dbHost: plainhost\n"
        "  dbPort: ''\n";
    writeBytes(file(), hand);
    const QVariantMap cfg = get_config();
    QCOMPARE(readBytes(file()), hand); // nothing added, nothing rewritten
    // QVariantMap keys come back sorted by UTF-16 code units, so "MySql" comes before "code"
    // because 'M' (0x4D) sorts below 'c' (0x63).
    QCOMPARE(cfg.keys(), QStringList({"CirculationKindIndex", "DbServerType", "LoginGcdID", "LongConnection",
                                      "MySql", "code", "nothing", "version"}));
    QCOMPARE(cfg.value("LongConnection").typeId(), int(QMetaType::Bool));
    QCOMPARE(cfg.value("LongConnection").toBool(), true);
    // Integers read back as qint64 (LongLong), not as int.
    QCOMPARE(cfg.value("CirculationKindIndex").typeId(), int(QMetaType::LongLong));
    QCOMPARE(cfg.value("CirculationKindIndex").toLongLong(), 1);
    QCOMPARE(cfg.value("LoginGcdID"), QVariant(QStringLiteral("00001")));
    QCOMPARE(cfg.value("version"), QVariant(QStringLiteral("1.0")));   // no floats: text
    QCOMPARE(cfg.value("code"), QVariant(QStringLiteral("00042")));    // leading zeros: text
    QVERIFY(cfg.contains("nothing") && cfg.value("nothing").isNull());
    QCOMPARE(cfg.value("MySql").toMap().value("dbHost"), QVariant(QStringLiteral("plainhost")));
    // The quoted '' reads as empty text, unlike the ~ above, which reads as null.
    QCOMPARE(cfg.value("MySql").toMap().value("dbPort"), QVariant(QString()));
}

void tst_config::roundTripOfValuesAndTypes() {
    // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly. Getting it back unchanged
    // shows that integers never pass through floating point.
    QVariantMap section{
        {"flagOn", true},
        {"flagOff", false},
        {"count", qint64(42)},
        {"negative", -7},
        {"big", qint64(9007199254740993LL)},
        {"none", QVariant()},
    };
    // Top-level texts that look like numbers, booleans or null, or that need quoting (spaces,
    // colon with hash, quotes, line breaks, characters outside the BMP). Each must come back as
    // the same text, so the writer has to quote or escape them.
    QVariantMap cfg{
        {"section", section},
        {"LoginGcdID", QVariant()},
        {"textOne", "1.0"},
        {"textZeros", "00001"},
        {"textTrue", "true"},
        {"textYes", "yes"},
        {"textNull", "null"},
        {"textTilde", "~"},
        {"textNumber", "123"},
        {"textEmpty", ""},
        {"textSpaces", "  padded  "},
        {"textColon", "a: b # not a comment"},
        {"textQuotes", "say \"hi\" and 'bye' \\ back"},
        {"textLines", "line1\nline2\n"},
        {"textChinese", QStringLiteral("8.0及以上版本")},
        {"textOutsideBmp", QStringLiteral("😀𠀋")},
        {"scrambledPort", guf_function::guf_decode("1433", true)},
        {"scrambledHost", guf_function::guf_decode("db.example.invalid", true)},
        {"scrambledChinese", guf_function::guf_decode(QStringLiteral("图书馆"), true)},
    };
    QVERIFY(set_config(cfg));
    const QVariantMap back = get_config();
    QCOMPARE(back.keys(), cfg.keys());
    for (auto it = cfg.cbegin(); it != cfg.cend(); ++it) {
        if (it.key() == "section")
            continue;
        const QVariant v = back.value(it.key());
        // Null entries such as LoginGcdID must stay null. Every other entry must read back as a
        // QString with equal text, so "123" and "true" are never retyped.
        if (it.value().isNull()) {
            QVERIFY2(v.isNull(), qPrintable(it.key()));
        } else {
            QCOMPARE(v.typeId(), int(QMetaType::QString));
            QCOMPARE(v.toString(), it.value().toString());
        }
    }
    const QVariantMap s = back.value("section").toMap();
    QCOMPARE(s.value("flagOn").typeId(), int(QMetaType::Bool));
    QCOMPARE(s.value("flagOn").toBool(), true);
    QCOMPARE(s.value("flagOff").toBool(), false);
    QCOMPARE(s.value("count").typeId(), int(QMetaType::LongLong));
    QCOMPARE(s.value("count").toLongLong(), 42);
    QCOMPARE(s.value("negative").toLongLong(), -7);
    QCOMPARE(s.value("big").toLongLong(), 9007199254740993LL);
    QVERIFY(s.contains("none") && s.value("none").isNull());
    QCOMPARE(guf_function::guf_decode(back.value("scrambledHost").toString(), false), QStringLiteral("db.example.invalid"));
    // set_config() also leaves the file at mode 0600.
    QCOMPARE(modeOf(file()), 0600);

    // A rewrite replaces the whole document.
    QVERIFY(set_config(QVariantMap{{"only", "one"}}));
    QCOMPARE(get_config(), (QVariantMap{{"only", QStringLiteral("one")}}));
}

void tst_config::controlCharactersAreEscapedAndReadBack() {
    QString controls;
    // Code points 1 to 0x1F, then DEL and NEL, so every C0 control except NUL is covered.
    for (char16_t c = 1; c < 0x20; ++c)
        controls.append(QChar(c));
    controls.append(QChar(0x7F));
    controls.append(QChar(0x85));
    const QVariantMap cfg{
        {"controls", controls},
        {"MsSqlServer", QVariantMap{{"dbPwd", guf_function::guf_decode(QStringLiteral("密码 with \x1f inside"), true)}}},
    };
    QVERIFY(set_config(cfg));
    const QByteArray bytes = readBytes(file());
    // No raw byte from 1 to 31 may appear, except newline, which the document's own line breaks
    // use. Tab is included, so it must be written escaped too.
    for (char c = 1; c < 0x20; ++c)
        if (c != '\n')
            QVERIFY2(!bytes.contains(c), qPrintable(QString::number(int(c)))); // written escaped
    const QVariantMap back = get_config();
    QCOMPARE(back.value("controls").toString(), controls);
    const QString pwd = back.value("MsSqlServer").toMap().value("dbPwd").toString();
    QCOMPARE(pwd, cfg.value("MsSqlServer").toMap().value("dbPwd").toString());
    // The scrambled password survives the round trip, and unscrambling it gives back the original
    // text with its 0x1F inside.
    QCOMPARE(guf_function::guf_decode(pwd, false), QStringLiteral("密码 with \x1f inside"));
}

void tst_config::writeFailure_data() {
    // Names which path is held by the wrong kind of entry: config.yaml as a folder, or the
    // settings folder as a file.
    QTest::addColumn<QString>("blocker");
    QTest::newRow("config.yaml is a folder") << "file";
    QTest::newRow("settings folder is a file") << "folder";
}

void tst_config::writeFailure() {
    // Works for root too: no permission bits involved.
    QFETCH(QString, blocker);
    const QByteArray old = "old contents\n";
    QString survivor;
    if (blocker == "file") {
        // Makes config.yaml a folder. The survivor is a file inside it, used to check that its
        // contents stay untouched.
        QVERIFY(QDir().mkpath(file()));
        survivor = file() + QStringLiteral("/keep.txt");
    } else {
        // Creates only .config, so the survivor written at the settings folder's path becomes a
        // plain file.
        QVERIFY(QDir().mkpath(QFileInfo(folder()).absolutePath()));
        survivor = folder();
    }
    writeBytes(survivor, old);

    bool saved = true;
    // set_config() reports this failure by printing and returning false rather than throwing, so
    // standard output is captured and searched.
    const QString log = captureStdout([&] { saved = set_config(default_config()); });
    QVERIFY(!saved);
    QVERIFY(log.contains(QStringLiteral("配置文件修改失败")));
    QCOMPARE(readBytes(survivor), old);
    // No temporary file was left behind.
    const QString checked = blocker == "file" ? folder() : QFileInfo(folder()).absolutePath();
    const QStringList expected = blocker == "file" ? QStringList() : QStringList{"VkBookMngSys"};
    QCOMPARE(QDir(checked).entryList(QDir::Files | QDir::Hidden), expected);
}

void tst_config::failedWriteLeavesOldFileIntact() {
    // The write is cut off by a file-size limit, which also holds for root.
    const QVariantMap old{{"DbServerType", "MySql"}, {"keep", "me"}};
    QVERIFY(set_config(old));
    const QByteArray oldBytes = readBytes(file());

    QVariantMap big = old;
    // 200000 characters take the document far past the 4096-byte limit set below.
    big.insert("padding", QString(200000, u'x'));

    struct rlimit saved {};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
    // Exceeding RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process. Ignoring it
    // makes the write fail with an error instead.
    auto *previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so restoring the old soft limit is
    // allowed without privileges.
    small.rlim_cur = 4096;
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
    bool ok = true;
    const QString log = captureStdout([&] { ok = set_config(big); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    QVERIFY(!ok);
    QVERIFY(log.contains(QStringLiteral("配置文件修改失败")));
    QCOMPARE(readBytes(file()), oldBytes);
    QCOMPARE(get_config(), (QVariantMap{{"DbServerType", QStringLiteral("MySql")}, {"keep", QStringLiteral("me")}}));
    // Only config.yaml remains, so no partly written temporary file was left in the folder.
    QCOMPARE(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{"config.yaml"});
}

void tst_config::unreadableDocument_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not yaml") << QByteArray("a: [1, 2\nb: }\n");
    QTest::newRow("empty file") << QByteArray("");
    QTest::newRow("root is a list") << QByteArray("- a\n- b\n");
    QTest::newRow("root is a scalar") << QByteArray("just text\n");
    // Even small documents are refused when they use an anchor and an alias, or a merge key built
    // from them.
    QTest::newRow("alias") << QByteArray("a: &x 1\nb: *x\n");
    QTest::newRow("merge key") << QByteArray("base: &b {k: 1}\nother:\n  <<: *b\n");
    // Nested aliases: expanded, nine levels of ten would make 10^9 scalars.
    QTest::newRow("nested aliases") << [] {
        // Each later line i, for i from 1 to 9, lists ten aliases of line i-1. For i = 1 that
        // gives "l1: &l1 [*l0, *l0, …]".
        QByteArray doc = "l0: &l0 [x, x, x, x, x, x, x, x, x, x]\n";
        for (int i = 1; i < 10; ++i) {
            doc += QByteArray("l") + QByteArray::number(i) + ": &l" + QByteArray::number(i) + " [";
            for (int j = 0; j < 10; ++j)
                doc += (j ? ", *l" : "*l") + QByteArray::number(i - 1);
            doc += "]\n";
        }
        return doc;
    }();
}

void tst_config::unreadableDocument() {
    QFETCH(QByteArray, content);
    writeBytes(file(), content);
    // An unreadable document makes get_config() throw instead of falling back to defaults. The
    // next check shows the file is left as it was.
    const QString error = errorOf([] { get_config(); });
    QVERIFY2(error.startsWith(QStringLiteral("配置文件格式错误")), qPrintable(error));
    QCOMPARE(readBytes(file()), content); // neither repaired nor replaced
}

void tst_config::folderCannotBeCreated() {
    // A plain file named .config blocks creation of the settings folder under it.
    writeBytes(home->path() + QStringLiteral("/.config"), "a file where the folder should be");
    const QString error = errorOf([] { get_config(); });
    QVERIFY2(error.startsWith(QStringLiteral("配置文件目录创建失败")), qPrintable(error));
}

void tst_config::settingsFileIsAFolder() {
    // mkpath makes config.yaml a folder. Opening it fails, and the folder must still be there
    // afterwards.
    QVERIFY(QDir().mkpath(file()));
    const QString error = errorOf([] { get_config(); });
    QVERIFY2(error.startsWith(QStringLiteral("配置文件打开失败")), qPrintable(error));
    QVERIFY(QFileInfo(file()).isDir());
}

void tst_config::oversizedFileIsRefused() {
    // Just under the limit still reads; past it the file is refused unparsed.
    const QByteArray head = "DbServerType: MySql\n";
    // The total is 20 + 2 + 262121 + 1 = 262144 bytes, exactly 256 KiB, and it still parses.
    writeBytes(file(), head + "# " + QByteArray(256 * 1024 - head.size() - 3, 'x') + "\n");
    QCOMPARE(get_config().value("DbServerType").toString(), QStringLiteral("MySql"));

    // 300 KiB of padding goes past the limit. The error names the limit, and the file is not
    // altered.
    const QByteArray big = head + "# " + QByteArray(300 * 1024, 'x') + "\n";
    writeBytes(file(), big);
    const QString error = errorOf([] { get_config(); });
    QVERIFY2(error.startsWith(QStringLiteral("配置文件读取失败")), qPrintable(error));
    QVERIFY2(error.contains(QStringLiteral("256 KB")), qPrintable(error));
    QCOMPARE(readBytes(file()), big);
}

void tst_config::symbolicLinkIsNotWrittenThrough() {
    // The link target lies outside the settings folder, with mode 0644.
    const QString target = home->path() + QStringLiteral("/elsewhere.yaml");
    const QByteArray old = "DbServerType: MySql\nkeep: me\n";
    writeBytes(target, old);
    QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                              | QFileDevice::ReadOther));
    QVERIFY(QDir().mkpath(folder()));
    QVERIFY(QFile::link(target, file()));

    // Reading follows the link.
    QCOMPARE(get_config().value("keep").toString(), QStringLiteral("me"));

    bool saved = true;
    // Writing is refused while config.yaml is a symbolic link. The target keeps its bytes and its
    // 0644 mode, so it was neither replaced nor changed to 0600. System in the filter also lists a
    // broken link, so any stray entry would show.
    const QString log = captureStdout([&] { saved = set_config(default_config()); });
    QVERIFY(!saved);
    QVERIFY2(log.contains(QStringLiteral("配置文件修改失败")), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("符号链接")), qPrintable(log));
    QCOMPARE(readBytes(target), old);
    QCOMPARE(modeOf(target), 0644);
    QVERIFY(QFileInfo(file()).isSymLink());
    QCOMPARE(QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"config.yaml"});
}

void tst_config::danglingSymbolicLinkIsNotCreated() {
    // The target's folder exists but the target does not, so the link dangles.
    const QString target = home->path() + QStringLiteral("/missing/target.yaml");
    QVERIFY(QDir().mkpath(home->path() + QStringLiteral("/missing")));
    QVERIFY(QDir().mkpath(folder()));
    QVERIFY(QFile::link(target, file()));
    // The first run must not create its default document through the link, and the target must
    // still not exist afterwards.
    const QString error = errorOf([] { get_config(); });
    QVERIFY2(error.startsWith(QStringLiteral("默认配置文件创建失败")), qPrintable(error));
    QVERIFY(!QFileInfo::exists(target));
}

// A file dialog opens in the documents folder (the home folder while there is
// none), then where its own last file was chosen, while that folder exists.
void tst_config::fileDialogFolders() {
    const QString exportKey = QStringLiteral("保存流通日志信息");
    const QString photoKey = QStringLiteral("选择读者照片");
    // The temporary home has no Documents folder yet, so the home path is returned.
    QCOMPARE(fileDialogFolder(exportKey), QDir::homePath());
    const QString documents = home->path() + QStringLiteral("/Documents");
    QVERIFY(QDir().mkpath(documents));
    QCOMPARE(fileDialogFolder(exportKey), documents);

    auto exports = std::make_unique<QTemporaryDir>();
    // Given a chosen file's path, its folder is stored under FileDialogFolders in the settings
    // document, keyed by the dialog's name.
    rememberFileDialogFolder(exportKey, exports->filePath(QStringLiteral("2025-03-01.txt")));
    QCOMPARE(fileDialogFolder(exportKey), exports->path());
    // Each dialog key keeps its own folder, so the photo dialog still opens in Documents.
    QCOMPARE(fileDialogFolder(photoKey), documents);
    QCOMPARE(get_config().value(QStringLiteral("FileDialogFolders")).toMap().value(exportKey).toString(),
             exports->path());

    exports.reset();
    // The remembered folder was deleted, so the lookup falls back to Documents.
    QCOMPARE(fileDialogFolder(exportKey), documents);
}

// Runs the tests under a QCoreApplication, with no GUI needed.
QTEST_GUILESS_MAIN(tst_config)
#include "tst_config.moc"
