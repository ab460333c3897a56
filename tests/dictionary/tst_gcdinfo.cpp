// Collection locations: the list page and its input dialog on a library
// database, offscreen: add, modify with a code change that cascades, the
// uniqueness tests, trimming, deletes refused while copies use a location.
#include "commonpack/connecttype.h"
#include "dictionary/w_PageList_GcdInfo.h"
#include "dictionary/w_input_GcdInfo_Dialog.h"
#include "dicttest.h"
#include "faultyconnection.h"
#include "libraryschema.h"
#include "testmaincontext.h"
#include "typing.h"

using namespace dicttest;

// Every slot builds its own TestMainContext over the shared connection settings. init resets the
// tables first, so each slot starts from one location, 00001, and no copies.
class TestGcdInfo : public QObject {
    Q_OBJECT
    std::unique_ptr<vktest::TestDb> m_db;
    // The connection for slots that need no faults; lostCommitAnswerTold builds its own, so the
    // faulty connection it swaps in never reaches another slot.
    std::shared_ptr<MSSQL> m_ms;
    // Parent for dialogs built directly rather than from the page; it outlives every dialog, so
    // they can be destroyed in any order.
    QWidget m_opener;

    // Reads every location code sorted by id, so slots can compare the whole table with a literal
    // list; after the cascade that list is 00001, 00003, 00009.
    QStringList codes() const
    {
        QStringList out;
        for (const DbRow &r : m_db->query(QStringLiteral("SELECT id FROM tb_place ORDER BY id")))
            out << r.value(0).toString();
        return out;
    }
    // Reaches the list page's grid through its base widget; pageListsAndAdds shows columns 0, 1
    // and 2 hold code, name and remark.
    static QTableWidget *table(w_PageList_GcdInfo &page) { return page.win_PageListBase->ui.tableWidget; }
    // Fills the dialog and presses OK.
    static void fill(w_input_GcdInfo_Dialog &dlg, const QString &code, const QString &name,
                     const QString &remark = QString())
    {
        // The fields are set directly, not typed, so the trimming and the checks seen after OK
        // come from the save path, not from keystroke handling.
        dlg.ui.lineEdit_gcdID->setText(code);
        dlg.ui.lineEdit_gcdName->setText(name);
        dlg.ui.plainTextEdit_oth->setPlainText(remark);
        // Under whenModal a successful save closes the dialog and ends its exec, so assertions
        // placed after the last fill run once it has closed.
        QTest::mouseClick(dlg.ui.pushButton_ok, Qt::LeftButton);
    }

private slots:
    void initTestCase()
    {
        VK_REQUIRE_TEST_DB();
        // Created once for the whole run; init clears only copies and added locations, so the rows
        // inserted here stay for every slot.
        m_db = vktest::createLibraryDatabase(QStringLiteral("gcdinfo"));
        m_ms = std::make_shared<MSSQL>(m_db->settings());
        // Book record 1 is what the copies inserted by later slots point at, and role 2 is the
        // role whose location rights the cascade and delete slots write.
        m_db->exec(QStringLiteral("INSERT INTO tb_info (bk_id, bk_name, updatetimes) VALUES (1, '书', 0)"));
        m_db->exec(QStringLiteral("INSERT INTO tb_userrole (roleid, rolename, admin) VALUES (2, '流通员', 0)"));
    }
    void cleanupTestCase()
    {
        // The connection is released before the database it was opened on.
        m_ms.reset();
        m_db.reset();
    }
    void init()
    {
        m_db->exec(QStringLiteral("DELETE FROM tb_bookstore"));
        // 00001 is kept because pageListsAndAdds expects it as the only row, named 默认馆藏地.
        m_db->exec(QStringLiteral("DELETE FROM tb_place WHERE id <> '00001'"));
    }

    void pageListsAndAdds()
    {
        Boxes boxes;
        vktest::TestMainContext main(m_ms);
        w_PageList_GcdInfo page(&main);
        QTableWidget *t = table(page);
        QCOMPARE(t->columnCount(), 3);
        QCOMPARE(t->horizontalHeaderItem(2)->text(), QStringLiteral("备注信息"));
        QCOMPARE(column(t, 0), QStringList{QStringLiteral("00001")});
        QCOMPARE(column(t, 1), QStringList{QStringLiteral("默认馆藏地")});

        whenModal<w_input_GcdInfo_Dialog>([&boxes](w_input_GcdInfo_Dialog *dlg) {
            QCOMPARE(dlg->ui.label_title->text(), QStringLiteral("新增馆藏地"));
            QVERIFY(dlg->ui.checkBox_TJTH->isHidden());
            fill(*dlg, QStringLiteral("\u3000 "), QStringLiteral("分馆"));
            QCOMPARE(boxes.last(), QStringLiteral("请输入馆藏地代码！"));
            QCOMPARE(dlg->ui.lineEdit_gcdID->text(), QString());
            // A name of only a blank and a newline counts as empty too.
            fill(*dlg, QStringLiteral("00002"), QStringLiteral(" \n"));
            QCOMPARE(boxes.last(), QStringLiteral("请输入馆藏地名称！"));
            fill(*dlg, QStringLiteral("00001"), QStringLiteral("分馆"));
            QCOMPARE(boxes.last(),
                     QStringLiteral("检测到当前所输入的馆藏地代码00001已被使用，请更换其它馆藏地代码！"));
            QVERIFY(dlg->isVisible());
            // The no-break space and ideographic space around the code, and the tab and spaces
            // around name and remark, are trimmed before storing: the row reads 00002, 分馆, 二楼.
            fill(*dlg, QStringLiteral("\u00A000002\u3000"), QStringLiteral("\t分馆 "), QStringLiteral(" 二楼 "));
        });
        QTest::mouseClick(page.ui.pushButton_new, Qt::LeftButton);
        QCOMPARE(boxes.last(), QStringLiteral("馆藏地添加成功！"));
        const DbRows rows = m_db->query(QStringLiteral("SELECT id, gcd, oth, share FROM tb_place WHERE id = '00002'"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).at(1).toString(), QStringLiteral("分馆"));
        QCOMPARE(rows.at(0).at(2).toString(), QStringLiteral("二楼"));
        // An add stores share as 0.
        QCOMPARE(rows.at(0).at(3).toInt(), 0);
        // The page fetched its rows again after the dialog closed, so the new code appears in the
        // grid.
        QCOMPARE(column(t, 0), (QStringList{QStringLiteral("00001"), QStringLiteral("00002")}));

        // A failure of the server itself keeps its message; the dialog stays open.
        boxes.clear();
        // Built directly as an add (type 1, no code), without a modal loop, so fill returns as
        // soon as the save attempt ends.
        w_input_GcdInfo_Dialog dlg(1, QString(), &main, &m_opener);
        // The trigger makes the server itself reject every insert into tb_place with SQLSTATE
        // 45000, a failure that comes after the dialog's own checks.
        m_db->exec(QStringLiteral("CREATE TRIGGER place_refused BEFORE INSERT ON tb_place FOR EACH ROW "
                                  "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'"));
        fill(dlg, QStringLiteral("00005"), QStringLiteral("分馆"));
        // Dropped before the assertions, so that a failing QCOMPARE, which returns from the slot,
        // cannot leave the trigger for later slots.
        m_db->exec(QStringLiteral("DROP TRIGGER place_refused"));
        QCOMPARE(boxes.last(), QStringLiteral("馆藏地添加失败！"));
        // modified stays false, because the failed insert stored nothing.
        QVERIFY(!dlg.modified);
    }

    // Code and name end at their columns' length however much is pasted; the
    // code is folded as it arrives (full-width letters and digits, invisible
    // characters), as it is checked and stored.
    void overLongPasteAndFoldedCode()
    {
        Boxes boxes;
        vktest::TestMainContext main(m_ms);
        w_input_GcdInfo_Dialog dlg(1, QString(), &main, &m_opener);
        // Full-width FG, a zero-width space, full-width 01 and then 120 nines: the field folds
        // this to FG01 and cuts it at 100 characters, leaving 4 plus 96 nines.
        vktest::paste(dlg.ui.lineEdit_gcdID, QStringLiteral("ＦＧ\u200B０１") + QString(120, u'9'));
        QCOMPARE(dlg.ui.lineEdit_gcdID->text(), QStringLiteral("FG01") + QString(96, u'9'));
        // 130 characters of name are cut to 100.
        vktest::paste(dlg.ui.lineEdit_gcdName, QString(130, u'馆'));
        QCOMPARE(dlg.ui.lineEdit_gcdName->text(), QString(100, u'馆'));
        QTest::mouseClick(dlg.ui.pushButton_ok, Qt::LeftButton);
        // Exactly one box appears, so neither the folded code nor the full-length name trips a
        // check.
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("馆藏地添加成功！")});
        QCOMPARE(m_db->query(QStringLiteral("SELECT id, gcd FROM tb_place WHERE id <> '00001'")),
                 (DbRows{{QStringLiteral("FG01") + QString(96, u'9'), QString(100, u'馆')}}));
        // The full-width spelling of a code in use is the same code.
        boxes.clear();
        w_input_GcdInfo_Dialog again(1, QString(), &main, &m_opener);
        // Full-width 000, a zero-width non-joiner and full-width 01 fold to 00001, the code of the
        // kept default location.
        vktest::paste(again.ui.lineEdit_gcdID, QStringLiteral("０００\u200C０１"));
        // The field's own folded text is passed back through fill, so the check sees 00001, the
        // code the message echoes.
        fill(again, again.ui.lineEdit_gcdID->text(), QStringLiteral("又一个"));
        QCOMPARE(boxes.last(), QStringLiteral("检测到当前所输入的馆藏地代码00001已被使用，请更换其它馆藏地代码！"));
    }

    // A code stored by another client in a legacy spelling takes its folded
    // spelling: a new location of that code is refused.
    void newCodeBesideLegacyCodes()
    {
        Boxes boxes;
        // Raw SQL stores these codes unfolded, a full-width ＬＣ１ and LC with a zero-width space
        // before 2, as another client could.
        m_db->exec(QStringLiteral("INSERT INTO tb_place (id, gcd, oth, share) VALUES ('ＬＣ１', '旧馆', '', 0), "
                                  "('LC\u200B2', '旧馆二', '', 0)"));
        vktest::TestMainContext main(m_ms);
        w_input_GcdInfo_Dialog dlg(1, QString(), &main, &m_opener);
        // lc1 is refused against the stored ＬＣ１, so the check folds stored codes and ignores
        // letter case; the message echoes the code as entered, not as stored.
        fill(dlg, QStringLiteral("lc1"), QStringLiteral("新馆"));
        QCOMPARE(boxes.last(), QStringLiteral("检测到当前所输入的馆藏地代码lc1已被使用，请更换其它馆藏地代码！"));
        fill(dlg, QStringLiteral("LC2"), QStringLiteral("新馆"));
        QCOMPARE(boxes.last(), QStringLiteral("检测到当前所输入的馆藏地代码LC2已被使用，请更换其它馆藏地代码！"));
        // Neither refusal counts as a save.
        QVERIFY(!dlg.modified);
    }

    // A location add or change whose commit's answer is lost learns what the
    // server holds before it tells anything: saved (the dialog closes), not
    // saved (the form kept: OK saves it, its code not taken for another
    // location's), or not known (what to look at, and the dialog closes).
    void lostCommitAnswerTold_data()
    {
        // openType 1 is an add and 2 a change of location 00002 into 00009.
        QTest::addColumn<int>("openType");
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("landsDuringCheck");
        QTest::addColumn<bool>("unreachable");
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("held");   // the database holds the save
        // Held leaves the commit pending; landsDuringCheck decides whether it lands while the
        // dialog checks the server or is ended by that check, the lands-during-check and
        // ended-by-check rows.
        const int committed = int(vktest::FaultyConnection::Commit::LostAfterCommit);
        const int rolledBack = int(vktest::FaultyConnection::Commit::LostAfterRollback);
        const int heldBack = int(vktest::FaultyConnection::Commit::Held);
        const QString lost = QStringLiteral("Lost connection to MySQL server during query");
        const QString added = QStringLiteral("馆藏地添加成功！");
        const QString changed = QStringLiteral("馆藏地信息修改成功！");
        QTest::newRow("add committed") << 1 << committed << false << false << added << true;
        QTest::newRow("add rolled back")
            << 1 << rolledBack << false << false
            << QStringLiteral("馆藏地添加失败！数据库连接中断，经核对本次馆藏地信息没有保存，可以重新操作！") + lost << false;
        QTest::newRow("add lands during check") << 1 << heldBack << true << false << added << true;
        // unreachable means the check finds no server, so the dialog can only name code 00009 to
        // look up; held is true because the commit did land.
        QTest::newRow("add not known")
            << 1 << committed << false << true
            << QStringLiteral("数据库连接中断，无法确认本次馆藏地新增是否已完成，请先按馆藏地代码00009查找该馆藏地，"
                              "没有找到再重新新增！")
                   + lost
            << true;
        QTest::newRow("change committed") << 2 << committed << false << false << changed << true;
        QTest::newRow("change rolled back")
            << 2 << rolledBack << false << false
            << QStringLiteral("馆藏地信息修改失败！数据库连接中断，经核对本次馆藏地信息没有保存，可以重新操作！") + lost
            << false;
        QTest::newRow("change ended by check")
            << 2 << heldBack << false << false
            << QStringLiteral("馆藏地信息修改失败！数据库连接中断，经核对本次馆藏地信息没有保存，可以重新操作！") + lost
            << false;
        // The change counterpart: rolled back but unconfirmable, so the box points to 00009 while
        // the table still holds 00002.
        QTest::newRow("change not known")
            << 2 << rolledBack << false << true
            << QStringLiteral("数据库连接中断，无法确认本次馆藏地信息修改是否已完成，请按馆藏地代码00009查看该馆藏地现在的"
                              "信息后再操作！")
                   + lost
            << false;
    }
    void lostCommitAnswerTold()
    {
        QFETCH(int, openType);
        QFETCH(int, fault);
        QFETCH(bool, landsDuringCheck);
        QFETCH(bool, unreachable);
        QFETCH(QString, box);
        QFETCH(bool, held);
        // 00002 is the row a change renames to 00009; an add leaves it alone.
        m_db->exec(QStringLiteral("INSERT INTO tb_place (id, gcd) VALUES ('00002', '分馆')"));
        Boxes boxes;
        // A connection of its own from settings(true), so swapping its commit below affects only
        // this slot.
        const auto ms = std::make_shared<MSSQL>(m_db->settings(true));
        const vktest::LostAnswerConnection lostAnswer(*ms);
        vktest::TestMainContext main(ms);
        const bool change = openType == 2;
        w_input_GcdInfo_Dialog dlg(openType, change ? QStringLiteral("00002") : QString(), &main, &m_opener);
        dlg.show();
        // The fault is set only after the dialog has loaded, so only the save's commit is
        // affected.
        vktest::loseCommitAnswer(*ms, lostAnswer.real, vktest::FaultyConnection::Commit(fault), unreachable,
                                 landsDuringCheck);
        {
            // The scope limits the captured output to the save itself.
            vktest::StdoutCapture log;
            fill(dlg, QStringLiteral("00009"), QStringLiteral("新馆"), QStringLiteral("三楼"));
        }
        ms->port = lostAnswer.port;
        QCOMPARE(boxes.texts(), QStringList{box});
        const bool done = box == QStringLiteral("馆藏地添加成功！") || box == QStringLiteral("馆藏地信息修改成功！");
        QCOMPARE(dlg.modified, done);
        QCOMPARE(dlg.unconfirmed, unreachable);
        // A confirmed save closes the dialog and an unconfirmable one closes it too; only a save
        // known to be lost keeps the form open for OK.
        QCOMPARE(dlg.isVisible(), !done && !unreachable);
        const QString saved = QStringLiteral("SELECT COUNT(*) FROM tb_place WHERE id = '00009' AND gcd = '新馆' AND oth = '三楼'");
        QCOMPARE(m_db->scalar(saved), qint64(held ? 1 : 0));
        // If nothing was held the codes are unchanged; a held change has renamed 00002 to 00009; a
        // held add has added 00009 beside 00002.
        const QStringList after = !held ? QStringList{"00001", "00002"}
                                  : change ? QStringList{"00001", "00009"}
                                           : QStringList{"00001", "00002", "00009"};
        QCOMPARE(codes(), after);
        if (done || unreachable)
            return;
        boxes.clear();
        // The retry after a known roll-back saves once, and a change's new code 00009 is not
        // mistaken for another location's.
        QTest::mouseClick(dlg.ui.pushButton_ok, Qt::LeftButton);
        QCOMPARE(boxes.texts(), QStringList{change ? QStringLiteral("馆藏地信息修改成功！") : QStringLiteral("馆藏地添加成功！")});
        QCOMPARE(m_db->scalar(saved), qint64(1));
    }

    void codeChangeCascades()
    {
        Boxes boxes;
        m_db->exec(QStringLiteral("INSERT INTO tb_place (id, gcd, oth, share) VALUES "
                                  "('00002', '分馆', NULL, 1), ('00003', '阅览室', '', NULL)"));
        // Copy C1's home location (store) and its share_gcd both name 00002 before the rename.
        m_db->exec(QStringLiteral("INSERT INTO tb_bookstore (barid, bk_id, place, store, status, state, share_gcd) "
                                  "VALUES ('C1', 1, 'I/1', '00002', 1, 0, '00002')"));
        m_db->exec(QStringLiteral("INSERT INTO tb_rolearearight (roleid, areaid, allow) VALUES (2, '00002', 1)"));
        vktest::TestMainContext main(m_ms);
        w_PageList_GcdInfo page(&main);
        QCOMPARE(column(table(page), 2), (QStringList{QStringLiteral("默认馆藏地"), QString(), QString()}));

        // With no current row, modify shows a box and opens no dialog.
        QTest::mouseClick(page.ui.pushButton_modi, Qt::LeftButton);
        QCOMPARE(boxes.last(), QStringLiteral("没有选择记录！"));

        // Row 1 is 00002, because the grid is sorted by code.
        table(page)->setCurrentCell(1, 0);
        whenModal<w_input_GcdInfo_Dialog>([&boxes](w_input_GcdInfo_Dialog *dlg) {
            QCOMPARE(dlg->ui.label_title->text(), QStringLiteral("修改馆藏地"));
            QCOMPARE(dlg->ui.pushButton_ok->text(), QStringLiteral("保存信息"));
            QCOMPARE(dlg->ui.lineEdit_gcdID->text(), QStringLiteral("00002"));
            QCOMPARE(dlg->ui.plainTextEdit_oth->toPlainText(), QString());
            // A change's refusal reads 其他 where an add's reads 其它, so each message is compared
            // exactly.
            fill(*dlg, QStringLiteral("00003"), QStringLiteral("分馆"));   // another location's code
            QCOMPARE(boxes.last(),
                     QStringLiteral("检测到当前所输入的馆藏地代码00003已被使用，请更换其他馆藏地代码！"));
            fill(*dlg, QStringLiteral("00009"), QStringLiteral("新分馆"));
        });
        QTest::mouseClick(page.ui.pushButton_modi, Qt::LeftButton);
        QCOMPARE(boxes.last(), QStringLiteral("馆藏地信息修改成功！"));
        QCOMPARE(codes(), (QStringList{"00001", "00003", "00009"}));
        const DbRow copy = m_db->query(QStringLiteral("SELECT store, share_gcd FROM tb_bookstore")).at(0);
        QCOMPARE(copy.at(0).toString(), QStringLiteral("00009"));   // the home location follows
        QCOMPARE(copy.at(1).toString(), QStringLiteral("00002"));   // the current location keeps the old code
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_rolearearight WHERE areaid = '00009'")), 1);
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT share FROM tb_place WHERE id = '00009'")), 1);   // kept
        // 00009 now sorts last, so the renamed row is grid row 2.
        QCOMPARE(column(table(page), 1).at(2), QStringLiteral("新分馆"));   // current page fetched again

        // Unchanged code saves; a letter-case change only is the location's
        // own code, unless another location has it.
        boxes.clear();
        // A lower-case code inserted raw, to test a change of letter case only.
        m_db->exec(QStringLiteral("INSERT INTO tb_place (id, gcd) VALUES ('ab', '小写')"));
        {
            // Each dialog lives in its own block, so it is destroyed before the next one opens.
            w_input_GcdInfo_Dialog dlg(2, QStringLiteral("00003"), &main, &m_opener);
            fill(dlg, QStringLiteral("00003"), QStringLiteral("阅览室"));
            QVERIFY(dlg.modified);
            // The hidden share flag left as loaded: NULL stays NULL.
            QVERIFY(m_db->query(QStringLiteral("SELECT share FROM tb_place WHERE id = '00003'")).at(0).at(0).isNull());
        }
        {
            w_input_GcdInfo_Dialog dlg(2, QStringLiteral("ab"), &main, &m_opener);
            fill(dlg, QStringLiteral("AB"), QStringLiteral("大写"));
            QVERIFY(dlg.modified);
        }
        // BINARY compares exact bytes, so this count proves the stored code now reads AB, not ab.
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_place WHERE BINARY id = 'AB' AND gcd = '大写'")), 1);
        // A code beside its look-alike twin (another client stored both):
        // each saves a new name under its own code; neither takes the other's.
        m_db->exec(QStringLiteral("INSERT INTO tb_place (id, gcd) VALUES ('Ｃ１', '全角'), ('C1', '半角')"));
        for (const QString &code : {QStringLiteral("Ｃ１"), QStringLiteral("C1")}) {
            w_input_GcdInfo_Dialog dlg(2, code, &main, &m_opener);
            // Both load showing the folded spelling C1.
            QCOMPARE(dlg.ui.lineEdit_gcdID->text(), QStringLiteral("C1"));
            fill(dlg, QStringLiteral("C1"), QStringLiteral("改名") + code);
            QVERIFY(dlg.modified);
        }
        for (const QString &code : {QStringLiteral("Ｃ１"), QStringLiteral("C1")}) {
            w_input_GcdInfo_Dialog dlg(2, code, &main, &m_opener);
            // c1 is refused from either row, because the other row folds to the same code; nothing
            // is saved.
            fill(dlg, QStringLiteral("c1"), QStringLiteral("小写"));
            QVERIFY(!dlg.modified);
            QCOMPARE(boxes.last(), QStringLiteral("检测到当前所输入的馆藏地代码c1已被使用，请更换其他馆藏地代码！"));
        }
        // ORDER BY HEX(id) puts C1 first, since its first UTF-8 byte is lower than Ｃ's, so the
        // expected order does not depend on collation.
        QCOMPARE(m_db->query(QStringLiteral("SELECT id, gcd FROM tb_place WHERE id IN ('C1', 'Ｃ１') ORDER BY HEX(id)")),
                 (DbRows{{QStringLiteral("C1"), QStringLiteral("改名C1")}, {QStringLiteral("Ｃ１"), QStringLiteral("改名Ｃ１")}}));
    }

    // A location stored by other means (blanks around its name, a NULL remark
    // and share flag) saved from the dialog: what the clerk left stays as stored.
    void editKeepsWhatWasNotChanged_data()
    {
        QTest::addColumn<QString>("name");      // typed over the name; null: left alone
        QTest::addColumn<QString>("remark");    // typed over the remark; null: left alone
        QTest::addColumn<QVariantList>("after");  // gcd, oth, share
        // Left alone, the name keeps its trailing blank and the remark and share stay NULL.
        QTest::newRow("unchanged") << QString() << QString()
                                   << QVariantList{QStringLiteral("分馆 "), QVariant(), QVariant()};
        // A typed name is trimmed, the leading ideographic space included.
        QTest::newRow("name typed") << QStringLiteral("\u3000新分馆 ") << QString()
                                    << QVariantList{QStringLiteral("新分馆"), QVariant(), QVariant()};
        QTest::newRow("remark typed") << QString() << QStringLiteral(" 二楼 ")
                                      << QVariantList{QStringLiteral("分馆 "), QStringLiteral("二楼"), QVariant()};
    }
    void editKeepsWhatWasNotChanged()
    {
        QFETCH(QString, name);
        QFETCH(QString, remark);
        QFETCH(QVariantList, after);
        Boxes boxes;
        m_db->exec(QStringLiteral("INSERT INTO tb_place (id, gcd, oth, share) VALUES ('00002', '分馆 ', NULL, NULL)"));
        vktest::TestMainContext main(m_ms);
        w_input_GcdInfo_Dialog dlg(2, QStringLiteral("00002"), &main, &m_opener);
        // A null QString leaves the field untouched, while an empty one would clear it; the data
        // rows rely on that difference.
        if (!name.isNull())
            dlg.ui.lineEdit_gcdName->setText(name);
        if (!remark.isNull())
            dlg.ui.plainTextEdit_oth->setPlainText(remark);
        QTest::mouseClick(dlg.ui.pushButton_ok, Qt::LeftButton);
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("馆藏地信息修改成功！")});
        const DbRow row = m_db->query(QStringLiteral("SELECT gcd, oth, share FROM tb_place WHERE id = '00002'")).at(0);
        // Nullness is compared separately, because NULL and an empty string both give an empty
        // toString.
        for (int i = 0; i < after.size(); ++i) {
            QCOMPARE(row.at(i).isNull(), after.at(i).isNull());
            QCOMPARE(row.at(i).toString(), after.at(i).toString());
        }
    }

    void modifyOfAGoneLocation()
    {
        Boxes boxes;
        m_db->exec(QStringLiteral("INSERT INTO tb_place (id, gcd) VALUES ('00002', '分馆')"));
        vktest::TestMainContext main(m_ms);
        w_input_GcdInfo_Dialog dlg(2, QStringLiteral("00002"), &main, &m_opener);
        // The row disappears after the dialog has loaded it.
        m_db->exec(QStringLiteral("DELETE FROM tb_place WHERE id = '00002'"));
        fill(dlg, QStringLiteral("00002"), QStringLiteral("改名"));
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("记录没找到，请重试！")});
        QVERIFY(!dlg.modified);
        QCOMPARE(codes(), QStringList{QStringLiteral("00001")});

        boxes.clear();
        // Here the code is already gone when the dialog is built, so the box comes from the
        // constructor.
        w_input_GcdInfo_Dialog gone(2, QStringLiteral("00002"), &main, &m_opener);
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("记录没找到，请重试！")});
        gone.exec();   // closes itself
        QVERIFY(!gone.modified);
    }

    void deleteRules()
    {
        Boxes boxes;
        // 00002 is copy C1's home location; 00003 is only its share_gcd and a rights row.
        m_db->exec(QStringLiteral("INSERT INTO tb_place (id, gcd) VALUES ('00002', '分馆'), ('00003', '阅览室')"));
        m_db->exec(QStringLiteral("INSERT INTO tb_bookstore (barid, bk_id, place, store, status, state, share_gcd) "
                                  "VALUES ('C1', 1, 'I/1', '00002', 1, 0, '00003')"));
        m_db->exec(QStringLiteral("INSERT INTO tb_rolearearight (roleid, areaid, allow) VALUES (2, '00003', 1)"));
        vktest::TestMainContext main(m_ms);
        w_PageList_GcdInfo page(&main);

        // With no row selected, delete asks nothing and shows no record box.
        QTest::mouseClick(page.ui.pushButton_delete, Qt::LeftButton);
        QVERIFY(boxes.questions.isEmpty() && boxes.records.isEmpty());

        table(page)->setCurrentCell(1, 0);   // 00002, a copy's home location
        QTest::mouseClick(page.ui.pushButton_delete, Qt::LeftButton);
        QCOMPARE(boxes.questions.last().title, QStringLiteral("警告"));
        // The refusal's reason follows the colon, so only the start and the end are compared; all
        // three locations remain.
        QVERIFY(boxes.last().startsWith(QStringLiteral("删除失败，原因可能是当前馆藏地记录正在被资源使用中：")));
        QVERIFY(boxes.last().endsWith(QStringLiteral("！")));
        QCOMPARE(codes().size(), 3);

        boxes.clear();
        table(page)->setCurrentCell(2, 0);   // 00003: only rights and a current location name it
        QTest::mouseClick(page.ui.pushButton_delete, Qt::LeftButton);
        QVERIFY(boxes.records.isEmpty());
        QCOMPARE(codes(), (QStringList{"00001", "00002"}));
        // The rights rows naming 00003 are removed with it.
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_rolearearight WHERE areaid = '00003'")), 0);
        // The grid is refetched after the delete and shows two rows.
        QCOMPARE(table(page)->rowCount(), 2);
    }

    void search()
    {
        m_db->exec(QStringLiteral("INSERT INTO tb_place (id, gcd, oth) VALUES ('00002', '分馆', '二楼'), "
                                  "('A_1', '阅览室', NULL)"));
        vktest::TestMainContext main(m_ms);
        w_PageList_GcdInfo page(&main);
        // Field index 1 searches the name column.
        page.ui.comboBox_whereStr->setCurrentIndex(1);
        page.ui.comboBox_compare->setCurrentIndex(3);   // 等于
        typeText(page.ui.lineEdit_whereStr, QStringLiteral("分馆"));
        QTest::keyClick(page.ui.lineEdit_whereStr, Qt::Key_Return);
        QCOMPARE(column(table(page), 0), QStringList{QStringLiteral("00002")});
        page.ui.comboBox_whereStr->setCurrentIndex(0);
        // Changing the field refills the compare box.
        QCOMPARE(page.ui.comboBox_compare->currentIndex(), 0);   // refilled, 包含 first
        // The quote and the hash sign match no row, so the text is compared as a value and not
        // joined into the statement.
        page.ui.lineEdit_whereStr->setText(QStringLiteral("' or 1=1 #"));
        QTest::mouseClick(page.ui.pushButton_search, Qt::LeftButton);
        QCOMPARE(table(page)->rowCount(), 0);
    }
};

// QTEST_MAIN creates the QApplication that the widgets need.
QTEST_MAIN(TestGcdInfo)
#include "tst_gcdinfo.moc"
