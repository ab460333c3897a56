// The main window's settings rules: completion of an older settings file, the
// outside catalogue's base address and the status text.
#include "commonpack/config.h"
#include "shell/startup.h"
#include "shell/w_main.h"

#include <QDateTime>
#include <QTest>

class tst_shell_settings : public QObject {
    Q_OBJECT
private slots:
    // An older file lacking some keys gets them from default_config, while every saved value
    // stays. The missing dbPort and REMOTEURL and the whole BookCollection and ReaderInputSetting
    // groups are added, and EnabledLikeSql keeps true. completeSettings returns true because it
    // changed the map.
    void completionKeepsSavedValues() {
        QVariantMap mysql{{"DbServerVersion", "5.7及以上版本"}, {"dbHost", "111"}, {"dbUser", "222"},
                          {"dbPwd", "333"}, {"dbName", "444"}};   // dbPort missing
        QVariantMap ws{{"INTERNETURL", "abc"}};
        QVariantMap config{{"DbServerType", "MySql"}, {"MySql", mysql}, {"WEBSERVICECONNECTSAVE", ws},
                           {"EnabledLikeSql", true}};
        QVERIFY(w_main::completeSettings(config));
        const QVariantMap defaults = default_config();
        const QVariantMap m = config.value("MySql").toMap();
        QCOMPARE(m.value("dbHost").toString(), QStringLiteral("111"));
        QCOMPARE(m.value("DbServerVersion").toString(), QStringLiteral("5.7及以上版本"));
        QCOMPARE(m.value("dbPort"), defaults.value("MySql").toMap().value("dbPort"));
        const QVariantMap w = config.value("WEBSERVICECONNECTSAVE").toMap();
        QCOMPARE(w.value("INTERNETURL").toString(), QStringLiteral("abc"));
        QCOMPARE(w.value("REMOTEURL").toString(), QStringLiteral("自动获取可用服务器"));
        QCOMPARE(config.value("BookCollection").toMap(), defaults.value("BookCollection").toMap());
        QCOMPARE(config.value("ReaderInputSetting").toMap(), defaults.value("ReaderInputSetting").toMap());
        QCOMPARE(config.value("EnabledLikeSql").toBool(), true);
    }

    // A map built from the defaults without its MySql group is left alone. completeSettings
    // returns false and the map still equals its copy, so the missing group is not re-added.
    void completionLeavesCompleteFile() {
        QVariantMap config = default_config();
        config.remove("MySql");
        const QVariantMap before = config;
        QVERIFY(!w_main::completeSettings(config));
        QCOMPARE(config, before);
    }

    void opacBase_data() {
        QTest::addColumn<QVariant>("saved");    // invalid: key missing
        QTest::addColumn<QString>("expected");
        const QString d = QStringLiteral("http://opac.example.test/F/");
        // No key or an empty value gives the bare base, and so does the three-letter "ABC". The
        // thirty-character code is appended to the base. A full address on the base host is used
        // as it stands, whatever its letter case and even with :80 written out. A host that only
        // begins with the base host, or another port, is appended to the base like a code.
        QTest::newRow("missing") << QVariant() << d;
        QTest::newRow("empty") << QVariant(QString()) << d;
        QTest::newRow("code") << QVariant(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWX-01234"))
                              << d + QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWX-01234");
        QTest::newRow("short code") << QVariant(QStringLiteral("ABC")) << d;
        QTest::newRow("whole address, upper case") << QVariant(QStringLiteral("HTTP://OPAC.EXAMPLE.TEST/F/XYZ123"))
                                                   << QStringLiteral("HTTP://OPAC.EXAMPLE.TEST/F/XYZ123");
        QTest::newRow("explicit default port") << QVariant(QStringLiteral("http://opac.example.test:80/F/Q"))
                                               << QStringLiteral("http://opac.example.test:80/F/Q");
        QTest::newRow("longer host is another host")
            << QVariant(QStringLiteral("http://opac.example.test.evil.test/F/Q"))
            << d + QStringLiteral("http://opac.example.test.evil.test/F/Q");
        QTest::newRow("other port") << QVariant(QStringLiteral("http://opac.example.test:8080/F/Q"))
                                    << d + QStringLiteral("http://opac.example.test:8080/F/Q");
    }
    void opacBase() {
        QFETCH(QVariant, saved);
        QFETCH(QString, expected);
        // INTERNETURL is set only when the row's value is valid, so the missing and empty rows
        // differ.
        QVariantMap ws;
        if (saved.isValid())
            ws["INTERNETURL"] = saved.toString();
        const QVariantMap config{{"WEBSERVICECONNECTSAVE", ws}};
        QCOMPARE(w_main::opacBaseAddress(config, QStringLiteral("http://opac.example.test/F/")), expected);
    }

    // A platform already set in QT_QPA_PLATFORM is left alone; when the variable is unset,
    // prepareWindowingEnvironment sets xcb. The saved value is written back at the end.
    void platformChosenByUserIsKept() {
        const QByteArray saved = qgetenv("QT_QPA_PLATFORM");
        qputenv("QT_QPA_PLATFORM", "wayland");
        prepareWindowingEnvironment("VkBookMngSys");
        QCOMPARE(qgetenv("QT_QPA_PLATFORM"), QByteArray("wayland"));
        qunsetenv("QT_QPA_PLATFORM");
        prepareWindowingEnvironment("VkBookMngSys");
        QCOMPARE(qgetenv("QT_QPA_PLATFORM"), QByteArray("xcb"));
        qputenv("QT_QPA_PLATFORM", saved);
    }

    // The text is the location, a full-width bar, "用户：", the account, the time as yyyy-MM-dd
    // HH:mm:ss inside "(登录时间:...)", and two trailing spaces. Single-digit hour, minute and second
    // get a leading zero, as 09:05:07.
    void statusText() {
        const QDateTime t(QDate(2025, 3, 26), QTime(9, 5, 7));
        QCOMPARE(w_main::statusText(QStringLiteral("默认馆藏地"), QStringLiteral("admin"), t),
                 QStringLiteral("登录地点：默认馆藏地｜用户：admin(登录时间:2025-03-26 09:05:07)  "));
        // A location or account name stored with an invisible character is
        // quoted with it named: an override turns nothing around.
        QCOMPARE(w_main::statusText(QStringLiteral("\u202E默认馆藏地"), QStringLiteral("\uFEFFad\u200Bmin"), t),
                 QStringLiteral("登录地点：<U+202E>默认馆藏地｜用户：<U+FEFF>ad<U+200B>min(登录时间:2025-03-26 09:05:07)  "));
    }
};

QTEST_MAIN(tst_shell_settings)
#include "tst_shell_settings.moc"
