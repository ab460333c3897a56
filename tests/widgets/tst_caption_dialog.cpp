// The caption dialog on a library database: listed rows, validator, save in
// one transaction (all rows or none), reload of the main window's captions.
#include "commonpack/connecttype.h"
#include "commonpack/guf_son_cls.h"
#include "faultyconnection.h"
#include "libraryschema.h"
#include "widgets/w_maincontext.h"
#include "widgets/w_setini_column_virtualName_Dialog.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QtTest>

namespace {

// Types text key by key, as a user does (Chinese characters included).
void typeText(QWidget *w, const QString &text)
{
    // Each character goes in as a key event of its own, carrying only its text, so the editor's
    // validator judges every insertion separately: a refused character is dropped and the ones
    // after it still arrive, which is how "a(" ends as "a" in validator().
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Stands in for the main window. It hands the dialog the test's own MSSQL object and counts each
// caption reload with the cursor it came with, so a test can tell whether a save reached the
// reload and on which connection.
class FakeMain : public QWidget, public w_MainContext {
public:
    explicit FakeMain(MSSQL *ms) : ms(ms) {}
    MSSQL *ms;
    // One after each successful save, zero after a refused one; FakeMain never resets it.
    int reloads = 0;
    DbCursor *reloadCursor = nullptr;
    MSSQL *context_main_ms() override { return ms; }
    void context_getAll_virtualFieldsName(DbCursor *cursor, MSSQL *db) override
    {
        ++reloads;
        reloadCursor = cursor;
        // The reload must use the main window's database object, not one the dialog built for
        // itself.
        QVERIFY(db == ms);
    }
    QString context_T_BookCollectionDCGL() const override { return QStringLiteral("典藏归类"); }
    bool context_runCollectionClassDialog(QWidget *) override { return false; }
    void context_showStatusMessage(const QString &, int) override {}
};

}  // namespace

class TestCaptionDialog : public QObject {
    Q_OBJECT
    std::unique_ptr<vktest::TestDb> m_db;
    // Filled through msgBox::setRecorder in init(), so message boxes are recorded instead of shown
    // and no test blocks on a modal box.
    QList<MsgBoxRecord> m_boxes;
    // Given as the opener. Passing nullptr instead, as listsOfferedRowsInOrder does at its end,
    // leaves the dialog with only its form and no rows.
    QWidget m_opener;

    // The editor is the index widget in column 1 of the row. qobject_cast gives null when the cell
    // holds no QLineEdit, so QVERIFY(editor(...)) checks that one was placed.
    QLineEdit *editor(w_setini_column_virtualName_Dialog &dlg, int row)
    {
        QTableWidget *t = dlg.ui.tableWidget_Action;
        return qobject_cast<QLineEdit *>(t->indexWidget(t->model()->index(row, 1)));
    }
    // Reads every caption of table 103 by ordernum, including the row the dialog does not list.
    // The expected lists thus show that a save left that row alone.
    QStringList captions()
    {
        QStringList out;
        for (const DbRow &r : m_db->query(QStringLiteral("SELECT new_name FROM tb_VirtualFieldsName "
                                                         "WHERE table_id = 103 ORDER BY ordernum")))
            out << r.value(0).toString();
        return out;
    }

private slots:
    void initTestCase()
    {
        VK_REQUIRE_TEST_DB();
        m_db = vktest::createLibraryDatabase(QStringLiteral("captiondlg"));
    }
    void cleanupTestCase() { m_db.reset(); }

    void init()
    {
        m_boxes.clear();
        msgBox::setRecorder([this](const MsgBoxRecord &r) { m_boxes << r; });
        // Each test starts from the same four rows. Three of them carry 1 in the fourth value and
        // are offered in ordernum order: 30, 40, 50 gives 读者姓名, 读者性别, 身份证号. The row with 0 and
        // ordernum 0 (读者编号) is never offered.
        m_db->exec(QStringLiteral("DELETE FROM tb_VirtualFieldsName WHERE table_id = 103"));
        m_db->exec(QStringLiteral("INSERT INTO tb_VirtualFieldsName VALUES "
                                  "(103, '读者编号', '读者编号', 0, 0), (103, '身份证号', '身份证号', 1, 50), "
                                  "(103, '读者姓名', '读者姓名', 1, 30), (103, '读者性别', '读者性别', 1, 40)"));
    }
    void cleanup() { msgBox::clearRecorder(); }

    void listsOfferedRowsInOrder()
    {
        MSSQL ms(m_db->settings());
        FakeMain main(&ms);
        w_setini_column_virtualName_Dialog dlg(103, &main, &m_opener, QStringLiteral("读者属性名称自定义"));
        QTableWidget *t = dlg.ui.tableWidget_Action;
        QCOMPARE(t->rowCount(), 3);
        QCOMPARE(t->item(0, 0)->text(), QStringLiteral("读者姓名"));
        QCOMPARE(t->item(1, 0)->text(), QStringLiteral("读者性别"));
        QCOMPARE(t->item(2, 0)->text(), QStringLiteral("身份证号"));
        // Column 2 carries the table id 103 for each row and is hidden from the user.
        QCOMPARE(t->item(2, 2)->text(), QStringLiteral("103"));
        QVERIFY(t->isColumnHidden(2));
        QCOMPARE(t->horizontalHeaderItem(0)->text(), QStringLiteral("原始属性名"));
        QCOMPARE(t->horizontalHeaderItem(1)->text(), QStringLiteral("设置属性名"));
        QVERIFY(!(t->item(0, 0)->flags() & Qt::ItemIsEditable));
        QVERIFY(!(t->item(0, 0)->flags() & Qt::ItemIsSelectable));
        QVERIFY(editor(dlg, 0));
        QCOMPARE(editor(dlg, 0)->text(), QStringLiteral("读者姓名"));
        QCOMPARE(editor(dlg, 0)->width(), 200);
        QCOMPARE(dlg.ui.label_title->text(), QStringLiteral("读者属性名称自定义"));
        QCOMPARE(dlg.windowTitle(), QStringLiteral("字段名称设置"));
        QVERIFY(dlg.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(dlg.size(), QSize(482, 562));
        QVERIFY(!dlg.modified);

        // Without a title argument the label falls back to its default text.
        w_setini_column_virtualName_Dialog noTitle(103, &main, &m_opener);
        QCOMPARE(noTitle.ui.label_title->text(), QStringLiteral("自定义字段属性设置"));
        // Without an opener only the form is built.
        w_setini_column_virtualName_Dialog bare(103, &main, nullptr);
        QCOMPARE(bare.ui.tableWidget_Action->rowCount(), 0);
    }

    void validator_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("result");
        QTest::newRow("bracket") << "a(" << "a";
        QTest::newRow("point") << "a." << "a";
        QTest::newRow("at") << "a@" << "a";
        QTest::newRow("quote") << "a'" << "a";
        QTest::newRow("percent") << "a%" << "a";
        // Only the ASCII bracket is refused; the full-width one, a blank, a backslash, '#', '-'
        // and '+' pass unchanged.
        QTest::newRow("full-width bracket") << "a（" << "a（";
        QTest::newRow("blank") << "a b" << "a b";
        QTest::newRow("backslash, hash, dash") << "a\\#-+" << "a\\#-+";
    }
    void validator()
    {
        QFETCH(QString, typed);
        QFETCH(QString, result);
        MSSQL ms(m_db->settings());
        FakeMain main(&ms);
        w_setini_column_virtualName_Dialog dlg(103, &main, &m_opener);
        QLineEdit *e = editor(dlg, 0);
        e->clear();
        typeText(e, typed);
        QCOMPARE(e->text(), result);
    }

    void saveRenames_data()
    {
        QTest::addColumn<bool>("longConnection");
        QTest::newRow("short connections") << false;
        QTest::newRow("long connection") << true;
    }
    void saveRenames()
    {
        QFETCH(bool, longConnection);
        // With a long connection, Conn() opens one connection held in ms.connect that the dialog
        // reuses. It is closed at the end of the test so it does not outlive the test database.
        MSSQL ms(m_db->settings(longConnection));
        if (longConnection)
            ms.Conn();
        FakeMain main(&ms);
        w_setini_column_virtualName_Dialog dlg(103, &main, &m_opener);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        editor(dlg, 0)->setFocus();
        editor(dlg, 0)->selectAll();
        typeText(editor(dlg, 0), QStringLiteral("学生姓名"));
        // An emptied editor stores nothing new, so row 1 (ordernum 40) still reads 读者性别 in the
        // expected list below.
        editor(dlg, 1)->clear();   // emptied: keeps the stored caption
        editor(dlg, 2)->setText(QStringLiteral("证件号 \\#"));
        dlg.ui.pushButton_ok->click();
        QVERIFY(m_boxes.isEmpty());
        QVERIFY(dlg.modified);
        QVERIFY(!dlg.isVisible());
        QCOMPARE(main.reloads, 1);
        QVERIFY(main.reloadCursor != nullptr);
        QCOMPARE(captions(), (QStringList{QStringLiteral("读者编号"), QStringLiteral("学生姓名"),
                                          QStringLiteral("读者性别"), QStringLiteral("证件号 \\#")}));
        if (ms.connect)
            ms.connect->close();
    }

    // Pressing OK with no edits still writes every offered row, sets modified and reloads once.
    // The stored captions come out as they went in.
    void saveWithoutChangesRewrites()
    {
        MSSQL ms(m_db->settings());
        FakeMain main(&ms);
        w_setini_column_virtualName_Dialog dlg(103, &main, &m_opener);
        dlg.ui.pushButton_ok->click();
        QVERIFY(dlg.modified);
        QCOMPARE(main.reloads, 1);
        QCOMPARE(captions(), (QStringList{QStringLiteral("读者编号"), QStringLiteral("读者姓名"),
                                          QStringLiteral("读者性别"), QStringLiteral("身份证号")}));
    }

    // Closing the save's cursor fails after the commit: the captions stand
    // and the dialog says nothing of it (the failure is only logged).
    void savedWhenClosingFails()
    {
        MSSQL ms(m_db->settings(true));
        // The real connection loads the rows. The faulty wrapper replaces it only after the dialog
        // is built, so only the save goes through it, and the real connection is closed at the
        // end.
        const std::shared_ptr<DbConnection> real = ms.Conn();
        FakeMain main(&ms);
        w_setini_column_virtualName_Dialog dlg(103, &main, &m_opener);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        auto faulty = std::make_shared<vktest::FaultyConnection>(real, vktest::FaultyConnection::Commit::Normal);
        faulty->cursorCloseFails = true;
        // Each cursor close in the save now fails while the commit goes through normally.
        ms.connect = faulty;
        editor(dlg, 0)->setText(QStringLiteral("学生姓名"));
        vktest::StdoutCapture log;
        dlg.ui.pushButton_ok->click();
        QVERIFY2(log.text().contains(QStringLiteral("数据库关闭连接失败")), qPrintable(log.text()));
        QVERIFY(m_boxes.isEmpty());
        QVERIFY(dlg.modified);
        QVERIFY(!dlg.isVisible());
        QCOMPARE(main.reloads, 1);
        QCOMPARE(captions(), (QStringList{QStringLiteral("读者编号"), QStringLiteral("学生姓名"),
                                          QStringLiteral("读者性别"), QStringLiteral("身份证号")}));
        real->close();
    }

    // A caption typed straight into the database travels as a value.
    void hostileStoredCaptionRoundTrips()
    {
        // Quotes, a statement separator and comment marks. It is stored through a %s parameter, so
        // the text lands as it stands.
        const QString hostile = QStringLiteral("a'); DELETE FROM tb_user; -- \\' or 1=1 #");
        m_db->exec(QStringLiteral("UPDATE tb_VirtualFieldsName SET new_name = %s "
                                  "WHERE table_id = 103 AND old_name = '读者性别'"),
                   {hostile});
        MSSQL ms(m_db->settings());
        FakeMain main(&ms);
        w_setini_column_virtualName_Dialog dlg(103, &main, &m_opener);
        // Row 1 of the table is 读者性别 (ordernum 40), and column 1 shows its stored caption.
        QCOMPARE(dlg.ui.tableWidget_Action->item(1, 1)->text(), hostile);
        dlg.ui.pushButton_ok->click();
        QVERIFY(dlg.modified);
        // In captions() order (0, 30, 40, 50), index 2 is the 读者性别 row. It keeps the hostile text
        // after the save rewrites it.
        QCOMPARE(captions().at(2), hostile);
        // tb_user still holds its one row, so the caption's DELETE text was never run.
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_user")), qint64(1));
    }

    // The third row is refused by the server (longer than the column holds):
    // nothing of the save is stored and the dialog stays open with the edits.
    void failingRowRollsBackAll()
    {
        MSSQL ms(m_db->settings());
        FakeMain main(&ms);
        w_setini_column_virtualName_Dialog dlg(103, &main, &m_opener);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        editor(dlg, 0)->setText(QStringLiteral("甲"));
        editor(dlg, 1)->setText(QStringLiteral("乙"));
        // The three rows are saved in the listed order. Rows 0 and 1 are written before this
        // 60-character caption is refused, so the unchanged captions below show those two writes
        // were rolled back with it.
        editor(dlg, 2)->setText(QString(60, QChar(u'长')));
        vktest::StdoutCapture log;
        dlg.ui.pushButton_ok->click();
        QVERIFY(log.text().contains(QStringLiteral("保存字段身份证号失败！")));
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes.at(0).title, QStringLiteral("警告"));
        QCOMPARE(m_boxes.at(0).text, QStringLiteral("参数保存失败，请检查设置内容是否有错！"));
        QCOMPARE(m_boxes.at(0).icon, QMessageBox::Warning);
        QVERIFY(!dlg.modified);
        QVERIFY(dlg.isVisible());
        QCOMPARE(main.reloads, 0);
        QCOMPARE(editor(dlg, 0)->text(), QStringLiteral("甲"));
        QCOMPARE(captions(), (QStringList{QStringLiteral("读者编号"), QStringLiteral("读者姓名"),
                                          QStringLiteral("读者性别"), QStringLiteral("身份证号")}));
        // Cancel hides the dialog and leaves modified false; the refused save changed nothing.
        dlg.ui.pushButton_cancel->click();
        QVERIFY(!dlg.isVisible());
        QVERIFY(!dlg.modified);
    }

    void failures()
    {
        MSSQL ms(m_db->settings());
        // With a wrong password the dialog cannot load. It shows no rows and one Information box.
        ms.pwd = QStringLiteral("wrong-password");
        FakeMain main(&ms);
        w_setini_column_virtualName_Dialog dlg(103, &main, &m_opener);
        QCOMPARE(dlg.ui.tableWidget_Action->rowCount(), 0);
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes.at(0).title, QStringLiteral("警告"));
        QCOMPARE(m_boxes.at(0).text, QStringLiteral("获取当前的自定义属性字段时出错！"));
        QCOMPARE(m_boxes.at(0).icon, QMessageBox::Information);
        // Saving without a connection: the connection message, then the save message.
        dlg.ui.pushButton_ok->click();
        // The failed load's box, then the connection box and the save box from the OK click: three
        // in all.
        QCOMPARE(m_boxes.size(), 3);
        QVERIFY(m_boxes.at(1).text.startsWith(QStringLiteral("数据库连接失败:")));
        QCOMPARE(m_boxes.at(2).text, QStringLiteral("参数保存失败，请检查设置内容是否有错！"));
        QVERIFY(!dlg.modified);
    }
};

QTEST_MAIN(TestCaptionDialog)
#include "tst_caption_dialog.moc"
