// The reader entry dialog and the reader list page offscreen: typing,
// clicking and reading the fields, the table and the recorded boxes.
#include "commonpack/dbsession.h"
#include "commonpack/keylookup.h"
#include "faultyconnection.h"
#include "legacykeys.h"
#include "readerfixture.h"
#include "readers/w_PageList_Reader.h"
#include "readers/w_input_reader_Dialog.h"
#include "shownwhole.h"
#include "testmaincontext.h"
#include "widgets/dialogseam.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QScopeGuard>
#include <QtTest>

using circtest::Library;

// Drives the reader entry dialog and the reader list page against a live MySQL test database,
// reading results back both from the widgets and from the tables. initTestCase builds the Library
// fixture, then an MSSQL session on its settings, then a TestMainContext for user "clerk", in that
// order because each needs the one before; cleanupTestCase frees them in reverse. Before every
// test, init resets the library's rows and deletes the config file, so a role stored by one dialog
// never reaches the next test. Each test creates a readertest::Recorder, which collects the
// message boxes, questions and file requests the widgets raise and supplies the answers and file
// names set on it. The tests on lost connections build their own MSSQL session and context rather
// than use the shared ones.
class TestReaderWindows : public QObject {
    Q_OBJECT
    readertest::TempHome m_home;
    // Holds the test database behind db(). It is reset before every test, so the seeded readers
    // R1, R2 and R3 are back each time, whatever the last test deleted.
    std::unique_ptr<Library> m_lib;
    // The session the dialogs and pages use, built on the library's own settings; listPageDeletion
    // lowers its lockWaitSeconds and sets it back to kLockWaitSeconds.
    std::shared_ptr<MSSQL> m_ms;
    // Passed twice to every dialog and page; its user "clerk" is what a new reader's user_id
    // column receives.
    std::unique_ptr<vktest::TestMainContext> m_main;
    // Holds the photo and text files that the Recorder hands to the dialog's file request.
    QTemporaryDir m_dir;

    QString alias(const QString &id)
    {
        // The card is passed as a bound value for %s rather than spliced into the text, so legacy
        // spellings with invisible characters reach the WHERE clause unchanged.
        const DbRows rows = m_lib->db().query(QStringLiteral("SELECT alias_name FROM tb_reader WHERE rd_id = %s"), {id});
        // "<null>" stands for a missing reader as well as a NULL alias, so a test can tell an
        // alias set to NULL from one set to the empty text.
        return rows.isEmpty() || rows.first().first().isNull() ? QStringLiteral("<null>") : rows.first().first().toString();
    }
    // Writes a 30 by 40 green PNG in the temporary dir. With padTo above zero, zero bytes are
    // appended until the file is padTo bytes long, so photoFile("big.png", 2097153) gives a file
    // one byte over 2 MB (2 × 1048576 = 2097152) that still decodes as the same image, as the
    // edge.png check in photoFileRefusals shows.
    QString photoFile(const QString &name, int padTo)
    {
        QImage img(30, 40, QImage::Format_RGB32);
        img.fill(Qt::darkGreen);
        const QString path = m_dir.filePath(name);
        img.save(path, "PNG");
        if (padTo > 0) {
            QFile f(path);
            f.open(QIODevice::Append);
            // The appended count is padTo minus the PNG's own size, so padTo has to exceed the
            // bytes the PNG already holds.
            f.write(QByteArray(padTo - f.size(), '\0'));
        }
        return path;
    }
    // Sets only the name and card fields; every other field keeps whatever the dialog shows, which
    // is how registerSeveralInARow sees what survives from one save to the next.
    static void fillNew(w_input_reader_Dialog &d, const QString &name, const QString &card)
    {
        d.ui.lineEdit_readername->setText(name);
        d.ui.lineEdit_readerid->setText(card);
    }
    // Collects column 1, the card number, of each row in table order; callers compare the result
    // as a list, so the order matters as well as the members.
    static QStringList shownIds(w_PageList_Reader &page)
    {
        QStringList ids;
        QTableWidget *t = page.win_PageListBase->ui.tableWidget;
        for (int r = 0; r < t->rowCount(); ++r)
            ids << t->item(r, 1)->text();
        return ids;
    }

private slots:
    // The library comes first because the MSSQL session is built from its database settings, and
    // the context needs the session.
    void initTestCase()
    {
        VK_REQUIRE_TEST_DB();
        m_lib = std::make_unique<Library>(QStringLiteral("readerwindows"));
        m_ms = std::make_shared<MSSQL>(m_lib->db().settings());
        m_main = std::make_unique<vktest::TestMainContext>(m_ms, QStringLiteral("clerk"));
    }
    void cleanupTestCase()
    {
        // Freed in reverse order of building, so the context drops its share of the session before
        // the session and the library go.
        m_main.reset();
        m_ms.reset();
        m_lib.reset();
    }
    void init()
    {
        m_lib->reset();
        // Removing the config file clears the role that a closing dialog stores under
        // ReaderInputSetting, which would otherwise become the next test's default role for new
        // readers.
        QFile::remove(config_path());
    }

    // Mode 1 opens the empty form for a new reader: the checks cover its captions, default role,
    // state and dates, the card field's upper-casing, the expiry driven by the role, and the two
    // required fields.
    void newReaderForm()
    {
        readertest::Recorder rec;
        w_input_reader_Dialog d(1, QString(), m_main.get(), m_main.get());
        QVERIFY(!d.openingFailed);
        QCOMPARE(d.ui.label_title->text(), QStringLiteral("新增读者注册"));
        QCOMPARE(d.ui.pushButton_ok->text(), QStringLiteral("新增确认"));
        QCOMPARE(d.ui.label_readername->text(), QStringLiteral("读者姓名:"));
        // The reset data has two roles; with no role stored in the config, the first one, "学生", is
        // chosen.
        QCOMPARE(d.ui.comboBox_roleid->count(), 2);
        QCOMPARE(d.ui.comboBox_roleid->currentText(), QStringLiteral("学生"));
        QCOMPARE(d.ui.comboBox_state->currentText(), QStringLiteral("正常"));
        // Birth defaults to exactly 18 years before today, registration to today.
        QCOMPARE(d.ui.dateEdit_birth->date(), circtest::kToday.addYears(-18));
        QCOMPARE(d.ui.dateEdit_reg->date(), circtest::kToday);
        // Role 1 has no membership-period row yet: 90 days, not the catalogue's default.
        QCOMPARE(d.ui.dateEdit_over->date(), circtest::kToday.addDays(90));
        QVERIFY(d.ui.numberEntry_balance->isReadOnly());

        // keyClicks types as a user would, so the upper-casing seen next is done by the field
        // itself; the alias field keeps the typed lower case.
        QTest::keyClicks(d.ui.lineEdit_readerid, QStringLiteral("ab12"));
        QCOMPARE(d.ui.lineEdit_readerid->text(), QStringLiteral("AB12"));
        QTest::keyClicks(d.ui.lineEdit_alias_name, QStringLiteral("abc"));
        QCOMPARE(d.ui.lineEdit_alias_name->text(), QStringLiteral("abc"));

        // Role change: registration date + the new role's period; the date alone moves nothing.
        m_lib->setRoleValue(2, 1030, QStringLiteral("365"));
        d.ui.dateEdit_reg->setDate(QDate(2026, 1, 1));
        QCOMPARE(d.ui.dateEdit_over->date(), circtest::kToday.addDays(90));
        d.ui.comboBox_roleid->setCurrentIndex(1);
        // Registration 2026-01-01 plus role 2's 365 days gives 2027-01-01, since 2026 has no 29
        // February; the check just before shows the date change alone left the 90-day expiry in
        // place.
        QCOMPARE(d.ui.dateEdit_over->date(), QDate(2027, 1, 1));

        // Required fields.
        d.ui.lineEdit_readername->setText(QStringLiteral("   "));
        // A name of blanks only counts as empty: the save is refused with the name prompt and the
        // field is left holding the trimmed, empty text.
        d.ui.pushButton_ok->click();
        QCOMPARE(rec.last(), QStringLiteral("请输入读者姓名！"));
        QCOMPARE(d.ui.lineEdit_readername->text(), QString());
        d.ui.lineEdit_readername->setText(QStringLiteral("某"));
        d.ui.lineEdit_readerid->setText(QStringLiteral("  "));
        d.ui.pushButton_ok->click();
        QCOMPARE(rec.last(), QStringLiteral("请输入读者编号！"));
        // Neither refusal wrote anything: the table still holds only the three seeded readers.
        QCOMPARE(m_lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_reader")), qint64(3));
    }

    // Registers readers one after another in a single new-reader dialog, checking the trimming and
    // upper-casing of what was typed, the stored photo, the form's reset between saves and the
    // duplicate-card refusal.
    void registerSeveralInARow()
    {
        readertest::Recorder rec;
        w_input_reader_Dialog d(1, QString(), m_main.get(), m_main.get());
        // Blanks around both values and a lower-case card: the row is then found as 'N5' with the
        // name 张三丰, so both values are trimmed and the card upper-cased before storing.
        fillNew(d, QStringLiteral("  张三丰 "), QStringLiteral(" n5 "));
        d.ui.comboBox_sex->setCurrentIndex(1);
        d.ui.lineEdit_tele->setText(QStringLiteral("123"));
        d.ui.lineEdit_alias_name->setText(QStringLiteral("zsf"));
        // The Recorder answers the dialog's file request with this path; the request's title and
        // filter are recorded and checked next.
        rec.fileName = photoFile(QStringLiteral("ok.png"), 0);
        d.uf_openReaderPhotoFile();
        QCOMPARE(rec.fileRequests.size(), 1);
        QCOMPARE(rec.fileRequests.first().title, QStringLiteral("选择读者照片"));
        QCOMPARE(rec.fileRequests.first().selectedFilter, QStringLiteral("Image Files (*.png *.jpg *.bmp)"));
        QVERIFY(d.readerPixmapModified);
        d.ui.pushButton_ok->click();
        QCOMPARE(rec.texts(), QStringList{QStringLiteral("读者信息添加成功！")});
        QVERIFY(d.modified);
        const DbRow row = m_lib->db()
                              .query(QStringLiteral("SELECT rd_name, rd_py, rd_sex, rd_tele, alias_name, user_id, rd_state "
                                                    "FROM tb_reader WHERE rd_id = 'N5'"))
                              .value(0);
        QCOMPARE(row.value(0).toString(), QStringLiteral("张三丰"));
        // rd_py holds the name's initials; in editReader "张三改" gives "zsg", so it follows the name
        // and not the alias, which happens to be "zsf" here as well.
        QCOMPARE(row.value(1).toString(), QStringLiteral("zsf"));
        QCOMPARE(row.value(2).toString(), QStringLiteral("女"));
        QCOMPARE(row.value(3).toString(), QStringLiteral("123"));
        QCOMPARE(row.value(4).toString(), QStringLiteral("zsf"));
        // user_id is filled from the context's user, "clerk", not from any field on the form.
        QCOMPARE(row.value(5).toString(), QStringLiteral("clerk"));
        QCOMPARE(m_lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_ReaderPhoto WHERE rd_id = 'N5'")), qint64(1));
        // The form is ready for the next reader: sex, dates and role stay.
        QCOMPARE(d.ui.lineEdit_readerid->text(), QString());
        QCOMPARE(d.ui.lineEdit_readername->text(), QString());
        QCOMPARE(d.ui.lineEdit_alias_name->text(), QString());
        QCOMPARE(d.ui.comboBox_sex->currentText(), QStringLiteral("女"));
        QCOMPARE(d.ui.comboBox_state->currentText(), QStringLiteral("正常"));
        // The chosen photo is dropped along with the other reader fields, so the next reader does
        // not inherit it.
        QVERIFY(d.readerPixmap.isNull());

        // A second reader at once; a photo chosen and cleared again stores none.
        fillNew(d, QStringLiteral("李四"), QStringLiteral("n6"));
        // rec.fileName still names ok.png, so this loads a photo, and Clear_ReaderPhoto then drops
        // it again before the save.
        d.uf_openReaderPhotoFile();
        d.Clear_ReaderPhoto();
        d.ui.pushButton_ok->click();
        QCOMPARE(rec.last(), QStringLiteral("读者信息添加成功！"));
        QCOMPARE(m_lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_reader WHERE rd_id = 'N6'")), qint64(1));
        QCOMPARE(m_lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_ReaderPhoto WHERE rd_id = 'N6'")), qint64(0));

        // Duplicate card number.
        fillNew(d, QStringLiteral("重复"), QStringLiteral("r1"));
        // "r1" folds to the seeded card R1 and meets the duplicate check, whose box has the title
        // "提示".
        d.ui.pushButton_ok->click();
        QCOMPARE(rec.boxes.last().title, QStringLiteral("提示"));
        QCOMPARE(rec.last(), QStringLiteral("检测到当前所输入的读者编号与库中已有的数据重复，请重输！"));
    }

    // Card numbers stored by another client in a legacy spelling (full width,
    // a zero-width space, a TAB) take their folded spelling: a new reader of
    // that number is refused, another is registered.
    void newReaderBesideLegacyCards()
    {
        // The legacy spellings go in directly through SQL, so they are stored without the dialog's
        // folding: a full-width form, one with a zero-width space and one with a TAB.
        for (const QString &card : {QStringLiteral("Ｒ９"), QStringLiteral("R\u200B8"), QStringLiteral("R\t7")})
            m_lib->exec(QStringLiteral("INSERT INTO tb_reader (rd_id, rd_name, rd_state, rd_roleid, rd_mny, rd_over) "
                                       "VALUES (%s, '旧读者', 0, 1, 0.00, '2030-12-31 00:00:00')"),
                        {card});
        readertest::Recorder rec;
        w_input_reader_Dialog d(1, QString(), m_main.get(), m_main.get());
        // Each typed spelling folds to the same text as one of the legacy cards, and each save is
        // refused as a duplicate.
        for (const QString &card : {QStringLiteral("r9"), QStringLiteral("R8"), QStringLiteral("R7")}) {
            fillNew(d, QStringLiteral("重复"), card);
            d.ui.pushButton_ok->click();
            QCOMPARE(rec.last(), QStringLiteral("检测到当前所输入的读者编号与库中已有的数据重复，请重输！"));
        }
        // Three seeded plus three legacy rows make six: none of the refused saves added a row.
        QCOMPARE(m_lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_reader")), qint64(6));
        // R6 matches no legacy spelling, so it is registered.
        fillNew(d, QStringLiteral("新读者"), QStringLiteral("R6"));
        d.ui.pushButton_ok->click();
        QCOMPARE(rec.last(), QStringLiteral("读者信息添加成功！"));
    }

    // Feeds the photo picker a file one byte over the limit, one exactly at it, a text file named
    // .png and a cancelled request; only the file at the limit replaces the photo.
    void photoFileRefusals()
    {
        readertest::Recorder rec;
        w_input_reader_Dialog d(1, QString(), m_main.get(), m_main.get());
        // 2097153 bytes is 2 MB (2097152) plus one, so the size check refuses it in an error box
        // and the photo stays unmodified.
        rec.fileName = photoFile(QStringLiteral("big.png"), 2097153);
        d.uf_openReaderPhotoFile();
        QCOMPARE(rec.boxes.last().title, QStringLiteral("错误"));
        QCOMPARE(rec.last(), QStringLiteral("文件big.png大小超过2MB，请选择其他小于2MB的图片文件！"));
        QVERIFY(!d.readerPixmapModified);
        // Exactly 2097152 bytes passes, so the limit itself is allowed; the 30 by 40 size shows
        // the padded file still decoded.
        rec.fileName = photoFile(QStringLiteral("edge.png"), 2097152);
        d.uf_openReaderPhotoFile();
        QVERIFY(d.readerPixmapModified);
        QCOMPARE(d.readerPixmap.size(), QSize(30, 40));
        const QString text = m_dir.filePath(QStringLiteral("note.png"));
        QFile f(text);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
        f.close();
        rec.fileName = text;
        // A file that does not decode is refused by its name, and the photo loaded before it
        // stays.
        d.uf_openReaderPhotoFile();
        QCOMPARE(rec.last(), QStringLiteral("加载文件note.png失败，请确保加载了正确的图片文件！"));
        QCOMPARE(d.readerPixmap.size(), QSize(30, 40));
        rec.fileName.clear();   // cancelled
        d.uf_openReaderPhotoFile();
        QCOMPARE(d.readerPixmap.size(), QSize(30, 40));
    }

    // A file chosen in the dialog is quoted with its invisible characters
    // named: an override in its name does not turn the message around.
    void photoFileNamesShown_data()
    {
        // Each row pairs an invisible character with the text the message is expected to show in
        // its place, as vktest::quotedInvisibles lists them.
        QTest::addColumn<QString>("character");
        QTest::addColumn<QString>("shown");
        for (const vktest::QuotedInvisible &q : vktest::quotedInvisibles())
            QTest::addRow("%s", q.name) << q.character << q.shown;
    }
    void photoFileNamesShown()
    {
        QFETCH(QString, character);
        QFETCH(QString, shown);
        readertest::Recorder rec;
        w_input_reader_Dialog d(1, QString(), m_main.get(), m_main.get());
        // The character opens the name of a file one byte over the limit, so the size refusal
        // quotes that name with the character replaced by its shown form.
        rec.fileName = photoFile(character + QStringLiteral("gnp.big.png"), 2097153);
        d.uf_openReaderPhotoFile();
        QCOMPARE(rec.last(), QStringLiteral("文件") + shown + QStringLiteral("gnp.big.png大小超过2MB，请选择其他小于2MB的图片文件！"));
        // Here the character sits inside the name of a file that does not decode, checking the
        // load-failure message the same way.
        rec.fileName = m_dir.filePath(QStringLiteral("note") + character + QStringLiteral("txt.png"));
        QFile f(rec.fileName);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
        f.close();
        d.uf_openReaderPhotoFile();
        QCOMPARE(rec.last(), QStringLiteral("加载文件note") + shown + QStringLiteral("txt.png失败，请确保加载了正确的图片文件！"));
        // Neither refused file marks the photo as changed.
        QVERIFY(!d.readerPixmapModified);
    }

    // Covers how a login alias may clash with other readers' card numbers and aliases, and the
    // question asked when a new card number is already another reader's alias.
    void aliasRules()
    {
        readertest::Recorder rec;
        // After these two updates R2's alias is N7 and R3's alias is R1, so both kinds of clash
        // can be met.
        m_lib->exec(QStringLiteral("UPDATE tb_reader SET alias_name = 'N7' WHERE rd_id = 'R2'"));
        m_lib->exec(QStringLiteral("UPDATE tb_reader SET alias_name = 'R1' WHERE rd_id = 'R3'"));
        w_input_reader_Dialog d(1, QString(), m_main.get(), m_main.get());
        // An alias equal to another reader's card number or alias is refused.
        fillNew(d, QStringLiteral("甲"), QStringLiteral("N8"));
        // R2 is another reader's card number, so it is refused as an alias.
        d.ui.lineEdit_alias_name->setText(QStringLiteral("R2"));
        d.ui.pushButton_ok->click();
        QCOMPARE(rec.last(), QStringLiteral("检测到当前所输入的读者登录别名R2已被使用，请更换其他名称！"));
        // N7 is R2's alias, so it is refused as well.
        d.ui.lineEdit_alias_name->setText(QStringLiteral("N7"));
        d.ui.pushButton_ok->click();
        QCOMPARE(rec.last(), QStringLiteral("检测到当前所输入的读者登录别名N7已被使用，请更换其他名称！"));
        // Its own card number is accepted.
        d.ui.lineEdit_alias_name->setText(QStringLiteral("N8"));
        d.ui.pushButton_ok->click();
        QCOMPARE(rec.last(), QStringLiteral("读者信息添加成功！"));

        // A card number that is another reader's alias asks; "否" stops.
        rec.clear();
        // The Recorder answers the next question with No.
        rec.answer = QMessageBox::No;
        // Card N7 is R2's alias, which brings up a question with the captions 是 and 否 instead of a
        // refusal.
        fillNew(d, QStringLiteral("乙"), QStringLiteral("N7"));
        d.ui.pushButton_ok->click();
        QCOMPARE(rec.questions.size(), 1);
        QCOMPARE(rec.questions.first().title, QStringLiteral("提示"));
        QCOMPARE(rec.questions.first().buttonCaptions, (QStringList{"是", "否"}));
        // Declining stops the save without any message box, and R2's alias is left as it was.
        QVERIFY(rec.boxes.isEmpty());
        QCOMPARE(alias(QStringLiteral("R2")), QStringLiteral("N7"));
        // "是" with a save that is refused (card number registered): the alias stays.
        rec.answer = QMessageBox::Yes;
        // Card R1 is R3's alias and also a seeded card: the Yes answer passes the question, but
        // the duplicate check still refuses the save, and R3's alias survives.
        fillNew(d, QStringLiteral("丙"), QStringLiteral("R1"));
        d.ui.pushButton_ok->click();
        QCOMPARE(rec.last(), QStringLiteral("检测到当前所输入的读者编号与库中已有的数据重复，请重输！"));
        QCOMPARE(alias(QStringLiteral("R3")), QStringLiteral("R1"));
        // "是" with a save that succeeds: the other alias is emptied with it.
        fillNew(d, QStringLiteral("乙"), QStringLiteral("N7"));
        d.ui.pushButton_ok->click();
        QCOMPARE(rec.last(), QStringLiteral("读者信息添加成功！"));
        // Only the successful save empties R2's alias, and it becomes NULL rather than the empty
        // text, which alias() reports as "<null>".
        QCOMPARE(alias(QStringLiteral("R2")), QStringLiteral("<null>"));
    }

    // A save whose database is gone meets it at the alias checks, the first
    // statements of the save: the clerk reads that the connection failed or
    // was lost and that nothing was saved, not that a check for duplicates
    // failed. A lost long connection is dropped for connections of the
    // save's own, so that the save goes in once the server is back.
    void saveWithoutTheDatabase_data()
    {
        // True ends an opened session while in use; false points the session at a port with no
        // server, so no connection can be made.
        QTest::addColumn<bool>("lost");
        // Each case runs with and without an alias; both meet the failure at the same first
        // statements of the save.
        QTest::addColumn<QString>("alias");
        QTest::addColumn<QString>("told");
        QTest::newRow("connection lost") << true << QString()
                                         << QStringLiteral("数据库连接中断，读者信息没有保存，请稍后重试！");
        QTest::newRow("connection lost, with an alias")
            << true << QStringLiteral("小新") << QStringLiteral("数据库连接中断，读者信息没有保存，请稍后重试！");
        QTest::newRow("server unreachable") << false << QString()
                                            << QStringLiteral("数据库连接失败，读者信息没有保存，请稍后重试！");
        QTest::newRow("server unreachable, with an alias")
            << false << QStringLiteral("小新") << QStringLiteral("数据库连接失败，读者信息没有保存，请稍后重试！");
    }
    void saveWithoutTheDatabase()
    {
        QFETCH(bool, lost);
        QFETCH(QString, alias);
        QFETCH(QString, told);
        readertest::Recorder rec;
        auto ms = std::make_shared<MSSQL>(m_lib->db().settings(lost));
        // Only the lost case opens a connection now, so that there is a session for killSession to
        // end later; the unreachable case never connects.
        if (lost)
            ms->Conn();
        vktest::TestMainContext main(ms, QStringLiteral("clerk"));
        w_input_reader_Dialog d(1, QString(), &main, &main);
        QVERIFY(!d.openingFailed);
        fillNew(d, QStringLiteral("甲"), QStringLiteral("N9"));
        d.ui.lineEdit_alias_name->setText(alias);
        // The real port is kept so it can be restored for the second save.
        const int port = ms->port;
        if (lost)
            m_lib->db().killSession(ms->connect->sessionMark().id);
        else
            ms->port = 1;   // nothing listens there
        d.ui.pushButton_ok->click();
        // Exactly one box, a warning, whose text starts with the expected message and carries more
        // text after it.
        QCOMPARE(rec.boxes.size(), 1);
        QCOMPARE(rec.boxes.first().title, QStringLiteral("警告"));
        QVERIFY2(rec.last().startsWith(told) && rec.last().size() > told.size(), qPrintable(rec.last()));
        // The dialog is not marked modified, no N9 row exists, and the session has given up its
        // long connection.
        QVERIFY(!d.modified);
        QCOMPARE(m_lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_reader WHERE rd_id = 'N9'")), qint64(0));
        QVERIFY(!ms->LongConnection);

        // With the real port back and the form untouched, the same click saves N9, so the failed
        // attempt kept what was typed.
        ms->port = port;
        rec.clear();
        d.ui.pushButton_ok->click();
        QCOMPARE(rec.texts(), QStringList{QStringLiteral("读者信息添加成功！")});
        QCOMPARE(m_lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_reader WHERE rd_id = 'N9'")), qint64(1));
        // Only the lost case opened a connection of its own up front, so only it has one to close.
        if (lost)
            ms->connect->close();
    }

    // The connection drops at the save's commit: the server committed (also
    // while the check looked), rolled back (or the check ended the session
    // first), or could not be asked in time. The dialog says done, with its
    // opener told and the photo stored after the reader; not done, the form
    // kept for a second save; or that it cannot tell and what to check. A
    // reader the database holds is never told as not saved, and a second
    // save of him meets the duplicate check.
    void lostCommitAnswerTold_data()
    {
        // True saves changes to R1; false registers a new reader typed as "n7".
        QTest::addColumn<bool>("edit");
        // The commit outcome FaultyConnection produces, stored as an int so it fits a data column.
        QTest::addColumn<int>("fault");
        // Used with the Held fault: whether the held commit reaches the database while the dialog
        // checks.
        QTest::addColumn<bool>("landsDuringCheck");
        QTest::addColumn<bool>("unreachable");   // no fresh connection for the check
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("held");          // the database holds the save
        QTest::addColumn<QString>("again");      // a second save's box, the server back
        const int committed = int(vktest::FaultyConnection::Commit::LostAfterCommit);
        const int rolledBack = int(vktest::FaultyConnection::Commit::LostAfterRollback);
        const int heldBack = int(vktest::FaultyConnection::Commit::Held);
        // Every unsuccessful box ends with this text; the rows build their expected box from it.
        const QString lost = QStringLiteral("Lost connection to MySQL server during query");
        const QString added = QStringLiteral("读者信息添加成功！");
        const QString notAdded =
            QStringLiteral("读者信息添加失败！数据库连接中断，经核对本次读者信息没有保存，可以重新操作！") + lost;
        // Committed with the answer lost: the follow-up check finds the reader, the box says
        // added, and no second save is run.
        QTest::newRow("new reader committed") << false << committed << false << false << added << true << "";
        // Rolled back: the check finds nothing, the box says not added after checking, and a
        // second save with the server back succeeds.
        QTest::newRow("new reader rolled back") << false << rolledBack << false << false << notAdded << false << added;
        // The held commit lands while the dialog checks, so the check finds the reader and the box
        // says added.
        QTest::newRow("new reader lands during check") << false << heldBack << true << false << added << true << "";
        // The held commit does not land before the check, so the check finds no row and the
        // database never holds the reader.
        QTest::newRow("new reader ended by check") << false << heldBack << false << false << notAdded << false << added;
        // The commit landed but the check cannot connect: the box asks to look up N7 first,
        // upper-cased though typed "n7". The row is held, so a second save meets the duplicate
        // check.
        QTest::newRow("new reader not known")
            << false << committed << false << true
            << QStringLiteral("数据库连接中断，无法确认本次读者新增是否已完成，请先按读者编号N7查找该读者，没有找到再重新保存！")
                   + lost
            << true << "检测到当前所输入的读者编号与库中已有的数据重复，请重输！";
        const QString edited = QStringLiteral("读者信息修改成功！");
        QTest::newRow("edit committed") << true << committed << false << false << edited << true << "";
        QTest::newRow("edit rolled back")
            << true << rolledBack << false << false
            << QStringLiteral("读者信息修改失败！数据库连接中断，经核对本次读者信息没有保存，可以重新操作！") + lost
            << false << edited;
        // Edit rolled back with no server for the check: the unknown-outcome message, no change
        // held, and a later save goes in.
        QTest::newRow("edit not known")
            << true << rolledBack << false << true
            << QStringLiteral("数据库连接中断，无法确认本次读者信息修改是否已完成，可以稍后重新保存！") + lost << false
            << edited;
    }
    void lostCommitAnswerTold()
    {
        QFETCH(bool, edit);
        QFETCH(int, fault);
        QFETCH(bool, landsDuringCheck);
        QFETCH(bool, unreachable);
        QFETCH(QString, box);
        QFETCH(bool, held);
        QFETCH(QString, again);
        readertest::Recorder rec;
        const auto ms = std::make_shared<MSSQL>(m_lib->db().settings(true));
        // Keeps the session's real connection and port, so the fault can be set up around the real
        // connection and the port put back afterwards.
        const vktest::LostAnswerConnection lostAnswer(*ms);
        const std::shared_ptr<DbConnection> &real = lostAnswer.real;
        const int port = lostAnswer.port;
        vktest::TestMainContext main(ms, QStringLiteral("clerk"));
        const QString card = edit ? QStringLiteral("R1") : QStringLiteral("N7");
        // Mode 2 loads R1 by its card; the trailing true gives the dialog that closes after a
        // save, so its visibility tells whether the save finished.
        w_input_reader_Dialog d(edit ? 2 : 1, edit ? card : QString(), &main, &main, true);
        QVERIFY(!d.openingFailed);
        QStringList told;
        // onSaved is how the opener learns of a save; told collects the saved card at each call.
        d.onSaved = [&] { told << d.savedCard; };
        // Shown so that isVisible can say whether the dialog closed itself.
        d.show();
        if (edit)
            d.ui.lineEdit_readername->setText(QStringLiteral("张三改"));
        else
            fillNew(d, QStringLiteral("新读者"), QStringLiteral("n7"));
        rec.fileName = photoFile(QStringLiteral("ok.png"), 0);
        // A photo is picked so the test can see whether its separate write followed the reader's.
        d.uf_openReaderPhotoFile();
        // The save's commit goes through a connection whose answer is lost.
        vktest::loseCommitAnswer(*ms, real, vktest::FaultyConnection::Commit(fault), unreachable, landsDuringCheck);
        {
            vktest::StdoutCapture log;
            d.ui.pushButton_ok->click();
        }
        // Puts the port back, since the setup for an unreachable check may have changed it, so the
        // test's own checks and the second save reach the server.
        ms->port = port;
        QCOMPARE(rec.texts(), QStringList{box});
        // done comes from the box: only the two success texts count, so every lost-answer and
        // unknown-outcome text counts as not done.
        const bool done = box == QStringLiteral("读者信息添加成功！") || box == QStringLiteral("读者信息修改成功！");
        QCOMPARE(rec.boxes.first().title, done ? QStringLiteral("提示") : QStringLiteral("警告"));
        // A save not done, or not known to be, is a warning.
        QCOMPARE(rec.boxes.first().icon, done ? QMessageBox::Information : QMessageBox::Warning);
        QCOMPARE(d.modified, done);
        QCOMPARE(told, done ? QStringList{card} : QStringList{});
        // A finished save closes the dialog; any other outcome keeps it open with the form filled
        // in.
        QCOMPARE(d.isVisible(), !done);
        const QString nameSql = QStringLiteral("SELECT COUNT(*) FROM tb_reader WHERE rd_id = %s AND rd_name = %s");
        const QString name = edit ? QStringLiteral("张三改") : QStringLiteral("新读者");
        // In "new reader not known", held is true, so N7 named 新读者 exists although the box says
        // the outcome could not be confirmed.
        QCOMPARE(m_lib->db().scalar(nameSql, {card, name}), qint64(held ? 1 : 0));
        // The photo is a write of its own after the reader: only after one
        // known to be saved.
        const QString photoSql = QStringLiteral("SELECT COUNT(*) FROM tb_ReaderPhoto WHERE rd_id = %s");
        // In that same row done is false, so no photo row exists even though the reader does.
        QCOMPARE(m_lib->db().scalar(photoSql, {card}), qint64(done ? 1 : 0));
        // Rows with no second save end here.
        if (again.isEmpty())
            return;
        // The form kept what was typed; the next save opens a connection of its own.
        QVERIFY(!ms->LongConnection);
        rec.clear();
        d.ui.pushButton_ok->click();
        QCOMPARE(rec.texts(), QStringList{again});
        // After the second save the row exists in every case that has one: saved now, or already
        // there when the duplicate check refused.
        QCOMPARE(m_lib->db().scalar(nameSql, {card, name}), qint64(1));
        const bool savedAgain = again == QStringLiteral("读者信息添加成功！") || again == QStringLiteral("读者信息修改成功！");
        // The photo follows only a second save that succeeded; the duplicate refusal in "new
        // reader not known" leaves none.
        QCOMPARE(m_lib->db().scalar(photoSql, {card}), qint64(savedAgain ? 1 : 0));
    }

    // Opens seeded reader R1 in mode 2 with a stored photo, changes role, name and photo, and
    // checks the saved row, the photo table and the role stored in the config.
    void editReader()
    {
        readertest::Recorder rec;
        // Role 1's period is 365 days and role 2's is 90, so moving R1 from role 1 to role 2
        // shifts the expiry by 90 − 365 = −275 days.
        m_lib->setRoleValue(1, 1030, QStringLiteral("365"));
        m_lib->setRoleValue(2, 1030, QStringLiteral("90"));
        QImage img(8, 8, QImage::Format_RGB32);
        img.fill(Qt::red);
        // The photo goes in through ReaderStore, so the dialog has one to load and the save has
        // one to delete.
        QVERIFY(ReaderStore::saveReaderPhoto(m_ms.get(), QStringLiteral("R1"), img).ok());
        // State 2 shows as "挂失", and the balance of 7.50 has to survive the save unchanged.
        m_lib->exec(QStringLiteral("UPDATE tb_reader SET rd_sex = '女', rd_reg = '2025-01-01', rd_mny = 7.50, "
                                   "rd_state = 2 WHERE rd_id = 'R1'"));
        w_input_reader_Dialog d(2, QStringLiteral("R1"), m_main.get(), m_main.get());
        QVERIFY(!d.openingFailed);
        QCOMPARE(d.ui.label_title->text(), QStringLiteral("修改读者信息"));
        QCOMPARE(d.ui.pushButton_ok->text(), QStringLiteral("保存信息"));
        // Card, registration and expiry are read-only while editing; the expiry moves only through
        // the role box.
        QVERIFY(d.ui.lineEdit_readerid->isReadOnly());
        QVERIFY(d.ui.dateEdit_reg->isReadOnly());
        QVERIFY(d.ui.dateEdit_over->isReadOnly());
        QCOMPARE(d.ui.lineEdit_readername->text(), QStringLiteral("张三"));
        QCOMPARE(d.ui.comboBox_sex->currentText(), QStringLiteral("女"));
        QCOMPARE(d.ui.comboBox_state->currentText(), QStringLiteral("挂失"));
        QCOMPARE(d.ui.numberEntry_balance->text(), QStringLiteral("7.50"));
        QCOMPARE(d.ui.label_ReaderPhoto->size(), QSize(122, 139));
        const QDate loaded(2030, 12, 31);
        QCOMPARE(d.ui.dateEdit_over->date(), loaded);
        d.ui.comboBox_roleid->setCurrentIndex(1);
        // 2030-12-31 minus 275 days; switching back to role 1 adds the 275 days again and restores
        // the loaded date.
        QCOMPARE(d.ui.dateEdit_over->date(), loaded.addDays(-275));
        d.ui.comboBox_roleid->setCurrentIndex(0);
        QCOMPARE(d.ui.dateEdit_over->date(), loaded);
        d.ui.comboBox_roleid->setCurrentIndex(1);
        d.ui.lineEdit_readername->setText(QStringLiteral("张三改"));
        // Clearing the photo makes the save delete R1's photo row, the only one the table held.
        d.Clear_ReaderPhoto();
        d.ui.pushButton_ok->click();
        QCOMPARE(rec.last(), QStringLiteral("读者信息修改成功！"));
        QVERIFY(d.modified);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        const DbRow row = m_lib->db()
                              .query(QStringLiteral("SELECT rd_name, rd_py, rd_roleid, rd_over, rd_reg, rd_mny FROM "
                                                    "tb_reader WHERE rd_id = 'R1'"))
                              .value(0);
        QCOMPARE(row.value(0).toString(), QStringLiteral("张三改"));
        // The initials follow the new name.
        QCOMPARE(row.value(1).toString(), QStringLiteral("zsg"));
        QCOMPARE(row.value(2).toInt(), 2);
        QCOMPARE(row.value(3).toDateTime().date(), loaded.addDays(-275));
        // Registration date and balance are written back as they were.
        QCOMPARE(row.value(4).toDateTime().date(), QDate(2025, 1, 1));
        QCOMPARE(row.value(5).toString(), QStringLiteral("7.50"));
        QCOMPARE(m_lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_ReaderPhoto")), qint64(0));
        // The photo changed: its path is written as the empty text.
        QCOMPARE(m_lib->db().query(QStringLiteral("SELECT rd_PhotosPath FROM tb_reader WHERE rd_id = 'R1'")).value(0),
                 (DbRow{QStringLiteral("")}));
        // Closing stored the shown role for the next new reader.
        QCOMPARE(get_config().value(QStringLiteral("ReaderInputSetting")).toMap().value(QStringLiteral("ReaderRoleID")).toLongLong(),
                 qint64(2));
    }

    // Every column of the reader's row, NULL as "<null>".
    QStringList wholeReaderRow(const QString &id)
    {
        // SELECT * returns the columns in table order, the same order readerColumn lists, so an
        // index from readerColumn addresses a value in this list.
        const DbRows rows = m_lib->db().query(QStringLiteral("SELECT * FROM tb_reader WHERE rd_id = %s"), {id});
        QStringList out;
        // Each column becomes text, NULL as "<null>", so an emptied text and a NULL compare as
        // different.
        for (const QVariant &v : rows.value(0))
            out << (v.isNull() ? QStringLiteral("<null>") : v.toString());
        return out;
    }
    static int readerColumn(const char *name)
    {
        // The 25 names in table order; unlistedValuesKept checks that the row has 25 columns,
        // which keeps the two in step.
        static const QStringList columns = QString::fromLatin1(
            "rd_id rd_name rd_sex rd_birth rd_reg rd_over rd_state rd_roleid rd_mny rd_pwd rd_PhotosPath rd_py rd_corp "
            "rd_dpt rd_grad rd_occ rd_adr rd_pst rd_tele rd_idk rd_Eml rd_oth rd_pc alias_name user_id").split(u' ');
        // A name missing from the list gives −1, so callers pass only listed names.
        return int(columns.indexOf(QString::fromLatin1(name)));
    }

    // Opened and saved without a change: the row is as it was.
    void unchangedEditKeepsTheRow_data()
    {
        // Each row is an SQL SET clause applied to R1 before the dialog opens.
        QTest::addColumn<QString>("stored");
        QTest::newRow("empty birth") << "rd_birth = NULL";
        QTest::newRow("empty expiry") << "rd_over = NULL";
        QTest::newRow("expiry with a time of day") << "rd_over = '2030-12-31 13:45:10', rd_birth = '1990-02-03 08:00:00'";
        QTest::newRow("empty texts") << "rd_corp = NULL, rd_dpt = NULL, rd_idk = NULL, rd_tele = NULL, rd_Eml = NULL, "
                                        "rd_oth = NULL, alias_name = NULL, rd_grad = ''";
        QTest::newRow("blanks and a tab as stored") << "rd_name = ' 张三 ', rd_adr = 'A\tB ', rd_oth = ' x\n'";
        // With registration 2031-01-01, the stored expiry 2030-12-31 falls before it and the birth
        // 2032-01-01 after it, yet an unchanged save is accepted and keeps both.
        QTest::newRow("expiry before registration, as stored") << "rd_reg = '2031-01-01', rd_birth = '2032-01-01'";
    }
    void unchangedEditKeepsTheRow()
    {
        QFETCH(QString, stored);
        readertest::Recorder rec;
        // The clause is spliced into the UPDATE text as it stands.
        m_lib->exec(QStringLiteral("UPDATE tb_reader SET ") + stored + QStringLiteral(" WHERE rd_id = 'R1'"));
        const QStringList before = wholeReaderRow(QStringLiteral("R1"));
        w_input_reader_Dialog d(2, QStringLiteral("R1"), m_main.get(), m_main.get());
        QVERIFY(!d.openingFailed);
        d.ui.pushButton_ok->click();
        QCOMPARE(rec.last(), QStringLiteral("读者信息修改成功！"));
        // The whole row, all 25 columns as text, must equal what it was before the dialog opened.
        QCOMPARE(wholeReaderRow(QStringLiteral("R1")), before);
        // A blank expiry stays blank when the role changes: there is no date to move.
        if (stored == QStringLiteral("rd_over = NULL")) {
            w_input_reader_Dialog again(2, QStringLiteral("R1"), m_main.get(), m_main.get());
            // The NULL expiry shows as an empty field.
            QCOMPARE(again.ui.dateEdit_over->text().trimmed(), QString());
            again.ui.comboBox_roleid->setCurrentIndex(1);
            again.ui.pushButton_ok->click();
            // Role 2 is stored while rd_over stays NULL.
            QCOMPARE(m_lib->db().query(QStringLiteral("SELECT rd_over, rd_roleid FROM tb_reader WHERE rd_id = 'R1'"))
                         .value(0),
                     (DbRow{QVariant(), qint64(2)}));
        }
    }

    // Values that the list boxes do not list, written by another client (a
    // state added to tb_ReaderState, a state or role whose row is gone, a sex
    // NULL or of another spelling), the photo path and initials as stored:
    // an unchanged save keeps every column, a change of another field writes
    // only that column, and a pick from the box writes the picked item.
    void unlistedValuesKept_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("withoutKeys");   // written with the foreign keys off
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("shown");
        QTest::newRow("state added by another client") << "rd_state = 3" << false << "state" << "注销";
        // State 8 has no tb_ReaderState row, so it is written with foreign keys off, and the box
        // names it as a state that no longer exists.
        QTest::newRow("state without a row") << "rd_state = 8" << true << "state" << "状态8（已不存在）";
        QTest::newRow("sex NULL") << "rd_sex = NULL" << false << "sex" << "（空）";
        QTest::newRow("sex 未知") << "rd_sex = '未知'" << false << "sex" << "未知";
        QTest::newRow("role without a row") << "rd_roleid = 99" << true << "role" << "角色99（已不存在）";
        // In the C++ text each "\\\\" is two backslashes, which MySQL reads as one backslash
        // inside the string.
        QTest::newRow("photo path and initials") << "rd_PhotosPath = 'D:\\\\照片\\\\R1.jpg', rd_py = 'x y'" << false
                                                 << "" << "";
        // Rows with an empty box name skip the list box checks: the NULL name, initials and photo
        // path have to survive the unchanged and the other-field saves.
        QTest::newRow("name NULL") << "rd_name = NULL, rd_py = NULL, rd_PhotosPath = NULL" << false << "" << "";
    }
    void unlistedValuesKept()
    {
        QFETCH(QString, stored);
        QFETCH(bool, withoutKeys);
        QFETCH(QString, box);
        QFETCH(QString, shown);
        readertest::Recorder rec;
        // States above 2 are removed and state 3 added back, so state 3 exists with the expected
        // name and state 8 does not.
        m_lib->exec(QStringLiteral("DELETE FROM tb_ReaderState WHERE rd_state > 2"));
        m_lib->exec(QStringLiteral("INSERT INTO tb_ReaderState (rd_state, statename) VALUES (3, '注销')"));
        // Switched off only for the rows pointing at a missing state or role, and on again right
        // after the write.
        if (withoutKeys)
            m_lib->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS = 0"));
        // Sex and photo path are set first, so every row starts from a known sex and the clause
        // can still override either.
        m_lib->exec(QStringLiteral("UPDATE tb_reader SET rd_sex = '女', rd_PhotosPath = NULL, ") + stored
                    + QStringLiteral(" WHERE rd_id = 'R1'"));
        if (withoutKeys)
            m_lib->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS = 1"));
        const QStringList before = wholeReaderRow(QStringLiteral("R1"));
        QCOMPARE(before.size(), 25);
        // Maps the row's box name to the dialog's list box, or nullptr for the rows without one.
        const auto boxOf = [&box](w_input_reader_Dialog &d) -> QComboBox * {
            return box == QStringLiteral("state") ? d.ui.comboBox_state
                 : box == QStringLiteral("sex")   ? d.ui.comboBox_sex
                 : box == QStringLiteral("role")  ? d.ui.comboBox_roleid
                                                  : nullptr;
        };
        {
            // First dialog: saved with no change at all, so the row has to stay identical.
            w_input_reader_Dialog d(2, QStringLiteral("R1"), m_main.get(), m_main.get());
            QVERIFY(!d.openingFailed);
            if (QComboBox *b = boxOf(d))
                QCOMPARE(b->currentText(), shown);
            d.ui.pushButton_ok->click();
            QCOMPARE(rec.last(), QStringLiteral("读者信息修改成功！"));
        }
        QCOMPARE(wholeReaderRow(QStringLiteral("R1")), before);

        // expected starts as the original row; each later step edits only the columns it should
        // change.
        QStringList expected = before;
        {
            w_input_reader_Dialog d(2, QStringLiteral("R1"), m_main.get(), m_main.get());
            // Only rd_corp is edited; every unlisted value has to survive that save.
            d.ui.lineEdit_corp->setText(QStringLiteral("新单位"));
            d.ui.pushButton_ok->click();
            QCOMPARE(rec.last(), QStringLiteral("读者信息修改成功！"));
        }
        expected[readerColumn("rd_corp")] = QStringLiteral("新单位");
        QCOMPARE(wholeReaderRow(QStringLiteral("R1")), expected);

        // The clerk picks the box's first item: that item is written.
        w_input_reader_Dialog d(2, QStringLiteral("R1"), m_main.get(), m_main.get());
        // Rows without a box stop after the two checks above.
        QComboBox *b = boxOf(d);
        if (!b)
            return;
        b->setCurrentIndex(0);
        d.ui.pushButton_ok->click();
        QCOMPARE(rec.last(), QStringLiteral("读者信息修改成功！"));
        const QStringList after = wholeReaderRow(QStringLiteral("R1"));
        const int column = readerColumn(box == QStringLiteral("state") ? "rd_state"
                                        : box == QStringLiteral("sex") ? "rd_sex"
                                                                       : "rd_roleid");
        // The first items are sex "男", state 0 and role 1, compared as the row's text.
        expected[column] = box == QStringLiteral("sex")     ? QStringLiteral("男")
                         : box == QStringLiteral("state") ? QStringLiteral("0")
                                                          : QStringLiteral("1");
        // A role pick also moves rd_over by the role's period, so that column is taken from the
        // row read back rather than worked out here.
        if (box == QStringLiteral("role"))
            expected[readerColumn("rd_over")] = after[readerColumn("rd_over")];   // moves with the role's period
        QCOMPARE(after, expected);
    }

    // A role whose name another client left empty (NULL): a reader in it is
    // saved unchanged with his role as stored; a new reader cannot be given
    // it, the box showing no role.
    void roleWithoutANameKept()
    {
        readertest::Recorder rec;
        // A role whose name is NULL, as another client might leave it.
        m_lib->exec(QStringLiteral("INSERT INTO tb_ReaderRole (rolename) VALUES (NULL)"));
        // Its id is the highest roleid after the insert.
        const qint64 nameless = m_lib->scalar(QStringLiteral("SELECT MAX(roleid) FROM tb_ReaderRole"));
        // Runs on every exit, failed checks included: readers in the role go first, then the role,
        // since R1 still refers to it.
        const auto dropRole = qScopeGuard([&] {
            m_lib->exec(QStringLiteral("DELETE FROM tb_reader WHERE rd_roleid = %s"), {nameless});
            m_lib->exec(QStringLiteral("DELETE FROM tb_ReaderRole WHERE roleid = %s"), {nameless});
        });
        m_lib->exec(QStringLiteral("UPDATE tb_reader SET rd_roleid = %s WHERE rd_id = 'R1'"), {nameless});
        const QStringList before = wholeReaderRow(QStringLiteral("R1"));
        {
            w_input_reader_Dialog d(2, QStringLiteral("R1"), m_main.get(), m_main.get());
            QVERIFY(!d.openingFailed);
            // The nameless role shows as empty text, yet the save below keeps R1's stored role.
            QCOMPARE(d.ui.comboBox_roleid->currentText(), QString());
            d.ui.lineEdit_tele->setText(QStringLiteral("123"));
            d.ui.pushButton_ok->click();
            QCOMPARE(rec.last(), QStringLiteral("读者信息修改成功！"));
        }
        QStringList expected = before;
        // Only the telephone changes; the role id stays the nameless one.
        expected[readerColumn("rd_tele")] = QStringLiteral("123");
        QCOMPARE(wholeReaderRow(QStringLiteral("R1")), expected);

        w_input_reader_Dialog d(1, QString(), m_main.get(), m_main.get());
        fillNew(d, QStringLiteral("王五"), QStringLiteral("R9"));
        // The nameless role is in the box with its id as data, so findData selects it; the save is
        // then refused as if no role were given.
        d.ui.comboBox_roleid->setCurrentIndex(d.ui.comboBox_roleid->findData(nameless));
        d.ui.pushButton_ok->click();
        QCOMPARE(rec.last(), QStringLiteral("请输入读者角色！"));
        QCOMPARE(m_lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_reader WHERE rd_id = 'R9'")), qint64(0));
    }

    // Typed values against the registration date, and an edited birth date
    // of a reader whose other values stay as stored.
    void datesRefused()
    {
        readertest::Recorder rec;
        w_input_reader_Dialog d(1, QString(), m_main.get(), m_main.get());
        fillNew(d, QStringLiteral("某"), QStringLiteral("D1"));
        // An expiry a day before today's registration date.
        d.ui.dateEdit_over->setDate(circtest::kToday.addDays(-1));
        d.ui.pushButton_ok->click();
        QCOMPARE(rec.last(), QStringLiteral("有效期限不能早于注册日期！"));
        d.ui.dateEdit_over->setDate(circtest::kToday);
        // Expiry now equals registration, which is accepted; a birth one day after registration is
        // refused.
        d.ui.dateEdit_birth->setDate(circtest::kToday.addDays(1));
        d.ui.pushButton_ok->click();
        QCOMPARE(rec.last(), QStringLiteral("出生日期不能晚于注册日期！"));
        // Neither refusal wrote D1.
        QCOMPARE(m_lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_reader WHERE rd_id = 'D1'")), qint64(0));
        d.ui.dateEdit_birth->setDate(circtest::kToday);   // born on the day of registration: fine
        d.ui.pushButton_ok->click();
        QCOMPARE(rec.last(), QStringLiteral("读者信息添加成功！"));

        // Editing: a birth typed into a blank field is checked too.
        m_lib->exec(QStringLiteral("UPDATE tb_reader SET rd_birth = NULL, rd_reg = '2025-01-01' WHERE rd_id = 'R1'"));
        w_input_reader_Dialog e(2, QStringLiteral("R1"), m_main.get(), m_main.get());
        // One day after registration, so refused even though the field started blank.
        e.ui.dateEdit_birth->setDate(QDate(2025, 1, 2));
        e.ui.pushButton_ok->click();
        QCOMPARE(rec.last(), QStringLiteral("出生日期不能晚于注册日期！"));
        e.ui.dateEdit_birth->setDate(QDate(2001, 2, 3));
        e.ui.pushButton_ok->click();
        QCOMPARE(rec.last(), QStringLiteral("读者信息修改成功！"));
        // The typed date is stored at midnight.
        QCOMPARE(m_lib->db().query(QStringLiteral("SELECT rd_birth FROM tb_reader WHERE rd_id = 'R1'")).value(0).value(0)
                     .toDateTime(),
                 QDateTime(QDate(2001, 2, 3), QTime(0, 0)));
    }

    // Pasted through the real fields: no more than the columns hold, no
    // control characters, the card number folded.
    void fieldsTakeWhatTheirColumnsHold()
    {
        readertest::Recorder rec;
        w_input_reader_Dialog d(1, QString(), m_main.get(), m_main.get());
        d.show();
        // The whole text is selected first so the paste replaces it, and Ctrl+V goes through the
        // field's own paste handling, its limits and filters included.
        const auto paste = [](QLineEdit *e, const QString &text) {
            QGuiApplication::clipboard()->setText(text);
            e->selectAll();
            QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
        };
        paste(d.ui.lineEdit_readername, QString(120, u'名'));
        // 120 characters pasted, the first 100 kept.
        QCOMPARE(d.ui.lineEdit_readername->text(), QString(100, u'名'));
        paste(d.ui.lineEdit_tele, QString(250, u'1'));
        // The telephone keeps 200 of 250 characters, the alias 50 of 60.
        QCOMPARE(d.ui.lineEdit_tele->text().size(), 200);
        paste(d.ui.lineEdit_alias_name, QString(60, u'a'));
        QCOMPARE(d.ui.lineEdit_alias_name->text().size(), 50);
        paste(d.ui.lineEdit_readerid, QStringLiteral("ｎ\u200B７\u202E\t") + QString(60, u'x'));
        // The full-width n and 7, the zero-width space, U+202E and the TAB are folded or dropped
        // to give "N7", then the x's are upper-cased and cut so the card totals 50 characters: 2 +
        // 48.
        QCOMPARE(d.ui.lineEdit_readerid->text(), QStringLiteral("N7") + QString(48, u'X'));
        // A second paste leaves the card exactly "N7" for the save.
        paste(d.ui.lineEdit_readerid, QStringLiteral("ｎ\u200B７"));
        paste(d.ui.lineEdit_readername, QStringLiteral("王\u0007五\r\n"));
        // The BEL and the CR LF are removed rather than replaced.
        QCOMPARE(d.ui.lineEdit_readername->text(), QStringLiteral("王五"));
        d.ui.pushButton_ok->click();
        QCOMPARE(rec.last(), QStringLiteral("读者信息添加成功！"));
        QCOMPARE(m_lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_reader WHERE rd_id = 'N7' AND rd_name = '王五'")),
                 qint64(1));
    }

    void cancelStoresRoleAndFailedOpenings()
    {
        readertest::Recorder rec;
        {
            // R3 is in role "馆员"; cancelling still stores the shown role for the next new reader.
            w_input_reader_Dialog d(2, QStringLiteral("R3"), m_main.get(), m_main.get());
            QCOMPARE(d.ui.comboBox_roleid->currentText(), QStringLiteral("馆员"));
            d.ui.pushButton_cancel->click();
        }
        {
            // The next new-reader dialog starts in that stored role.
            w_input_reader_Dialog d(1, QString(), m_main.get(), m_main.get());
            QCOMPARE(d.ui.comboBox_roleid->currentText(), QStringLiteral("馆员"));
        }
        {
            // No reader NOPE: opening fails with the not-found message, and exec returns Rejected
            // without waiting.
            w_input_reader_Dialog d(2, QStringLiteral("NOPE"), m_main.get(), m_main.get());
            QVERIFY(d.openingFailed);
            QCOMPARE(rec.last(), QStringLiteral("记录没找到，请重试！"));
            QCOMPARE(d.exec(), int(QDialog::Rejected));
            QVERIFY(!d.modified);
        }
        // The desk's new-reader dialog closes after the first insert and keeps the card number.
        {
            // The trailing true gives the desk's dialog, which closes after its first insert.
            w_input_reader_Dialog d(1, QString(), m_main.get(), m_main.get(), true);
            d.show();
            fillNew(d, QStringLiteral("丁"), QStringLiteral(" d1 "));
            d.ui.pushButton_ok->click();
            QVERIFY(d.modified);
            QVERIFY(!d.isVisible());
            QCOMPARE(d.ui.lineEdit_readerid->text(), QStringLiteral("D1"));
        }
        // No role at all.
        m_lib->exec(QStringLiteral("DELETE FROM tb_reader"));
        // Readers are deleted before roles since they refer to them; with no role left, opening a
        // new-reader dialog fails.
        m_lib->exec(QStringLiteral("DELETE FROM tb_ReaderRole"));
        {
            w_input_reader_Dialog d(1, QString(), m_main.get(), m_main.get());
            QVERIFY(d.openingFailed);
            QCOMPARE(rec.last(), QStringLiteral("当前系统没有设置读者角色，请联系管理员先设置读者角色！"));
            QCOMPARE(d.exec(), int(QDialog::Rejected));
        }
        // Roles 1 and 2 are put back with the names the other tests expect.
        m_lib->exec(QStringLiteral("INSERT INTO tb_ReaderRole (roleid, rolename, admin) VALUES (1, '学生', 0), (2, '馆员', 1)"));
    }

    void listPageSearches_data()
    {
        // field and op are the list boxes' shown texts; ids are the cards expected in table order.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("card begins with") << "读者编号" << "左包含" << "R" << QStringList{"R1", "R2", "R3"};
        QTest::newRow("name contains") << "读者姓名" << "包含" << "张" << QStringList{"R1"};
        QTest::newRow("name with _ wildcard") << "读者姓名" << "包含" << "王_" << QStringList{"R3"};
        // A quote in the value finds Q1, O'Neil, and raises no error box.
        QTest::newRow("name with quote") << "读者姓名" << "包含" << "'" << QStringList{"Q1"};
        // Q2 is stored as a\b: the C++ literal halves to "a\\b" in the SQL text, which MySQL reads
        // as one backslash.
        QTest::newRow("name with backslash") << "读者姓名" << "等于" << "a\\b" << QStringList{"Q2"};
        // "%" with 右包含 lists every reader, as does a value of blanks only.
        QTest::newRow("name with %") << "读者姓名" << "右包含" << "%" << QStringList{"Q1", "Q2", "R1", "R2", "R3"};
        QTest::newRow("blank lists all") << "读者姓名" << "等于" << "   " << QStringList{"Q1", "Q2", "R1", "R2", "R3"};
        QTest::newRow("role name") << "读者角色" << "等于" << "馆员" << QStringList{"R3"};
        QTest::newRow("state name") << "读者状态" << "不等于" << "正常" << QStringList{"Q2"};
        // The balance rows compare numbers: R1 to R3 hold more than 0.00, Q1 and Q2 exactly 0.00.
        QTest::newRow("balance above 0.00") << "充值余额" << "大于" << "0.00" << QStringList{"R1", "R2", "R3"};
        QTest::newRow("balance at most 0") << "充值余额" << "小于等于" << "0" << QStringList{"Q1", "Q2"};
    }
    void listPageSearches()
    {
        QFETCH(QString, field);
        QFETCH(QString, op);
        QFETCH(QString, value);
        QFETCH(QStringList, ids);
        // Q1 and Q2 join the three seeded readers, so the page opens on five rows.
        m_lib->exec(QStringLiteral("INSERT INTO tb_reader (rd_id, rd_name, rd_state, rd_roleid, rd_mny) VALUES "
                                   "('Q1', 'O''Neil', 0, 1, 0.00), ('Q2', 'a\\\\b', 1, 1, 0.00)"));
        readertest::Recorder rec;
        w_PageList_Reader page(m_main.get());
        QCOMPARE(page.win_PageListBase->mli_count, qint64(5));
        // Field and operator are picked by their shown text.
        page.ui.comboBox_whereStr->setCurrentIndex(page.ui.comboBox_whereStr->findText(field));
        page.ui.comboBox_compare->setCurrentIndex(page.ui.comboBox_compare->findText(op));
        // The value is typed except when the compare list's first item carries the data "int>" and
        // the row's value is "0.00"; that search then runs on the value field as the page left it.
        if (page.ui.comboBox_compare->itemData(0).toString() != QLatin1String("int>") || value != "0.00")
            page.ui.lineEdit_whereStr->setText(value);
        page.ui.pushButton_search->click();
        QCOMPARE(shownIds(page), ids);
        // No search, the quote and backslash ones included, may raise a message box.
        QVERIFY(rec.boxes.isEmpty());
    }

    void listPageDateRangeAndCaptions()
    {
        m_lib->exec(QStringLiteral("UPDATE tb_reader SET rd_reg = '2025-01-01' WHERE rd_id = 'R1'"));
        m_lib->exec(QStringLiteral("UPDATE tb_reader SET rd_reg = '2025-01-31' WHERE rd_id = 'R2'"));
        m_lib->exec(QStringLiteral("UPDATE tb_reader SET rd_reg = '2025-02-01' WHERE rd_id = 'R3'"));
        w_PageList_Reader page(m_main.get());
        QTableWidget *t = page.win_PageListBase->ui.tableWidget;
        // Eleven columns: column 4 shows the id-card caption at width 200, column 6 the
        // registration date and column 10 the balance.
        QCOMPARE(t->columnCount(), 11);
        QCOMPARE(t->horizontalHeaderItem(4)->text(), QStringLiteral("身份证号"));
        QVERIFY(vktest::columnAsSet(t, 0, 40));
        QCOMPARE(t->columnWidth(4), 200);
        QCOMPARE(t->item(0, 6)->text(), QStringLiteral("2025-01-01"));
        QCOMPARE(t->item(0, 10)->text(), QStringLiteral("100.00"));
        QCOMPARE(page.ui.comboBox_whereStr->count(), 13);
        page.ui.comboBox_whereStr->setCurrentIndex(page.ui.comboBox_whereStr->findText(QStringLiteral("注册日期")));
        QVERIFY(page.ui.lineEdit_whereStr->isHidden());
        QVERIFY(!page.ui.dateEdit_start->isHidden());
        // Both ends are inclusive: 2025-01-01 and 2025-01-31 are listed, 2025-02-01 is not.
        page.ui.dateEdit_start->setDate(QDate(2025, 1, 1));
        page.ui.dateEdit_end->setDate(QDate(2025, 1, 31));
        page.ui.pushButton_search->click();
        QCOMPARE(shownIds(page), (QStringList{"R1", "R2"}));

        // Renamed captions: headers and search fields follow, widths and rows stay.
        m_main->T_readerIDK = QStringLiteral("证件号码");
        // The context reaches the page through this pointer when it resets the captions.
        m_main->embedded_PageListReader = &page;
        m_main->resetReaderListCaptions();
        // The caption goes back on the context right after the reset; the page keeps the renamed
        // headers.
        m_main->T_readerIDK = QStringLiteral("身份证号");
        QCOMPARE(t->horizontalHeaderItem(4)->text(), QStringLiteral("证件号码"));
        QCOMPARE(page.ui.comboBox_whereStr->itemText(2), QStringLiteral("证件号码"));
        // Renaming resets the search field to the first item but keeps the widths and the rows
        // shown.
        QCOMPARE(page.ui.comboBox_whereStr->currentIndex(), 0);
        QCOMPARE(t->columnWidth(4), 200);
        QCOMPARE(shownIds(page), (QStringList{"R1", "R2"}));
    }

    // A reader and a copy that another client stored with a leading U+FEFF
    // (bytes EF BB BF): the reader list shows the card as stored, the reader
    // dialog loads and saves that row, the look-up by the typed card finds
    // it, and lending, renewal and return by the typed spellings act on the
    // stored rows, every loan and log row carrying the stored bytes.
    void keysLedByAByteOrderMark()
    {
        readertest::Recorder rec;
        // Both keys start with U+FEFF, as another client stored them.
        const QString card = QStringLiteral("\uFEFFR7"), barcode = QStringLiteral("\uFEFFM7");
        m_lib->exec(QStringLiteral("INSERT INTO tb_reader (rd_id, rd_name, rd_state, rd_roleid, rd_mny, rd_over) "
                                   "VALUES (%s, '标记', 0, 1, 100.00, '2030-12-31 00:00:00')"),
                    {card});
        m_lib->exec(QStringLiteral("INSERT INTO tb_bookstore (barid, bk_id, place, store, status, state) "
                                   "VALUES (%s, 1, 'I242/7', '00001', 1, 0)"),
                    {barcode});
        {
            w_PageList_Reader page(m_main.get());
            // The list shows the card with its mark, as stored.
            QVERIFY(shownIds(page).contains(card));
        }
        {
            w_input_reader_Dialog d(2, card, m_main.get(), m_main.get());
            QVERIFY(!d.openingFailed);
            QCOMPARE(d.ui.lineEdit_readername->text(), QStringLiteral("标记"));
            d.ui.lineEdit_readername->setText(QStringLiteral("标记改"));
            d.ui.pushButton_ok->click();
            QCOMPARE(rec.last(), QStringLiteral("读者信息修改成功！"));
        }
        // Found by the hex of its stored bytes, so the match cannot come from a folded spelling.
        QCOMPARE(m_lib->text(QStringLiteral("SELECT rd_name FROM tb_reader WHERE HEX(rd_id) = 'EFBBBF5237'")),
                 QStringLiteral("标记改"));
        MSSQL ms(m_lib->db().settings());
        // The look-up from the typed "R7" returns the stored key.
        QCOMPARE(KeyLookup(&ms).find(keyplace::readers(), QStringLiteral("R7")).keys, QStringList{card});
        QVERIFY(m_lib->borrow(QStringLiteral("R7"), QStringLiteral("M7")).ok);
        QVERIFY(m_lib->renew(QStringLiteral("R7"), QStringLiteral("M7")).ok);
        // One loan row carrying the stored bytes of both keys, with a renewal count of 1.
        QCOMPARE(m_lib->db().query(QStringLiteral("SELECT HEX(zl_id), HEX(rd_id), cont_cnt FROM tb_bookborrow")),
                 (DbRows{{QStringLiteral("EFBBBF4D37"), QStringLiteral("EFBBBF5237"), qint64(1)}}));
        const circtest::Outcome back = m_lib->giveBack(QStringLiteral("R7"), QStringLiteral("M7"));
        QVERIFY2(back.ok, qPrintable(back.text));
        // The return names the stored card as borrower.
        QCOMPARE(back.borrower, card);
        QCOMPARE(m_lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookborrow")), qint64(0));
        QCOMPARE(m_lib->db().query(QStringLiteral("SELECT DISTINCT HEX(zl_id), HEX(rd_id) FROM tb_borrowed")),
                 (DbRows{{QStringLiteral("EFBBBF4D37"), QStringLiteral("EFBBBF5237")}}));
        // Three log rows for the borrow, the renewal and the return, all with the stored keys.
        QCOMPARE(m_lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_borrowed")), qint64(3));
        // The copy's status is back to 1, as it was inserted.
        QCOMPARE(m_lib->scalar(QStringLiteral("SELECT status FROM tb_bookstore WHERE HEX(barid) = 'EFBBBF4D37'")),
                 qint64(1));
    }

    // A save from the list whose outcome could not be learnt (the commit's
    // answer lost, no server for the check, the database holding the save):
    // the list reads again and shows what the database holds, the new
    // reader or the changed name.
    void listShowsUnknownSave_data()
    {
        QTest::addColumn<bool>("edit");
        QTest::newRow("new reader") << false;
        QTest::newRow("edit") << true;
    }
    void listShowsUnknownSave()
    {
        QFETCH(bool, edit);
        readertest::Recorder rec;
        // The same lost-answer setup as lostCommitAnswerTold, used here through the list page.
        const auto ms = std::make_shared<MSSQL>(m_lib->db().settings(true));
        const vktest::LostAnswerConnection lostAnswer(*ms);
        vktest::TestMainContext main(ms, QStringLiteral("clerk"));
        w_PageList_Reader page(&main);
        QTableWidget *t = page.win_PageListBase->ui.tableWidget;
        // The page starts on the three seeded readers.
        QCOMPARE(shownIds(page), (QStringList{"R1", "R2", "R3"}));
        bool unconfirmed = false;
        // Stands in for running the page's dialogs: a reader dialog is filled, saved with the
        // commit answer lost and no server for the check, and returned as Rejected; any other
        // dialog is rejected untouched.
        dialogseam::setRunner([&](QDialog *d) {
            auto *dlg = dynamic_cast<w_input_reader_Dialog *>(d);
            if (!dlg)
                return int(QDialog::Rejected);
            if (edit)
                dlg->ui.lineEdit_readername->setText(QStringLiteral("李四改"));
            else
                fillNew(*dlg, QStringLiteral("新读者"), QStringLiteral("N7"));
            vktest::loseCommitAnswer(*ms, lostAnswer.real, vktest::FaultyConnection::Commit::LostAfterCommit, true,
                                     false);
            {
                vktest::StdoutCapture log;
                dlg->ui.pushButton_ok->click();
            }
            // The port goes back so the page's reload reaches the server.
            ms->port = lostAnswer.port;
            unconfirmed = dlg->unconfirmed;
            // Although the result is Rejected, the checks below expect the page to have read the
            // list again.
            return int(QDialog::Rejected);
        });
        // Clears the runner however the test ends.
        const auto unset = qScopeGuard([] { dialogseam::clearRunner(); });
        if (edit) {
            // Row 1 is R2, whose name the edit changes.
            t->setCurrentCell(1, 1);
            page.ui.pushButton_modi->click();
        } else {
            page.ui.pushButton_new->click();
        }
        QVERIFY(unconfirmed);
        if (edit) {
            QCOMPARE(m_lib->db().scalar(QStringLiteral("SELECT COUNT(*) FROM tb_reader WHERE rd_name = '李四改'")),
                     qint64(1));
            QCOMPARE(shownIds(page), (QStringList{"R1", "R2", "R3"}));
            // The changed name is read back from the database into row 1.
            QCOMPARE(t->item(1, 2)->text(), QStringLiteral("李四改"));
        } else {
            QCOMPARE(m_lib->db().scalar(QStringLiteral("SELECT COUNT(*) FROM tb_reader WHERE rd_id = 'N7'")), qint64(1));
            // N7 sorts before the R cards, and the count label reads four rows.
            QCOMPARE(shownIds(page), (QStringList{"N7", "R1", "R2", "R3"}));
            QCOMPARE(page.win_PageListBase->ui.label_rowcount->text(), QStringLiteral("共4条记录"));
        }
    }

    void listPageDeletion()
    {
        readertest::Recorder rec;
        // R2 gets a reservation on B2, which makes its deletion fail.
        m_lib->addReservation(QStringLiteral("B2"), QStringLiteral("R2"), QStringLiteral("2026-03-10 00:00:00"),
                              QStringLiteral("2026-03-20 00:00:00"));
        w_PageList_Reader page(m_main.get());
        // Nothing ticked: first the question, then the notice.
        page.ui.pushButton_delete->click();
        // With nothing ticked, the question still comes first, then the notice.
        QCOMPARE(rec.questions.size(), 1);
        QCOMPARE(rec.questions.first().text, QStringLiteral("是否真的删除当前所有被选中的记录？"));
        QCOMPARE(rec.last(), QStringLiteral("当前没有选中任何数据，请先选中数据再进行操作！"));
        // "否" deletes nothing.
        QTableWidget *t = page.win_PageListBase->ui.tableWidget;
        // Select all ticks the three seeded rows.
        page.win_PageListBase->ui.pushButton_selectAll->click();
        // No deletes nothing.
        rec.answer = QMessageBox::No;
        page.ui.pushButton_delete->click();
        QCOMPARE(m_lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_reader")), qint64(3));
        // Three ticked, one with a reservation.
        rec.answer = QMessageBox::Yes;
        rec.clear();
        // R1 and R3 go and R2 fails: one warning box sums it up as 2 and 1.
        page.ui.pushButton_delete->click();
        QCOMPARE(rec.boxes.size(), 1);
        QCOMPARE(rec.boxes.first().title, QStringLiteral("警告"));
        QCOMPARE(rec.last(), QStringLiteral("选中的数据中共有2条被删除成功，1条删除失败！"));
        QCOMPARE(shownIds(page), QStringList{"R2"});
        // The page's count follows the deletion.
        QCOMPARE(page.win_PageListBase->mli_count, qint64(1));
        // All failing.
        page.win_PageListBase->ui.pushButton_selectAll->click();
        // Only R2 is left and it fails again, so the all-failed message is shown.
        page.ui.pushButton_delete->click();
        QCOMPARE(rec.last(),
                 QStringLiteral("当前所有被选中的记录均删除失败，注意查看原因（如正在流通，或者被正其它资源调用）！"));

        // A reader whose charge row another session holds past the lock wait
        // (a short one here) stays whole: his row, photo, log and both
        // journals; the summary counts him failed and says why. Once the row
        // is free, he goes with his journals emptied.
        m_lib->exec(QStringLiteral("INSERT INTO tb_reader (rd_id, rd_name, rd_state, rd_roleid, rd_mny, rd_over) "
                                   "VALUES ('R3', '王五', 0, 1, 0.00, '2030-12-31 00:00:00')"));
        // R3 comes back with one photo, one log row, two charge rows and one payment row.
        m_lib->exec(QStringLiteral("INSERT INTO tb_ReaderPhoto (rd_id, rd_Photos) VALUES ('R3', NULL)"));
        m_lib->exec(QStringLiteral("INSERT INTO tb_borrowed (logname, logtime, rd_id, zl_id, zl_kind, username) "
                                   "VALUES ('借出', '2026-01-01 00:00:00', 'R3', 'B3', 1, 'desk')"));
        m_lib->exec(QStringLiteral("INSERT INTO tb_account (pay_reason, rd_id) VALUES ('罚款', 'R3'), ('罚款', 'R3')"));
        m_lib->exec(QStringLiteral("INSERT INTO tb_account_manage (pay_way, pay_mny, rd_id) VALUES ('充值', 10.00, 'R3')"));
        // Each count takes one decimal digit: reader 1×10000 + photo 1×1000 + log 1×100 + charges
        // 2×10 + payment 1 = 11121; this holds while every count stays below 10.
        const auto kept = [&] {
            return m_lib->scalar(QStringLiteral(
                "SELECT (SELECT COUNT(*) FROM tb_reader WHERE rd_id = 'R3') * 10000 + "
                "(SELECT COUNT(*) FROM tb_ReaderPhoto WHERE rd_id = 'R3') * 1000 + "
                "(SELECT COUNT(*) FROM tb_borrowed WHERE rd_id = 'R3') * 100 + "
                "(SELECT COUNT(*) FROM tb_account WHERE rd_id = 'R3') * 10 + "
                "(SELECT COUNT(*) FROM tb_account_manage WHERE rd_id = 'R3')"));
        };
        QCOMPARE(kept(), qint64(11121));
        // Reload so the list shows R2 and R3 again.
        page.win_PageListBase->Pagelist_Rowcount_Refresh();
        QCOMPARE(shownIds(page), (QStringList{"R2", "R3"}));
        // Another session locks one of R3's tb_account rows FOR UPDATE until release.
        vktest::HeldRows held(m_lib->db(),
                              QStringLiteral("SELECT pay_reason FROM tb_account WHERE rd_id = 'R3' LIMIT 1 FOR UPDATE"));
        QCOMPARE(held.count(), 1);
        // A one-second lock wait, so the delete gives up quickly.
        m_ms->lockWaitSeconds = 1;
        page.win_PageListBase->ui.pushButton_selectAll->click();
        page.ui.pushButton_delete->click();
        // R2 fails for its reservation and R3 for the lock; the second line names R3 as held by
        // another operation.
        QCOMPARE(rec.last(), QStringLiteral("当前所有被选中的记录均删除失败，注意查看原因（如正在流通，或者被正其它资源调用）！\n"
                                            "读者R3正被其他操作占用，请稍后重试！"));
        // Still 11121: nothing of R3 went, photo and journals included.
        QCOMPARE(kept(), qint64(11121));
        held.release();
        page.win_PageListBase->ui.pushButton_selectAll->click();
        page.ui.pushButton_delete->click();
        // Restored right after the click, before the comparisons, which leave the test early when
        // they fail.
        m_ms->lockWaitSeconds = kLockWaitSeconds;
        QCOMPARE(rec.last(), QStringLiteral("选中的数据中共有1条被删除成功，1条删除失败！"));
        QCOMPARE(kept(), qint64(0));
        // Two charge rows now have no rd_id: R3's charges stay with the link to him emptied.
        QCOMPARE(m_lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_account WHERE rd_id IS NULL")), qint64(2));
        QCOMPARE(shownIds(page), QStringList{"R2"});

        // A reader that the database refuses for a reason of its own (a
        // trigger of the library's) counts as failed, with the database's
        // words after the summary; the delete goes on to the next reader.
        m_lib->exec(QStringLiteral("INSERT INTO tb_reader (rd_id, rd_name, rd_state, rd_roleid, rd_mny, rd_over) VALUES "
                                   "('R4', '赵六', 0, 1, 0.00, '2030-12-31 00:00:00'), "
                                   "('R5', '钱七', 0, 1, 0.00, '2030-12-31 00:00:00')"));
        // The trigger signals SQLSTATE 45000 for R4 only, so its delete fails with that text while
        // R5 can still go.
        m_lib->exec(QStringLiteral("CREATE TRIGGER vk_keep_r4 BEFORE DELETE ON tb_reader FOR EACH ROW "
                                   "IF OLD.rd_id = 'R4' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = '该读者档案留存'; "
                                   "END IF"));
        // Drops the trigger on every exit.
        const auto dropTrigger = qScopeGuard([&] { m_lib->exec(QStringLiteral("DROP TRIGGER IF EXISTS vk_keep_r4")); });
        page.win_PageListBase->Pagelist_Rowcount_Refresh();
        QCOMPARE(shownIds(page), (QStringList{"R2", "R4", "R5"}));
        page.win_PageListBase->ui.pushButton_selectAll->click();
        rec.clear();
        page.ui.pushButton_delete->click();
        QCOMPARE(rec.boxes.size(), 1);
        QCOMPARE(rec.boxes.first().title, QStringLiteral("警告"));
        // R5 is deleted; R2 (reservation) and R4 (trigger) fail, and only R4's refusal adds a
        // line, with the trigger's text.
        QCOMPARE(rec.last(), QStringLiteral("选中的数据中共有1条被删除成功，2条删除失败！\n读者R4删除失败：该读者档案留存"));
        QCOMPARE(shownIds(page), (QStringList{"R2", "R4"}));
        // Modify without a current row.
        t->setCurrentCell(-1, -1);
        // With no current row, modify refuses with a notice instead of opening a dialog.
        page.ui.pushButton_modi->click();
        QCOMPARE(rec.last(), QStringLiteral("没有选择记录！"));
    }
};

// Creates the application and runs the private slots in order; the moc include supplies the
// Q_OBJECT code for a class defined in a .cpp file.
QTEST_MAIN(TestReaderWindows)
#include "tst_reader_windows.moc"
