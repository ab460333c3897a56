// The record list page on a library database, offscreen: the page's columns,
// searches by field and operator, paging ticks, edit and add through the
// record dialog, and deleting ticked records (refused while copies exist).
#include "cataloguing/w_PageList_BookInfo.h"
#include "commonpack/connecttype.h"
#include "commonpack/guf_son_cls.h"
#include "libraryschema.h"
#include "shownwhole.h"
#include "testmaincontext.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QtTest>

// Each case builds its own page over one shared test database, reseeded in init, and reads results
// through the recorded boxes, questions and dialog runs below.
class TestBookList : public QObject {
    Q_OBJECT
    std::unique_ptr<vktest::TestDb> m_db;
    // Filled by the recorder set in init, so no message box is shown and each case can check the
    // last box's title and text.
    QList<MsgBoxRecord> m_boxes;
    QStringList m_questions;
    // Returned for every question the page asks; init resets it to Yes, and deleteTicked switches
    // it to No to check that nothing is deleted.
    QMessageBox::StandardButton m_answer = QMessageBox::Yes;
    // One entry per dialog run: type 2 with a record id is modify (editAndAdd) and type 1 with no
    // id is new.
    struct Opened {
        int type;
        std::optional<qint64> id;
    };
    QList<Opened> m_opened;
    // What the stub dialog runner returns; editAndAdd sets it true and then expects the page to
    // list a row inserted behind its back, five rows instead of four.
    bool m_dialogModified = false;

    // The grid is owned by the page's embedded pager widget, not by the page's own ui.
    QTableWidget *table(w_PageList_BookInfo &p) { return p.win_PageListBase->ui.tableWidget; }
    // Column 2 holds the title: column 0 is the tick box and column 1 is hidden.
    QStringList titles(w_PageList_BookInfo &p)
    {
        QStringList out;
        for (int r = 0; r < table(p)->rowCount(); ++r)
            out << table(p)->item(r, 2)->text();
        return out;
    }
    // Ticks only through the column 0 check box widget; the grid items themselves carry no check
    // state.
    void tick(w_PageList_BookInfo &p, int row)
    {
        qobject_cast<QCheckBox *>(table(p)->cellWidget(row, 0))->setChecked(true);
    }
    // Drives the search as a user would: field and operator are chosen by their shown text, and
    // Return in the keyword box runs it.
    void search(w_PageList_BookInfo &p, const QString &field, const QString &op, const QString &text)
    {
        p.ui.comboBox_whereStr->setCurrentIndex(p.ui.comboBox_whereStr->findText(field));
        p.ui.comboBox_compare->setCurrentIndex(p.ui.comboBox_compare->findText(op));
        p.ui.lineEdit_whereStr->setText(text);
        QTest::keyClick(p.ui.lineEdit_whereStr, Qt::Key_Return);
    }

private slots:
    // The user 'nodelete' gets role 2 with these right rows; deleteRefusedWithoutRight logs in as
    // that user and expects the delete to be refused.
    void initTestCase()
    {
        VK_REQUIRE_TEST_DB();
        m_db = vktest::createLibraryDatabase(QStringLiteral("booklist"));
        m_db->exec(QStringLiteral("INSERT INTO tb_userrole (roleid, rolename, admin) VALUES (2, '编目员', 0)"));
        m_db->exec(QStringLiteral("INSERT INTO tb_user (username, roleid) VALUES ('nodelete', 2)"));
        m_db->exec(QStringLiteral("INSERT INTO tb_roleactionright (roleid, rightid, allow) VALUES (2, 1010, 1)"));
        m_db->exec(QStringLiteral("INSERT INTO tb_roleactionrightsub (roleid, rightid, subrightid, allow) VALUES "
                                  "(2, 1010, 1030, 0)"));
        // No record dialog ever opens: each call is noted with its type and id, and the case
        // decides what the page is told about changes.
        w_PageList_BookInfo::setDialogRunner([this](int type, std::optional<qint64> id, QWidget *, QWidget *) {
            m_opened << Opened{type, id};
            return m_dialogModified;
        });
    }
    // The runner captures this, so it is cleared before the fixture goes away.
    void cleanupTestCase()
    {
        w_PageList_BookInfo::setDialogRunner(nullptr);
        m_db.reset();
    }
    // Every case starts from the same four records in insertion order, which the row indexes in
    // tick() and the expected title lists depend on.
    void init()
    {
        m_boxes.clear();
        m_questions.clear();
        m_opened.clear();
        m_answer = QMessageBox::Yes;
        m_dialogModified = false;
        msgBox::setRecorder([this](const MsgBoxRecord &r) { m_boxes << r; });
        setQuestionAnswerer([this](const MsgBoxRecord &r) {
            m_questions << r.text;
            return m_answer;
        });
        // tb_bookstore rows carry a bk_id from tb_info, so copies are emptied before the records.
        m_db->exec(QStringLiteral("DELETE FROM tb_bookstore"));
        m_db->exec(QStringLiteral("DELETE FROM tb_info"));
        // O'Brien holds a quote and 100%纯 holds a percent sign, for the "quote" and "equal" search
        // rows; exp1 is set on two records for the extension field search.
        m_db->exec(QStringLiteral(
            "INSERT INTO tb_info (bk_name, bk_isbn, bk_auth, bk_class, prs_nme, exp1, updatetimes) VALUES "
            "('红楼梦', '7-02-000220-X', '曹雪芹', 'I242.4', '人民文学出版社', '甲', 0), "
            "('三国演义', '7020008728', '罗贯中', 'I242.4', '人民文学出版社', NULL, 0), "
            "('C语言', '7302000001', '谭浩强', 'TP312', '清华大学出版社', '乙', 0), "
            "('100%纯', '7111000002', 'O''Brien', 'TP3', '机械工业出版社', NULL, 0)"));
    }
    void cleanup()
    {
        msgBox::clearRecorder();
        clearQuestionAnswerer();
    }

    // T_BookExp1 names the last search field, here 来源; without it the searches cases use 扩展属性1.
    void columnsAndSearchFields()
    {
        vktest::TestMainContext main(std::make_shared<MSSQL>(m_db->settings()));
        main.T_BookExp1 = QStringLiteral("来源");
        w_PageList_BookInfo page(&main);
        QTableWidget *t = table(page);
        QCOMPARE(t->columnCount(), 20);
        QCOMPARE(t->horizontalHeaderItem(0)->text(), QStringLiteral("选择"));
        QCOMPARE(t->horizontalHeaderItem(19)->text(), QStringLiteral("卷册号"));
        QVERIFY(t->isColumnHidden(1));
        QVERIFY(vktest::columnAsSet(t, 0, 40));
        QCOMPARE(t->columnWidth(2), 200);
        QCOMPARE(t->rowCount(), 4);
        QCOMPARE(titles(page).first(), QStringLiteral("红楼梦"));
        QCOMPARE(t->item(0, 3)->text(), QStringLiteral("7-02-000220-X"));
        QCOMPARE(t->item(0, 2)->textAlignment(), int(Qt::AlignCenter));
        QStringList fields;
        for (int i = 0; i < page.ui.comboBox_whereStr->count(); ++i)
            fields << page.ui.comboBox_whereStr->itemText(i);
        QCOMPARE(fields, (QStringList{QStringLiteral("正题名"), QStringLiteral("ISBN"), QStringLiteral("副题名"),
                                      QStringLiteral("丛编题名"), QStringLiteral("编著者"), QStringLiteral("分类号"),
                                      QStringLiteral("分类名"), QStringLiteral("出版社"), QStringLiteral("来源")}));
        QCOMPARE(page.ui.comboBox_compare->count(), 9);
        QCOMPARE(page.ui.comboBox_compare->itemText(0), QStringLiteral("包含"));
        // The date range fields stay hidden for a text field.
        QVERIFY(page.ui.dateEdit_start->isHidden());
        QCOMPARE(page.ui.lineEdit_whereStr->placeholderText(), QStringLiteral("请输入搜索关键字"));
    }

    // Found titles are listed in insertion order. For "wildcard", '_' matches any one character,
    // so '_楼' at the start finds 红楼梦. For "greater", class numbers compare as text: 'TP312' and
    // 'TP3' sort after 'I3', 'I242.4' does not.
    void searches_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("contains") << "正题名" << "包含" << "楼" << QStringList{"红楼梦"};
        QTest::newRow("left") << "ISBN" << "左包含" << "7-02" << QStringList{"红楼梦"};
        QTest::newRow("right") << "分类号" << "右包含" << "2.4" << QStringList{"红楼梦", "三国演义"};
        QTest::newRow("equal") << "编著者" << "等于" << "O'Brien" << QStringList{"100%纯"};
        QTest::newRow("not equal") << "出版社" << "不等于" << "人民文学出版社" << QStringList{"C语言", "100%纯"};
        QTest::newRow("wildcard") << "正题名" << "左包含" << "_楼" << QStringList{"红楼梦"};
        QTest::newRow("quote") << "编著者" << "包含" << "'B" << QStringList{"100%纯"};
        QTest::newRow("blank lists all") << "编著者" << "包含" << "  " << QStringList{"红楼梦", "三国演义", "C语言", "100%纯"};
        QTest::newRow("extension") << "扩展属性1" << "等于" << "乙" << QStringList{"C语言"};
        QTest::newRow("greater") << "分类号" << "大于" << "I3" << QStringList{"C语言", "100%纯"};
    }
    // No case, not even the quote row, may raise a message box.
    void searches()
    {
        QFETCH(QString, field);
        QFETCH(QString, op);
        QFETCH(QString, text);
        QFETCH(QStringList, found);
        vktest::TestMainContext main(std::make_shared<MSSQL>(m_db->settings()));
        w_PageList_BookInfo page(&main);
        search(page, field, op, text);
        QCOMPARE(titles(page), found);
        QVERIFY(m_boxes.isEmpty());
    }

    // Modify with no current row only notes 没有选择记录 and opens nothing; with row 1 current it opens
    // 三国演义's id.
    void editAndAdd()
    {
        vktest::TestMainContext main(std::make_shared<MSSQL>(m_db->settings()));
        w_PageList_BookInfo page(&main);
        page.ui.pushButton_modi->click();
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes.first().text, QStringLiteral("没有选择记录！"));
        QVERIFY(m_opened.isEmpty());
        table(page)->setCurrentCell(1, 2);
        page.ui.pushButton_modi->click();
        QCOMPARE(m_opened.size(), 1);
        QCOMPARE(m_opened.first().type, 2);
        QCOMPARE(*m_opened.first().id,
                 m_db->scalar(QStringLiteral("SELECT bk_id FROM tb_info WHERE bk_name = '三国演义'")));
        m_dialogModified = true;
        m_db->exec(QStringLiteral("INSERT INTO tb_info (bk_name, updatetimes) VALUES ('新书', 0)"));
        page.ui.pushButton_new->click();
        QCOMPARE(m_opened.last().type, 1);
        QVERIFY(!m_opened.last().id);
        QCOMPARE(table(page)->rowCount(), 5);
    }

    // Setup: C语言 has a cover in tb_photobook, and 红楼梦 has a copy in tb_bookstore, so 红楼梦 cannot be
    // deleted.
    void deleteTicked()
    {
        vktest::TestMainContext main(std::make_shared<MSSQL>(m_db->settings()));
        m_db->exec(QStringLiteral("INSERT INTO tb_photobook (pic_id, photo) SELECT bk_id, 'x' FROM tb_info "
                                  "WHERE bk_name = 'C语言'"));
        m_db->exec(QStringLiteral("INSERT INTO tb_bookstore (barid, bk_id, place, store, status, state) SELECT "
                                  "'B1', bk_id, 'I242.4/1', '00001', 1, 0 FROM tb_info WHERE bk_name = '红楼梦'"));
        w_PageList_BookInfo page(&main);

        // Nothing ticked: the question first, then the note.
        page.ui.pushButton_delete->click();
        QCOMPARE(m_questions, QStringList{QStringLiteral("是否真的删除当前所有被选中的记录？")});
        QCOMPARE(m_boxes.last().text, QStringLiteral("当前没有选中任何数据，请先选中数据再进行操作！"));

        // "否" deletes nothing.
        tick(page, 2);
        m_answer = QMessageBox::No;
        page.ui.pushButton_delete->click();
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_info")), 4);

        // One with copies, one deletable with its cover.
        m_answer = QMessageBox::Yes;
        // Rows 0 and 2 are now ticked: C语言 is deleted with its cover, and 红楼梦 fails because of its
        // copy, so the title is 警告.
        tick(page, 0);
        page.ui.pushButton_delete->click();
        QCOMPARE(m_boxes.last().title, QStringLiteral("警告"));
        QCOMPARE(m_boxes.last().text, QStringLiteral("选中的数据中共有1条被删除成功，1条删除失败！"));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_info")), 3);
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_photobook")), 0);
        QCOMPARE(table(page)->rowCount(), 3);   // recounted; ticks gone
        QVERIFY(!qobject_cast<QCheckBox *>(table(page)->cellWidget(0, 0))->isChecked());

        // Only 红楼梦 is ticked, so every delete fails and the message points to the copy.
        tick(page, 0);
        page.ui.pushButton_delete->click();
        QCOMPARE(m_boxes.last().text, QStringLiteral("当前所有被选中的记录均删除失败，注意查看原因（不能删除已经典藏的数据，"
                                                     "请先删除对应的典藏数据）！"));
        tick(page, 1);
        tick(page, 2);
        // Select-all then inverse leaves no row ticked, so afterwards only row 1 (三国演义) is ticked
        // and deleted, and the note is titled 提示.
        page.win_PageListBase->ui.pushButton_selectAll->click();
        page.win_PageListBase->ui.pushButton_inverse->click();
        tick(page, 1);
        page.ui.pushButton_delete->click();
        QCOMPARE(m_boxes.last().title, QStringLiteral("提示"));
        QCOMPARE(m_boxes.last().text, QStringLiteral("选中的数据删除成功，共有1条被删除成功！"));
    }

    // The right check comes before the confirmation question, so no question is recorded and no
    // record is removed.
    void deleteRefusedWithoutRight()
    {
        vktest::TestMainContext main(std::make_shared<MSSQL>(m_db->settings()), QStringLiteral("nodelete"));
        w_PageList_BookInfo page(&main);
        tick(page, 1);
        page.ui.pushButton_delete->click();
        QVERIFY(m_questions.isEmpty());
        QCOMPARE(m_boxes.last().text, QStringLiteral("当前用户没有删除编目信息的权限，请与管理员联系！"));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_info")), 4);
    }
};

QTEST_MAIN(TestBookList)
#include "tst_book_list.moc"
