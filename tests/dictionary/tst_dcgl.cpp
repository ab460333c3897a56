// Collection classifications: the list page, its input dialog and the
// classification settings dialog, on a library database, offscreen.
#include "commonpack/config.h"
#include "commonpack/connecttype.h"
#include "dictionary/w_PageList_DCGL.h"
#include "dictionary/w_input_DCGL_Dialog.h"
#include "dictionary/w_setini_dcgl_Dialog.h"
#include "dicttest.h"
#include "faultyconnection.h"
#include "libraryschema.h"
#include "testmaincontext.h"
#include "typing.h"
#include "widgets/w_setini_column_virtualName_Dialog.h"

#include <QLineEdit>
#include <QTemporaryDir>

using namespace dicttest;

namespace {

// A stand-in main window that reloads the classification caption from the
// database, as the main window does after the caption dialog saved.
class CaptionMain : public vktest::TestMainContext {
public:
    using vktest::TestMainContext::TestMainContext;
    // Runs a fresh query on every call. When no caption row exists, T_BookCollectionDCGL keeps its
    // previous text. captionReloads counts the calls.
    void context_getAll_virtualFieldsName(DbCursor *, MSSQL *ms) override
    {
        ++captionReloads;
        const DbRows rows = ms->ExecQuery_Auto(
            QStringLiteral("SELECT new_name FROM tb_VirtualFieldsName WHERE table_id = 102 AND old_name = %s"),
            {QStringLiteral("典藏归类")});
        if (!rows.isEmpty())
            T_BookCollectionDCGL = rows.first().value(0).toString();
    }
};

// Counts the window moves a dialog asks the window system for.
template <class Dialog>
class MoveProbe : public Dialog {
public:
    using Dialog::Dialog;
    // Starts at zero for each dialog; windowMoves expects 3 for the settings dialog and 1 for the
    // input dialog.
    int moves = 0;

protected:
    // Replaces the dialog's own move, so a press only increments the count and no window is moved.
    void startMove() override { ++moves; }
};

}  // namespace

// Each test shares one library database and one connection. Classifications and copies are emptied
// before every test.
class TestDcgl : public QObject {
    Q_OBJECT
    std::unique_ptr<vktest::TestDb> m_db;
    std::shared_ptr<MSSQL> m_ms;
    // HOME points here for the whole run, so files written under HOME land in a directory deleted
    // with the test object.
    QTemporaryDir m_home;
    // Restored in cleanupTestCase.
    QByteArray m_oldHome;

    // Captions in id order, which is the order addRow inserted them.
    QStringList names() const
    {
        QStringList out;
        for (const DbRow &r : m_db->query(QStringLiteral("SELECT caption FROM tb_dc_gl ORDER BY id")))
            out << r.value(0).toString();
        return out;
    }
    // Returns the largest id as the new row's id, which holds while only this test inserts. A
    // default remark is stored as empty text; a null QVariant is stored as NULL.
    qint64 addRow(const QString &caption, const QVariant &remark = QString())
    {
        m_db->exec(QStringLiteral("INSERT INTO tb_dc_gl (caption, remark) VALUES (%s, %s)"), {caption, remark});
        return m_db->scalar(QStringLiteral("SELECT MAX(id) FROM tb_dc_gl"));
    }
    static QTableWidget *table(w_PageList_DCGL &page) { return page.win_PageListBase->ui.tableWidget; }

private slots:
    // HOME is switched before any database or configuration work. The title with bk_id 1 is the
    // one the copy in deleteRefusedWhileInUse names.
    void initTestCase()
    {
        VK_REQUIRE_TEST_DB();
        m_oldHome = qgetenv("HOME");
        qputenv("HOME", m_home.path().toLocal8Bit());
        m_db = vktest::createLibraryDatabase(QStringLiteral("dcgl"));
        m_ms = std::make_shared<MSSQL>(m_db->settings());
        m_db->exec(QStringLiteral("INSERT INTO tb_info (bk_id, bk_name, updatetimes) VALUES (1, '书', 0)"));
    }
    // The connection goes before the database it talks to, and then HOME returns.
    void cleanupTestCase()
    {
        m_ms.reset();
        m_db.reset();
        qputenv("HOME", m_oldHome);
    }
    // Copies go first: a copy holding a dcgl_id keeps its classification from being deleted, as
    // deleteRefusedWhileInUse shows.
    void init()
    {
        m_db->exec(QStringLiteral("DELETE FROM tb_bookstore"));
        m_db->exec(QStringLiteral("DELETE FROM tb_dc_gl"));
    }

    void addThroughThePage()
    {
        Boxes boxes;
        vktest::TestMainContext main(m_ms);
        w_PageList_DCGL page(&main);
        QCOMPARE(table(page)->rowCount(), 0);                       // a new database has none
        // Column 0 is hidden; the visible caption is column 1.
        QVERIFY(table(page)->isColumnHidden(0));

        // The handler must be set before the click that opens the modal dialog, since it runs
        // inside that dialog's modal loop.
        whenModal<w_input_DCGL_Dialog>([](w_input_DCGL_Dialog *dlg) {
            QCOMPARE(dlg->ui.label_title->text(), QStringLiteral("新增典藏归类"));
            QCOMPARE(dlg->ui.pushButton_ok->text(), QStringLiteral("新增确认"));
            // The ideographic space, the no-break space and the tab around the name are trimmed
            // away, leaving 文学.
            typeText(dlg->ui.lineEdit_DcglName, QStringLiteral("\u3000 文学\u00A0\t"));
            // The remark loses its leading line break and spaces and its trailing em space.
            dlg->ui.plainTextEdit_oth->setPlainText(QStringLiteral("\r\n  备注\u2003"));
            QTest::mouseClick(dlg->ui.pushButton_ok, Qt::LeftButton);
        });
        QTest::mouseClick(page.ui.pushButton_new, Qt::LeftButton);
        // Exactly one message box for the whole add.
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("添加成功！")});
        QCOMPARE(names(), QStringList{QStringLiteral("文学")});
        QCOMPARE(m_db->query(QStringLiteral("SELECT remark FROM tb_dc_gl")).at(0).at(0).toString(),
                 QStringLiteral("备注"));
        QCOMPARE(column(table(page), 1), QStringList{QStringLiteral("文学")});

        // The same name again is allowed; a blank name is refused.
        whenModal<w_input_DCGL_Dialog>([&boxes](w_input_DCGL_Dialog *dlg) {
            dlg->ui.lineEdit_DcglName->setText(QStringLiteral("\u3000 "));
            // A name of blanks only is refused, the box is shown, and the field is emptied of the
            // blanks.
            QVERIFY(!dlg->uf_OKClicked());
            QCOMPARE(boxes.last(), QStringLiteral("请输入标题名称！"));
            QCOMPARE(dlg->ui.lineEdit_DcglName->text(), QString());
            dlg->ui.lineEdit_DcglName->setText(QStringLiteral("文学"));
            // The same caption as an existing row is accepted.
            QVERIFY(dlg->uf_OKClicked());
        });
        QTest::mouseClick(page.ui.pushButton_new, Qt::LeftButton);
        QCOMPARE(names(), (QStringList{QStringLiteral("文学"), QStringLiteral("文学")}));
        QCOMPARE(table(page)->rowCount(), 2);
        QCOMPARE(m_db->query(QStringLiteral("SELECT remark FROM tb_dc_gl ORDER BY id")).at(1).at(0).toString(),
                 QString());   // an empty remark is stored as empty text
    }

    void dialogKeptOpenAddsSeveral()
    {
        Boxes boxes;
        vktest::TestMainContext main(m_ms);
        QWidget opener;
        // Mode 1 with no id opens the add form, as its 新增 title in settingsDialogCaptionLink
        // shows.
        w_input_DCGL_Dialog dlg(1, QVariant(), &main, &opener, false);
        dlg.ui.lineEdit_DcglName->setText(QStringLiteral("甲"));
        QVERIFY(dlg.uf_OKClicked());
        QCOMPARE(dlg.ui.lineEdit_DcglName->text(), QString());   // emptied for the next one
        dlg.ui.lineEdit_DcglName->setText(QStringLiteral("乙"));
        QVERIFY(dlg.uf_OKClicked());
        // modified records that at least one add went through.
        QVERIFY(dlg.modified);
        QCOMPARE(names(), (QStringList{QStringLiteral("甲"), QStringLiteral("乙")}));
    }

    // An add whose commit's answer is lost learns what the server holds by
    // the id its own insert was given: an older classification of the same
    // caption and remark is not taken for it. Added: told so, and the form is
    // emptied for the next one; not added: told so with the form kept, and OK
    // adds it once; not known: told what to look for, and the dialog closes.
    void lostCommitAnswerTold_data()
    {
        // The failure injected around the commit.
        QTest::addColumn<int>("fault");
        // When true, the dialog cannot reach the server to check what it holds after the lost
        // answer.
        QTest::addColumn<bool>("unreachable");
        // The one message box expected.
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("held");   // classifications of the caption the database holds
        const QString lost = QStringLiteral("Lost connection to MySQL server during query");
        // The older row plus this one makes 2.
        QTest::newRow("committed") << int(vktest::FaultyConnection::Commit::LostAfterCommit) << false
                                   << QStringLiteral("添加成功！") << 2;
        // Only the older row remains. The later retry brings the count to 2.
        QTest::newRow("rolled back")
            << int(vktest::FaultyConnection::Commit::LostAfterRollback) << false
            << QStringLiteral("添加失败！数据库连接中断，经核对本次典藏归类信息没有保存，可以重新操作！") + lost << 1;
        // The server is not reached to check, so nothing is known to have been added, and the form
        // tells the clerk to search for 文学.
        QTest::newRow("not known")
            << int(vktest::FaultyConnection::Commit::LostAfterRollback) << true
            << QStringLiteral("数据库连接中断，无法确认本次典藏归类新增是否已完成，请先按标题名称文学查找，没有找到再重新新增！")
                   + lost
            << 1;
    }
    void lostCommitAnswerTold()
    {
        QFETCH(int, fault);
        QFETCH(bool, unreachable);
        QFETCH(QString, box);
        QFETCH(int, held);
        // An older row with the same caption and remark. A check by content alone would mistake it
        // for the new one.
        addRow(QStringLiteral("文学"), QStringLiteral("小说"));
        Boxes boxes;
        const auto ms = std::make_shared<MSSQL>(m_db->settings(true));
        const vktest::LostAnswerConnection lostAnswer(*ms);
        vktest::TestMainContext main(ms);
        QWidget opener;
        w_input_DCGL_Dialog dlg(1, QVariant(), &main, &opener, false);
        dlg.show();
        dlg.ui.lineEdit_DcglName->setText(QStringLiteral("文学"));
        dlg.ui.plainTextEdit_oth->setPlainText(QStringLiteral("小说"));
        // Arms the fault so the next commit through ms loses its answer.
        vktest::loseCommitAnswer(*ms, lostAnswer.real, vktest::FaultyConnection::Commit(fault), unreachable, false);
        bool saved = false;
        {
            // Captures standard output only while OK runs.
            vktest::StdoutCapture log;
            saved = dlg.uf_OKClicked();
        }
        // Points the connection back at lostAnswer.port, so the retry and later calls reach the
        // server.
        ms->port = lostAnswer.port;
        QCOMPARE(boxes.texts(), QStringList{box});
        // Only the committed case shows 添加成功！.
        const bool done = box == QStringLiteral("添加成功！");
        QCOMPARE(saved, done);
        QCOMPARE(dlg.modified, done);
        // unconfirmed is set only when the outcome could not be checked.
        QCOMPARE(dlg.unconfirmed, unreachable);
        // Only the not-known case closes the dialog.
        QCOMPARE(dlg.isVisible(), !unreachable);
        const QString same = QStringLiteral("SELECT COUNT(*) FROM tb_dc_gl WHERE caption = '文学' AND remark = '小说'");
        QCOMPARE(m_db->scalar(same), qint64(held));
        // The form is emptied only after an add went through; otherwise the typed caption stays.
        QCOMPARE(dlg.ui.lineEdit_DcglName->text(), done ? QString() : QStringLiteral("文学"));
        // Only the rolled-back case goes on to retry.
        if (done || unreachable)
            return;
        boxes.clear();
        QVERIFY(dlg.uf_OKClicked());
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("添加成功！")});
        // The retry adds exactly one row.
        QCOMPARE(m_db->scalar(same), qint64(2));
    }

    // The insert on SQL Server hands its id back itself (no server runs here).
    void insertStatements()
    {
        // On SQL Server the insert returns its id itself, so no separate id query exists (empty
        // text). On MySql, SELECT LAST_INSERT_ID() follows the insert.
        QCOMPARE(w_input_DCGL_Dialog::insertStatement(QStringLiteral("MsSqlServer")),
                 QStringLiteral("INSERT INTO tb_dc_gl (caption, remark) OUTPUT INSERTED.id VALUES (%s, %s)"));
        QVERIFY(w_input_DCGL_Dialog::lastIdStatement(QStringLiteral("MsSqlServer")).isEmpty());
        QCOMPARE(w_input_DCGL_Dialog::insertStatement(QStringLiteral("MySql")),
                 QStringLiteral("INSERT INTO tb_dc_gl (caption, remark) VALUES (%s, %s)"));
        QCOMPARE(w_input_DCGL_Dialog::lastIdStatement(QStringLiteral("MySql")), QStringLiteral("SELECT LAST_INSERT_ID()"));
    }

    void modifyAndItsFailures()
    {
        Boxes boxes;
        const qint64 id = addRow(QStringLiteral("旧名"), QVariant());   // a NULL remark
        vktest::TestMainContext main(m_ms);
        w_PageList_DCGL page(&main);
        // A NULL remark shows as an empty cell.
        QCOMPARE(column(table(page), 2), QStringList{QString()});

        // Without a current row.
        QTest::mouseClick(page.ui.pushButton_modi, Qt::LeftButton);
        // Modify with no current row only warns.
        QCOMPARE(boxes.last(), QStringLiteral("没有选择记录！"));

        // Selecting a cell in row 0 makes that row current for modify.
        table(page)->setCurrentCell(0, 1);
        whenModal<w_input_DCGL_Dialog>([](w_input_DCGL_Dialog *dlg) {
            QCOMPARE(dlg->ui.label_title->text(), QStringLiteral("修改典藏归类"));
            QCOMPARE(dlg->ui.lineEdit_DcglName->text(), QStringLiteral("旧名"));
            QCOMPARE(dlg->ui.plainTextEdit_oth->toPlainText(), QString());
            // The spaces around 新名 are trimmed before saving.
            dlg->ui.lineEdit_DcglName->setText(QStringLiteral(" 新名 "));
            QTest::mouseClick(dlg->ui.pushButton_ok, Qt::LeftButton);
        });
        QTest::mouseClick(page.ui.pushButton_modi, Qt::LeftButton);
        QCOMPARE(boxes.last(), QStringLiteral("修改成功！"));
        QCOMPARE(names(), QStringList{QStringLiteral("新名")});
        QCOMPARE(column(table(page), 1), QStringList{QStringLiteral("新名")});

        // Deleted by another client while the dialog is open: not reported as saved.
        boxes.clear();
        QWidget opener;
        // Mode 2 with an id edits that row. The row is deleted after the dialog loaded it but
        // before OK.
        w_input_DCGL_Dialog dlg(2, id, &main, &opener);
        m_db->exec(QStringLiteral("DELETE FROM tb_dc_gl WHERE id = %s"), {id});
        dlg.ui.lineEdit_DcglName->setText(QStringLiteral("再改"));
        QVERIFY(!dlg.uf_OKClicked());
        QVERIFY(!dlg.modified);
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("记录没找到，请重试！")});

        // Opened for a row that is gone: warns and closes at once.
        boxes.clear();
        // The handler does nothing, so the dialog's own deferred close has to end the modal loop.
        whenModal<w_input_DCGL_Dialog>([](w_input_DCGL_Dialog *) {});
        // The missing row is found while the dialog is being built, which is when the warning
        // appears.
        w_input_DCGL_Dialog gone(2, id, &main, &opener);
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("记录没找到，请重试！")});
        gone.exec();   // the deferred close ends the modal run by itself
        QVERIFY(!gone.modified);

        // A name pasted longer than its column (50 characters) ends there and is saved.
        const qint64 id2 = addRow(QStringLiteral("短"));
        // 短 is the only row and is replaced by the long name.
        boxes.clear();
        w_input_DCGL_Dialog longName(2, id2, &main, &opener);
        longName.ui.lineEdit_DcglName->clear();
        // Fifty-one characters plus a right-to-left override: the field keeps the first 50, so the
        // override never gets in.
        vktest::paste(longName.ui.lineEdit_DcglName, QString(51, u'长') + QStringLiteral("\u202E"));
        QCOMPARE(longName.ui.lineEdit_DcglName->text(), QString(50, u'长'));
        // The remark (200 characters) likewise.
        vktest::paste(longName.ui.plainTextEdit_oth, QString(150, u'注') + QStringLiteral("\n") + QString(60, u'注'));
        // 150 + 1 + 60 = 211 characters are cut to 200: 150, the line break, and 49.
        QCOMPARE(longName.ui.plainTextEdit_oth->toPlainText(),
                 QString(150, u'注') + QStringLiteral("\n") + QString(49, u'注'));
        QVERIFY(longName.uf_OKClicked());
        QCOMPARE(names(), QStringList{QString(50, u'长')});
        QCOMPARE(m_db->query(QStringLiteral("SELECT remark FROM tb_dc_gl WHERE id = %s"), {id2}).at(0).at(0).toString().size(),
                 200);

        // A failure of the server itself is told with the server's text; the typed name stays.
        const qint64 id3 = addRow(QStringLiteral("三"));
        // Only the row 三 is updated, so the trigger refuses this save.
        boxes.clear();
        w_input_DCGL_Dialog refused(2, id3, &main, &opener);
        refused.ui.lineEdit_DcglName->setText(QStringLiteral("新三"));
        // The trigger refuses every update of tb_dc_gl with the text 'refused'.
        m_db->exec(QStringLiteral("CREATE TRIGGER dcgl_refused BEFORE UPDATE ON tb_dc_gl FOR EACH ROW "
                                  "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'"));
        const bool saved = refused.uf_OKClicked();
        // The trigger is dropped before any check, so a failed check cannot leave it in place for
        // later tests.
        m_db->exec(QStringLiteral("DROP TRIGGER dcgl_refused"));
        QVERIFY(!saved);
        QVERIFY(boxes.last().startsWith(QStringLiteral("修改失败！")));
        QVERIFY(boxes.last().contains(QStringLiteral("refused")));
        // A refused save keeps what was typed.
        QCOMPARE(refused.ui.lineEdit_DcglName->text(), QStringLiteral("新三"));
    }

    // A classification stored by other means (blanks around its name, a NULL
    // remark) saved from the dialog: what the clerk left stays as stored.
    void editKeepsWhatWasNotChanged_data()
    {
        QTest::addColumn<QString>("name");      // typed over the name; null: left alone
        QTest::addColumn<QString>("remark");    // typed over the remark; null: left alone
        QTest::addColumn<QVariantList>("after");
        // Untouched fields keep the blanks around the name and the NULL remark.
        QTest::newRow("unchanged") << QString() << QString() << QVariantList{QStringLiteral(" 文学 "), QVariant()};
        // A typed name is trimmed, including the ideographic space. The untouched remark stays
        // NULL.
        QTest::newRow("name typed") << QStringLiteral(" 小说\u3000") << QString()
                                    << QVariantList{QStringLiteral("小说"), QVariant()};
        // A typed remark is trimmed, and the untouched name keeps its blanks.
        QTest::newRow("remark typed") << QString() << QStringLiteral(" 二楼 ")
                                      << QVariantList{QStringLiteral(" 文学 "), QStringLiteral("二楼")};
    }
    void editKeepsWhatWasNotChanged()
    {
        QFETCH(QString, name);
        QFETCH(QString, remark);
        QFETCH(QVariantList, after);
        Boxes boxes;
        const qint64 id = addRow(QStringLiteral(" 文学 "), QVariant());
        vktest::TestMainContext main(m_ms);
        QWidget opener;
        w_input_DCGL_Dialog dlg(2, id, &main, &opener);
        if (!name.isNull())
            dlg.ui.lineEdit_DcglName->setText(name);
        if (!remark.isNull())
            dlg.ui.plainTextEdit_oth->setPlainText(remark);
        QVERIFY(dlg.uf_OKClicked());
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("修改成功！")});
        const DbRow row = m_db->query(QStringLiteral("SELECT caption, remark FROM tb_dc_gl")).at(0);
        QCOMPARE(row.at(0).toString(), after.at(0).toString());
        // Nullness is compared apart from the text, because a NULL and an empty remark both give
        // empty text.
        QCOMPARE(row.at(1).isNull(), after.at(1).isNull());
        QCOMPARE(row.at(1).toString(), after.at(1).toString());
    }

    void deleteRefusedWhileInUse()
    {
        Boxes boxes;
        const qint64 used = addRow(QStringLiteral("在用"));
        addRow(QStringLiteral("空闲"));
        // This copy refers to the classification 在用 through dcgl_id.
        m_db->exec(QStringLiteral("INSERT INTO tb_bookstore (barid, bk_id, place, store, status, state, dcgl_id) "
                                  "VALUES ('C1', 1, 'I/1', '00001', 1, 0, %s)"),
                   {used});
        vktest::TestMainContext main(m_ms);
        w_PageList_DCGL page(&main);

        QTest::mouseClick(page.ui.pushButton_delete, Qt::LeftButton);   // no current row: nothing
        QVERIFY(boxes.questions.isEmpty());

        // Row 0 is 在用, the first id.
        table(page)->setCurrentCell(0, 1);
        // Cancel is both the answer given and, as the next checks show, the default button.
        boxes.answer = QMessageBox::Cancel;
        QTest::mouseClick(page.ui.pushButton_delete, Qt::LeftButton);
        QCOMPARE(boxes.questions.last().text, QStringLiteral("确定要删除选中的记录吗？"));
        QCOMPARE(boxes.questions.last().defaultButton, QMessageBox::Cancel);
        QCOMPARE(names().size(), 2);

        boxes.answer = QMessageBox::Ok;
        QTest::mouseClick(page.ui.pushButton_delete, Qt::LeftButton);
        // The refusal is shown with the server's foreign-key text after a fixed prefix.
        QVERIFY(boxes.last().startsWith(QStringLiteral("删除失败，原因可能是当前资料正在使用中：")));
        QVERIFY(boxes.last().contains(QStringLiteral("foreign key"), Qt::CaseInsensitive));
        QCOMPARE(names().size(), 2);
        QCOMPARE(table(page)->rowCount(), 2);

        // Without the copy the same delete goes through; boxes.answer is still Ok.
        m_db->exec(QStringLiteral("DELETE FROM tb_bookstore"));
        boxes.clear();
        table(page)->setCurrentCell(0, 1);
        QTest::mouseClick(page.ui.pushButton_delete, Qt::LeftButton);
        // A successful delete shows no box at all.
        QVERIFY(boxes.records.isEmpty());   // silent success
        QCOMPARE(names(), QStringList{QStringLiteral("空闲")});
        QCOMPARE(column(table(page), 1), QStringList{QStringLiteral("空闲")});
    }

    void searchKeepsItsCondition()
    {
        addRow(QStringLiteral("文学"), QStringLiteral("小说"));
        addRow(QStringLiteral("历史"), QStringLiteral("文史"));
        addRow(QStringLiteral("100%纯"), QString());
        vktest::TestMainContext main(m_ms);
        w_PageList_DCGL page(&main);
        // The page offers nine comparisons and no date range.
        QCOMPARE(page.ui.comboBox_compare->count(), 9);
        QVERIFY(page.ui.dateEdit_start->isHidden());

        // Return in the search field runs the search. The default field is the caption, and of the
        // three captions only 文学 contains 文.
        typeText(page.ui.lineEdit_whereStr, QStringLiteral("文"));
        QTest::keyClick(page.ui.lineEdit_whereStr, Qt::Key_Return);
        QCOMPARE(column(table(page), 1), QStringList{QStringLiteral("文学")});
        // The search text is left selected after the search.
        QCOMPARE(page.ui.lineEdit_whereStr->selectedText(), QStringLiteral("文"));

        // Searching the remark for 文 matches 文史 only, which belongs to 历史.
        page.ui.comboBox_whereStr->setCurrentIndex(1);   // 备注
        page.ui.lineEdit_whereStr->setText(QStringLiteral("文"));
        QTest::mouseClick(page.ui.pushButton_search, Qt::LeftButton);
        QCOMPARE(column(table(page), 1), QStringList{QStringLiteral("历史")});

        // The condition stays for a recount after an add, even with the text edited.
        page.ui.lineEdit_whereStr->setText(QStringLiteral("xyz"));
        // The recount uses the condition of the last search (remark contains 文), not the edited
        // text. So the new row with remark 文献 joins 历史.
        addRow(QStringLiteral("新"), QStringLiteral("文献"));
        page.win_PageListBase->Pagelist_Rowcount_Refresh();
        QCOMPARE(column(table(page), 1), (QStringList{QStringLiteral("历史"), QStringLiteral("新")}));

        // A search of blanks only lists all four rows.
        page.ui.lineEdit_whereStr->setText(QStringLiteral("  "));
        QTest::mouseClick(page.ui.pushButton_search, Qt::LeftButton);
        QCOMPARE(table(page)->rowCount(), 4);
    }

    void settingsDialogSwitch()
    {
        Boxes boxes;
        // Starts from a configuration file rewritten with its defaults.
        QFile::remove(config_path());
        get_config();   // the default file: DCGL_COPY false
        CaptionMain main(m_ms);
        main.DCGL_COPY = true;   // differs from the file until the dialog reads it
        QWidget opener;
        {
            w_setini_dcgl_Dialog dlg(&main, &opener);
            // Opening the dialog reads the file into both the box and main.DCGL_COPY.
            QVERIFY(!dlg.ui.checkBox->isChecked());
            QVERIFY(!main.DCGL_COPY);
            QCOMPARE(dlg.ui.label_setCaption->text(), QStringLiteral("[典藏归类]更名..."));
            QCOMPARE(dlg.ui.pushButton_ok->text(), QStringLiteral("保存信息"));
            dlg.ui.checkBox->setChecked(true);
            dlg.close();   // cancel: nothing written
        }
        // The file still holds false after the cancel.
        QVERIFY(!get_config().value("BookCollection").toMap().value("DCGL_COPY").toBool());
        QVERIFY(!main.DCGL_COPY);
        {
            w_setini_dcgl_Dialog dlg(&main, &opener);
            dlg.ui.checkBox->setChecked(true);
            // OK writes the switch to the file and to main.DCGL_COPY.
            QTest::mouseClick(dlg.ui.pushButton_ok, Qt::LeftButton);
            // The switch alone does not set modified; only a caption change does, as
            // settingsDialogCaptionLink shows.
            QVERIFY(!dlg.modified);
        }
        const QVariantMap config = get_config();
        QVERIFY(config.value("BookCollection").toMap().value("DCGL_COPY").toBool());
        QVERIFY(config.value("BookCollection").toMap().value("BOOKAUTOBARID").toBool());   // the rest kept
        QVERIFY(main.DCGL_COPY);
        {
            w_setini_dcgl_Dialog dlg(&main, &opener);
            // A new dialog reads the saved true back.
            QVERIFY(dlg.ui.checkBox->isChecked());
        }
        // Neither dialog showed a box.
        QVERIFY(boxes.records.isEmpty());
    }

    // The settings dialog moves from its title strip and from any empty spot;
    // the input dialog from its title strip only.
    void windowMoves()
    {
        Boxes boxes;
        CaptionMain main(m_ms);
        QWidget opener;
        MoveProbe<w_setini_dcgl_Dialog> settings(&main, &opener);
        MoveProbe<w_input_DCGL_Dialog> input(1, QVariant(), &main, &opener);
        // Four presses per dialog: left and right on the title, left near the bottom-left corner
        // of the dialog, and left on a caption label.
        const auto presses = [](QWidget *dlg, QWidget *title, QWidget *caption) {
            QTest::mousePress(title, Qt::LeftButton);
            QTest::mousePress(title, Qt::RightButton);
            QTest::mousePress(dlg, Qt::LeftButton, {}, QPoint(5, dlg->height() - 5));
            QTest::mousePress(caption, Qt::LeftButton);
        };
        presses(&settings, settings.ui.frame_win_title, settings.ui.label_2);
        // Three of the four presses start a move.
        QCOMPARE(settings.moves, 3);
        presses(&input, input.ui.label_title, input.ui.label_t_adr);
        // One press only starts a move.
        QCOMPARE(input.moves, 1);
        QVERIFY(boxes.records.isEmpty());
    }

    void settingsDialogCaptionLink()
    {
        Boxes boxes;
        // The main window creates the caption row at its first menu use.
        m_db->exec(QStringLiteral("DELETE FROM tb_VirtualFieldsName WHERE table_id = 102"));
        // The caption row is reset to its first name, so the link starts from 典藏归类 on every run.
        m_db->exec(QStringLiteral("INSERT INTO tb_VirtualFieldsName (table_id, old_name, new_name, modi_able, "
                                  "ordernum) VALUES (102, '典藏归类', '典藏归类', 1, 10)"));
        CaptionMain main(m_ms);
        QWidget opener;
        w_setini_dcgl_Dialog dlg(&main, &opener);

        // Closing the caption dialog without a save changes nothing.
        whenModal<w_setini_column_virtualName_Dialog>([](w_setini_column_virtualName_Dialog *cap) {
            // The title carries the current caption.
            QCOMPARE(cap->ui.label_title->text(), QStringLiteral("典藏归类更名设置"));
            cap->close();
        });
        QTest::mouseClick(dlg.ui.label_setCaption, Qt::LeftButton);
        // Closing without a save leaves modified false.
        QVERIFY(!dlg.modified);

        whenModal<w_setini_column_virtualName_Dialog>([](w_setini_column_virtualName_Dialog *cap) {
            QTableWidget *t = cap->ui.tableWidget_Action;
            // The new name is edited in a QLineEdit placed in row 0, column 1.
            auto *editor = qobject_cast<QLineEdit *>(t->indexWidget(t->model()->index(0, 1)));
            // Closing first ends the modal loop, so a failed check cannot leave the test stuck in
            // it.
            if (!editor)
                cap->close();
            QVERIFY(editor);
            // Selecting all makes the typed text replace the old name.
            editor->selectAll();
            typeText(editor, QStringLiteral("分类"));
            QTest::mouseClick(cap->ui.pushButton_ok, Qt::LeftButton);
        });
        QTest::mouseClick(dlg.ui.label_setCaption, Qt::LeftButton);
        // A saved caption sets modified, relabels the link, and makes CaptionMain reload the
        // caption from the database.
        QVERIFY(dlg.modified);
        QCOMPARE(dlg.ui.label_setCaption->text(), QStringLiteral("[分类]更名..."));
        QCOMPARE(main.T_BookCollectionDCGL, QStringLiteral("分类"));

        // The input dialog built afterwards carries the new caption.
        w_input_DCGL_Dialog input(1, QVariant(), &main, &opener);
        // The add title is built from the caption loaded into main.
        QCOMPARE(input.ui.label_title->text(), QStringLiteral("新增分类"));
        QVERIFY(boxes.records.isEmpty());
    }
};

QTEST_MAIN(TestDcgl)
#include "tst_dcgl.moc"
