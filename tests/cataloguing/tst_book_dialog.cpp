// The record dialog on a library database, offscreen: the new and the edit
// form, the save with its checks, rights and cover, the zero-row update, the
// upload decision against a recording sender, and the remembered look-up boxes.
#include "cataloguing/bookinfo_store.h"
#include "cataloguing/w_input_book_Dialog.h"
#include "commonpack/config.h"
#include "commonpack/connecttype.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/inputguard.h"
#include "faultyconnection.h"
#include "libraryschema.h"
#include "shownwhole.h"
#include "testmaincontext.h"
#include "typing.h"

#include <QBuffer>
#include <QImage>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// One call's arguments in the order upload() receives them: record text, service URL, user name,
// password.
struct Upload {
    QString record, url, user, password;
};

// Installed through setBookUploader for the whole run. It records each call and runs onUpload
// inside it, so a test can look at the database at the moment of sending.
class RecordingUploader : public BookUploader {
public:
    QList<Upload> calls;
    // Runs synchronously within upload(), for example to count tb_info rows at the time the record
    // is sent.
    std::function<void()> onUpload;
    void upload(const QString &r, const QString &u, const QString &n, const QString &p) override
    {
        calls << Upload{r, u, n, p};
        if (onUpload)
            onUpload();
    }
};

// Returns the field's widget as a QLineEdit. qobject_cast gives null for fields whose widget is a
// combo box; overLongPasteEndsAtTheColumn reaches those through combo->lineEdit().
QLineEdit *line(w_input_book_Dialog &d, BookField f)
{
    return qobject_cast<QLineEdit *>(d.fieldWidget(f));
}

// A single-colour PNG in memory. coverColour reads pixel (0,0) back, so the colour identifies
// which picture a record holds.
QByteArray pngOf(const QColor &c, const QSize &size = QSize(40, 60))
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(c);
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return bytes;
}

}  // namespace

// Each case builds its own dialog and main context; the shared database, HOME, uploader and cover
// chooser are set once in initTestCase.
class TestBookDialog : public QObject {
    Q_OBJECT
    std::unique_ptr<vktest::TestDb> m_db;
    // A temporary directory used as HOME, so the settings file and the cover files written here
    // stay out of the real home.
    std::unique_ptr<QTemporaryDir> m_home;
    QByteArray m_oldHome;
    // Every message box the dialog shows, filled by the recorder that init() installs.
    QList<MsgBoxRecord> m_boxes;
    std::shared_ptr<RecordingUploader> m_uploads;
    // Parent handed to the dialogs; with an opener the new form's OK button shows the insert text,
    // while the bare dialog in newForm shows the plain one.
    QWidget m_opener;
    // What the cover chooser returns. An empty string acts as a cancelled choice.
    QString m_chosenFile;
    // Texts of the questions asked; the answerer set in init() answers each with No.
    QStringList m_questions;

    // Each call makes a new main context with its own MSSQL connection to the test database, for
    // the given user ("admin" unless a rights test picks another).
    std::unique_ptr<vktest::TestMainContext> mainFor(const QString &user = QStringLiteral("admin"))
    {
        return std::make_unique<vktest::TestMainContext>(std::make_shared<MSSQL>(m_db->settings()), user);
    }
    // The table name is pasted into the SQL text and is only ever a literal from this file.
    qint64 count(const QString &table) { return m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table); }
    QStringList boxTexts()
    {
        QStringList out;
        for (const MsgBoxRecord &r : m_boxes)
            out << r.text;
        return out;
    }
    // Sets the three fields that the minimal saves here fill: ISBN, title (which the save
    // requires) and a class number.
    void fillMinimal(w_input_book_Dialog &d, const QString &isbn, const QString &title)
    {
        line(d, BookField::Isbn)->setText(isbn);
        line(d, BookField::Ztm)->setText(title);
        line(d, BookField::Flh)->setText(QStringLiteral("I247.5"));
    }
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_home->filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }
    // Returns an invalid colour unless exactly one cover row exists with extension "png" and
    // b_modi 1. A cover that no save has written (b_modi 0, as inserted in modifyReadsBack)
    // therefore reads as no cover.
    QColor coverColour(qint64 id)
    {
        const DbRows rows = m_db->query(QStringLiteral("SELECT photo, file_exd, b_modi FROM tb_photobook WHERE pic_id = %s"),
                                        {id});
        if (rows.size() != 1)
            return QColor();
        if (rows.first().at(1).toString() != QLatin1String("png") || rows.first().at(2).toLongLong() != 1)
            return QColor();
        QImage img;
        img.loadFromData(rows.first().at(0).toByteArray(), "PNG");
        return img.pixelColor(0, 0);
    }

private slots:
    // HOME is switched before anything reads the settings path. Role 2 has sub-right 1010 under
    // right 1010 refused, and role 3 has 1020 refused; rightsRefusedBeforeAnyWrite shows the first
    // blocks adding and the second blocks modifying.
    void initTestCase()
    {
        // Presumably skips the whole run when no test database is configured.
        VK_REQUIRE_TEST_DB();
        m_home = std::make_unique<QTemporaryDir>();
        m_oldHome = qgetenv("HOME");
        qputenv("HOME", m_home->path().toLocal8Bit());
        m_db = vktest::createLibraryDatabase(QStringLiteral("bookdialog"));
        m_db->exec(QStringLiteral("INSERT INTO tb_userrole (roleid, rolename, admin) VALUES (2, '编目员', 0), "
                                  "(3, '修改员', 0)"));
        m_db->exec(QStringLiteral("INSERT INTO tb_user (username, roleid) VALUES ('noadd', 2), ('nomodify', 3)"));
        m_db->exec(QStringLiteral("INSERT INTO tb_roleactionright (roleid, rightid, allow) VALUES (2, 1010, 1), "
                                  "(3, 1010, 1)"));
        m_db->exec(QStringLiteral("INSERT INTO tb_roleactionrightsub (roleid, rightid, subrightid, allow) VALUES "
                                  "(2, 1010, 1010, 0), (3, 1010, 1020, 0)"));
        // A shared uploader and a cover chooser that returns m_chosenFile instead of opening a
        // file dialog; both are removed again in cleanupTestCase.
        m_uploads = std::make_shared<RecordingUploader>();
        setBookUploader(m_uploads);
        w_input_book_Dialog::setCoverFileChooser([this](QWidget *) { return m_chosenFile; });
        // A build that names both services (nothing answers there): the
        // settings file each case starts from ticks both remote look-ups.
        qputenv("VK_WEBSERVICE_URL", "http://127.0.0.1:1/bookwebservice/bookwebservice.asmx");
        qputenv("VK_OPAC_URL", "http://127.0.0.1:1/F/");
    }
    // Undoes initTestCase: hooks removed, variables unset, the database object released, HOME
    // restored.
    void cleanupTestCase()
    {
        setBookUploader(nullptr);
        w_input_book_Dialog::setCoverFileChooser(nullptr);
        qunsetenv("VK_WEBSERVICE_URL");
        qunsetenv("VK_OPAC_URL");
        m_db.reset();
        qputenv("HOME", m_oldHome);
    }
    // Each case starts with no box records, no uploads, no chosen cover, an empty tb_info and no
    // settings file. The dialog then starts from its defaults, with both remote look-ups ticked
    // through the URLs set in initTestCase.
    void init()
    {
        m_boxes.clear();
        m_uploads->calls.clear();
        m_uploads->onUpload = nullptr;
        m_chosenFile.clear();
        msgBox::setRecorder([this](const MsgBoxRecord &r) { m_boxes << r; });
        m_questions.clear();
        setQuestionAnswerer([this](const MsgBoxRecord &r) {
            m_questions << r.text;
            return QMessageBox::No;
        });
        m_db->exec(QStringLiteral("DELETE FROM tb_info"));
        QFile::remove(config_path());
    }
    void cleanup()
    {
        msgBox::clearRecorder();
        clearQuestionAnswerer();
    }

    // Mode 1 with no record id opens the new form. The checks cover the default choices, the
    // texts, the fixed size, the frameless window and the ticked look-up boxes.
    void newForm()
    {
        auto main = mainFor();
        main->T_BookExp2 = QStringLiteral("馆藏来源");
        w_input_book_Dialog d(1, std::nullopt, main.get(), &m_opener);
        QCOMPARE(d.ui.comboBox_kb->currentText(), QStringLiteral("64开"));
        QCOMPARE(d.ui.comboBox_yz->currentText(), QStringLiteral("中文版"));
        QCOMPARE(d.ui.comboBox_wxlb->currentText(), QStringLiteral("普通图书"));
        QCOMPARE(d.ui.comboBox_zdbm->currentText(), QStringLiteral("平装"));
        // The document-type list holds 11 entries in a new form.
        QCOMPARE(d.ui.comboBox_wxlb->count(), 11);
        QCOMPARE(d.ui.label_title->text(), QStringLiteral("新增书籍信息"));
        QCOMPARE(d.ui.pushButton_ok->text(), QStringLiteral("新增确认"));
        QCOMPARE(d.windowTitle(), QStringLiteral("书籍编目"));
        QCOMPARE(d.size(), QSize(939, 604));
        QVERIFY(d.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(d.ui.pushButton_Read_idk->isHidden());
        QVERIFY(d.ui.checkBox_local->isChecked() && d.ui.checkBox_remote->isChecked()
                && d.ui.checkBox_internet->isChecked());
        QCOMPARE(d.ui.label_msg->text(), QStringLiteral("当前模式为：先获取本地数据，若本地没有或不选择，则远程获取！"));
        QCOMPARE(d.ui.label_t_exp1->text(), QStringLiteral("扩展属性1:"));
        QCOMPARE(d.ui.label_t_exp2->text(), QStringLiteral("馆藏来源:"));
        QCOMPARE(d.ui.plainTextEdit_zy->placeholderText(), QStringLiteral("Shift+Enter换行"));
        QVERIFY(!d.ui.checkBox_suit->isChecked());

        // Typing upper-cases the ISBN and the class number; the class name follows.
        QTest::keyClicks(d.ui.lineEdit_isbn, QStringLiteral("7-02-000220-x"));
        // The typed lower-case check character x is shown upper-case, and the message line
        // switches to the Enter prompt once an ISBN is present.
        QCOMPARE(d.ui.lineEdit_isbn->text(), QStringLiteral("7-02-000220-X"));
        QCOMPARE(d.ui.label_msg->text(), QStringLiteral("按“回车键(Enter)”获取远程数据！"));
        QTest::keyClicks(d.ui.lineEdit_flh, QStringLiteral("i247.57"));
        QCOMPARE(d.ui.lineEdit_flh->text(), QStringLiteral("I247.57"));
        // The class name is filled from the class number I247.57 as it is typed.
        QCOMPARE(d.ui.lineEdit_flm->text(), QStringLiteral("新体长篇、中篇小说"));
        // Each box change rewrites the mode text: local unticked gives remote only, and all three
        // unticked gives manual entry. Clearing the ISBN empties the line.
        d.ui.checkBox_local->setChecked(false);
        QCOMPARE(d.ui.label_msg->text(), QStringLiteral("当前模式为：远程获取对应的数据！"));
        d.ui.checkBox_remote->setChecked(false);
        d.ui.checkBox_internet->setChecked(false);
        QCOMPARE(d.ui.label_msg->text(), QStringLiteral("当前模式为：直接手工录入图书资料！"));
        d.ui.lineEdit_isbn->clear();
        QCOMPARE(d.ui.label_msg->text(), QString());

        // An ISBN handed over by the opener stands as given.
        w_input_book_Dialog handed(1, std::nullopt, main.get(), &m_opener, true, QStringLiteral("7-02-000220-x"));
        // Passing true and an ISBN to the constructor keeps the ISBN as given, lower-case x
        // included, and sets closeAfterInsertNewBook.
        QCOMPARE(handed.ui.lineEdit_isbn->text(), QStringLiteral("7-02-000220-x"));
        QVERIFY(handed.closeAfterInsertNewBook);
        // Without an opener only the form.
        w_input_book_Dialog bare;
        QCOMPARE(bare.ui.pushButton_ok->text(), QStringLiteral("确认"));
    }

    // The message line shows its whole text, also when the notice of a
    // dropped scan or of keys typed during the work follows the longest words
    // the line shows: it wraps within the dialog rather than cut them off.
    void messageLineShowsItsWholeText_data()
    {
        // Each row pairs a text already on the message line with the kind of notice that follows
        // it; messageLineFault returns a description of what is cut, or an empty string.
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("dropped");   // 0: a scan, 1: a scan at an open box, 2: keys typed by hand
        const QString mode = QStringLiteral("当前模式为：先获取本地数据，若本地没有或不选择，则远程获取！");
        const QString found = QStringLiteral("成功获取数据(此数据为本地获取，若无误则无需重复录入)！");
        QTest::newRow("scan after the mode") << mode << 0;
        QTest::newRow("scan at a box after the mode") << mode << 1;
        QTest::newRow("scan at the login question")
            << QStringLiteral("连接服务器并验证用户信息成功！") << 1;
        QTest::newRow("keys after the mode") << mode << 2;
        QTest::newRow("scan at a box after a record found") << found << 1;
    }
    void messageLineShowsItsWholeText()
    {
        QFETCH(QString, shown);
        QFETCH(int, dropped);
        auto main = mainFor();
        // Shown and exposed first, since the line's wrapping and visible size only exist once the
        // window is laid out.
        w_input_book_Dialog d(1, std::nullopt, main.get(), &m_opener);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        const QString fault = vktest::messageLineFault(&d, d.ui.label_msg, shown, dropped);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    void insertReadsBack()
    {
        auto main = mainFor();
        w_input_book_Dialog d(1, std::nullopt, main.get(), &m_opener);
        // One string per BookField in field order, so the list's length must equal
        // kBookFieldCount. It contains a full-width bar between two ISBNs, an ideographic space,
        // blanks around the class number, a lower-case class number and a summary ending in a
        // newline.
        const QStringList typed = {
            QStringLiteral("7-02-000220-X｜978-7-5063-2344-4"), QStringLiteral("\u3000C语言程序设计 "),
            QStringLiteral("副题"), QStringLiteral("丛编"), QStringLiteral("张三"), QStringLiteral(" i247.5 "),
            QStringLiteral("占位"), QStringLiteral("出版社甲"), QStringLiteral("北京"), QStringLiteral("2020.5"),
            QStringLiteral("320页"), QStringLiteral("26cm"), QStringLiteral("CNY35.00"), QStringLiteral("英文版"),
            QStringLiteral("古籍"), QStringLiteral("精装"), QStringLiteral("第2版"), QStringLiteral("上"),
            QStringLiteral("光盘1片"), QStringLiteral("程序设计"), QStringLiteral("附注"),
            QStringLiteral("第一行\n第二行\n"), QStringLiteral("e1"), QStringLiteral("e2"), QStringLiteral("e3")};
        BookRecord r;
        for (int i = 0; i < kBookFieldCount; ++i)
            r.text[size_t(i)] = typed.at(i);
        // setFormRecord fills every widget from r, including the combo boxes.
        d.setFormRecord(r);
        d.ui.checkBox_suit->setChecked(true);
        // uf_OKClicked returns true only when the record is stored.
        QVERIFY(d.uf_OKClicked());
        QCOMPARE(boxTexts(), QStringList{QStringLiteral("书籍信息添加成功！")});
        QCOMPARE(m_boxes.first().title, QStringLiteral("提示"));

        // Column order follows BookRecord::columns() for the 25 fields, then lb_suit, the EAN, the
        // initials, the user, updatetimes and whether ipt_tme was set.
        const DbRows rows = m_db->query(QStringLiteral(
            "SELECT bk_isbn, bk_name, bk_subname, bk_seri, bk_auth, bk_class, bk_kind, prs_nme, pub_plc, pub_tme, "
            "page_ct, bk_size, bk_pric, bk_lang, bk_type, bk_print, bk_edit, bk_vol, bk_share, bk_keyname, bk_fz, "
            "bk_oth, exp1, exp2, exp3, lb_suit, bk_ean13, bk_py, user_id, updatetimes, ipt_tme IS NOT NULL "
            "FROM tb_info"));
        QCOMPARE(rows.size(), 1);
        // Expected after the save: the full-width bar becomes a comma; the ideographic space and
        // the summary's trailing newline are trimmed; the class is upper-cased. Field 7 holds the
        // class name worked out from I247.5, not the typed placeholder. The EAN takes 978, the
        // first nine ISBN-10 digits and a new check digit (978702000220 gives check 7). The
        // initials come from the title, with the Latin C kept. updatetimes starts at 0.
        const QStringList expected = {
            QStringLiteral("7-02-000220-X,978-7-5063-2344-4"), QStringLiteral("C语言程序设计"),
            QStringLiteral("副题"), QStringLiteral("丛编"), QStringLiteral("张三"), QStringLiteral("I247.5"),
            QStringLiteral("新体长篇、中篇小说"), QStringLiteral("出版社甲"), QStringLiteral("北京"),
            QStringLiteral("2020.5"), QStringLiteral("320页"), QStringLiteral("26cm"), QStringLiteral("CNY35.00"),
            QStringLiteral("英文版"), QStringLiteral("古籍"), QStringLiteral("精装"), QStringLiteral("第2版"),
            QStringLiteral("上"), QStringLiteral("光盘1片"), QStringLiteral("程序设计"), QStringLiteral("附注"),
            QStringLiteral("第一行\n第二行"), QStringLiteral("e1"), QStringLiteral("e2"), QStringLiteral("e3"),
            QStringLiteral("1"), QStringLiteral("9787020002207,9787506323444"), QStringLiteral("Cyycxsj"),
            QStringLiteral("admin"), QStringLiteral("0"), QStringLiteral("1")};
        // Compared trimmed because fixed-width columns may come back padded.
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(rows.first().at(i).toString().trimmed(), expected.at(i));
        // No cover was chosen, so no cover row is written.
        QCOMPARE(count(QStringLiteral("tb_photobook")), 0);

        // The form is empty for the next record; the set flag stays.
        QVERIFY(d.modified);
        // After an insert the form is cleared for the next record. The size box falls to 32开 here,
        // although the fresh form in newForm showed 64开.
        QCOMPARE(d.ui.lineEdit_isbn->text(), QString());
        QCOMPARE(d.ui.lineEdit_ztm->text(), QString());
        QCOMPARE(d.ui.lineEdit_exp3->text(), QString());
        QCOMPARE(d.ui.plainTextEdit_zy->toPlainText(), QString());
        QCOMPARE(d.ui.comboBox_kb->currentText(), QStringLiteral("32开"));
        QCOMPARE(d.ui.comboBox_yz->currentText(), QStringLiteral("中文版"));
        QCOMPARE(d.ui.comboBox_zdbm->currentText(), QStringLiteral("平装"));
        QVERIFY(d.ui.checkBox_suit->isChecked());

        // The same ISBN again makes a second record.
        fillMinimal(d, QStringLiteral("7020002207"), QStringLiteral("书"));
        // Only the ISBN, title, class and series are set; the same ISBN as before is accepted and
        // makes a second row.
        d.ui.lineEdit_cbtm->setText(QStringLiteral("丛编"));
        QVERIFY(d.uf_OKClicked());
        QCOMPARE(count(QStringLiteral("tb_info")), 2);
    }

    // Shown and activated first so that the focus check means something.
    void requiredFieldStops()
    {
        auto main = mainFor();
        w_input_book_Dialog d(1, std::nullopt, main.get(), &m_opener);
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        line(d, BookField::Isbn)->setText(QStringLiteral(" 7020002207 "));
        // A title made only of an ideographic space counts as empty.
        line(d, BookField::Ztm)->setText(QStringLiteral("\u3000"));
        QVERIFY(!d.uf_OKClicked());
        QCOMPARE(boxTexts(), QStringList{QStringLiteral("正题名不能为空！")});
        QCOMPARE(m_boxes.first().title, QStringLiteral("警告"));
        QCOMPARE(QApplication::focusWidget(), d.ui.lineEdit_ztm);
        // The fields are trimmed before the check stops the save, so the trimmed ISBN stays in the
        // form although nothing was stored.
        QCOMPARE(d.ui.lineEdit_isbn->text(), QStringLiteral("7020002207"));   // left trimmed
        QCOMPARE(count(QStringLiteral("tb_info")), 0);
        QVERIFY(!d.modified);
    }

    // Both records get the same ISBN and title, so each cover can only be tied to its record by
    // id. The red and blue pictures must end up on the first and second records respectively.
    void coversKeepTheirOwnRecord()
    {
        auto main = mainFor();
        w_input_book_Dialog d(1, std::nullopt, main.get(), &m_opener);
        const QList<QColor> colours = {Qt::red, Qt::blue};
        for (const QColor &c : colours) {
            m_chosenFile = writeFile(QStringLiteral("cover.png"), pngOf(c, QSize(300, 500)));
            d.uf_openReaderPhotoFile();
            QVERIFY(d.bookPixmapModified);
            // The picture is kept at 300×500 for storing, while the preview label is scaled down
            // to at most 122 pixels wide.
            QCOMPARE(d.bookPixmap->size(), QSize(300, 500));   // kept at its own size
            QVERIFY(d.ui.label_ReaderPhoto->pixmap().width() <= 122);
            fillMinimal(d, QStringLiteral("7020002207"), QStringLiteral("同名书"));
            QVERIFY(d.uf_OKClicked());
            // The cover is reset after each insert, so the next record does not inherit the
            // previous picture.
            QVERIFY(!d.bookPixmap);   // the clearing after the insert
        }
        const DbRows ids = m_db->query(QStringLiteral("SELECT bk_id FROM tb_info ORDER BY bk_id"));
        QCOMPARE(ids.size(), 2);
        QCOMPARE(coverColour(ids.at(0).at(0).toLongLong()), QColor(Qt::red));
        QCOMPARE(coverColour(ids.at(1).at(0).toLongLong()), QColor(Qt::blue));

        // A cleared cover stores nothing for a new record.
        d.Clear_BookPhoto();
        // After Clear_BookPhoto the insert writes no cover row, so the count stays at the two from
        // the loop.
        fillMinimal(d, QStringLiteral("7020002207"), QStringLiteral("无封面"));
        QVERIFY(d.uf_OKClicked());
        QCOMPARE(count(QStringLiteral("tb_photobook")), 2);

        // Deleting a record takes its cover with it.
        MSSQL ms(m_db->settings());
        // BookInfoStore::remove deletes the record and its cover together; the other record's
        // cover remains.
        QVERIFY(BookInfoStore(&ms).remove(ids.at(0).at(0).toLongLong()));
        QCOMPARE(count(QStringLiteral("tb_photobook")), 1);
    }

    void coverFailureKeepsTheRecord()
    {
        // The cover is written after the record, on its own: a cover the
        // database refuses shows its own message and costs nothing else.
        m_db->exec(QStringLiteral("RENAME TABLE tb_photobook TO tb_photobook_away"));
        // Renames the table back when the case ends, also when a QVERIFY returns early.
        const vktest::ExecOnExit restore(*m_db, QStringLiteral("RENAME TABLE tb_photobook_away TO tb_photobook"));
        auto main = mainFor();
        w_input_book_Dialog d(1, std::nullopt, main.get(), &m_opener);
        m_chosenFile = writeFile(QStringLiteral("cover.png"), pngOf(Qt::red));
        d.uf_openReaderPhotoFile();
        fillMinimal(d, QStringLiteral("7020002207"), QStringLiteral("封面失败"));
        QVERIFY(d.uf_OKClicked());
        // The cover error comes first, then the record's success box. The record is saved and
        // counted as modified even though its cover was refused.
        QCOMPARE(boxTexts(), (QStringList{QStringLiteral("检测书籍封面是否重复时出错，书籍照片修改失败！"),
                                          QStringLiteral("书籍信息添加成功！")}));
        QCOMPARE(count(QStringLiteral("tb_info")), 1);
        QVERIFY(d.modified);
    }

    void coverFileChecks()
    {
        auto main = mainFor();
        w_input_book_Dialog d(1, std::nullopt, main.get(), &m_opener);
        QByteArray png = pngOf(Qt::green);
        // Zero bytes after the PNG data pad the file to exactly 2 MiB (2097152 bytes); it still
        // loads, so the limit includes that size.
        const QByteArray exact = png + QByteArray(2 * 1024 * 1024 - png.size(), '\0');
        m_chosenFile = writeFile(QStringLiteral("exact.png"), exact);
        d.uf_openReaderPhotoFile();
        QVERIFY(d.bookPixmap.has_value());
        QVERIFY(m_boxes.isEmpty());

        // Cleared by hand so the end of the case can show that the failed and cancelled choices
        // leave no picture and no modified flag.
        d.bookPixmap.reset();
        d.bookPixmapModified = false;
        // One byte more, 2097153 bytes, is refused by size before any decoding; the text-only file
        // is refused when decoding fails. The cancelled choice shows no box at all.
        m_chosenFile = writeFile(QStringLiteral("big.png"), exact + QByteArray(1, '\0'));
        d.uf_openReaderPhotoFile();
        m_chosenFile = writeFile(QStringLiteral("notes.png"), QByteArray("not a picture"));
        d.uf_openReaderPhotoFile();
        m_chosenFile.clear();   // cancelled
        d.uf_openReaderPhotoFile();
        QCOMPARE(boxTexts(), (QStringList{QStringLiteral("文件big.png大小超过2MB，请选择其他小于2MB的图片文件！"),
                                          QStringLiteral("加载文件notes.png失败，请确保加载了正确的图片文件！")}));
        QCOMPARE(m_boxes.first().title, QStringLiteral("错误"));
        QVERIFY(!d.bookPixmap && !d.bookPixmapModified);
    }

    void modifyReadsBack()
    {
        auto main = mainFor();
        // The size, language, type and binding values are not among the usual list entries, and
        // the stored class name differs from the one the class number gives. The edit form must
        // show the stored values.
        m_db->exec(QStringLiteral("INSERT INTO tb_info (bk_isbn, bk_name, bk_class, bk_kind, bk_size, bk_lang, "
                                  "bk_type, bk_print, lb_suit, updatetimes, bk_oth) VALUES ('7020002207', '旧名', "
                                  "'I247.5', '自己的分类名', '大16开', '世界语', '其他', '线装', 1, 7, NULL)"));
        const qint64 id = m_db->scalar(QStringLiteral("SELECT MAX(bk_id) FROM tb_info"));
        // b_modi 0 marks this cover as never written by a save, so coverColour would report it as
        // missing. The later check reads b_modi directly.
        m_db->exec(QStringLiteral("INSERT INTO tb_photobook (pic_id, photo, file_exd, b_modi) VALUES (%s, %s, 'png', 0)"),
                   {id, pngOf(Qt::red)});

        // Mode 2 with an id loads that record. The message line is hidden and the local look-up
        // box disabled in this mode.
        w_input_book_Dialog d(2, id, main.get(), &m_opener);
        QCOMPARE(d.ui.label_title->text(), QStringLiteral("修改书籍信息"));
        QCOMPARE(d.ui.pushButton_ok->text(), QStringLiteral("保存信息"));
        QVERIFY(d.ui.label_msg->isHidden());
        QVERIFY(!d.ui.checkBox_local->isEnabled());
        QCOMPARE(d.ui.lineEdit_ztm->text(), QStringLiteral("旧名"));
        QCOMPARE(d.ui.lineEdit_flm->text(), QStringLiteral("自己的分类名"));   // stored name wins
        QCOMPARE(d.ui.comboBox_kb->currentText(), QStringLiteral("大16开"));
        // The size list has 5 entries here, with the stored value 大16开 current.
        QCOMPARE(d.ui.comboBox_kb->count(), 5);
        QCOMPARE(d.ui.comboBox_zdbm->currentText(), QStringLiteral("线装"));
        QVERIFY(d.ui.checkBox_suit->isChecked());
        QVERIFY(!d.ui.label_ReaderPhoto->pixmap().isNull());
        QVERIFY(!d.bookPixmapModified);

        d.ui.lineEdit_ztm->setText(QStringLiteral("新名"));
        d.ui.lineEdit_cbtm->setText(QStringLiteral("丛编"));
        // Index 1 of the language list is 英文版, as the read-back below shows.
        d.ui.comboBox_yz->setCurrentIndex(1);
        QVERIFY(d.uf_OKClicked());
        QCOMPARE(boxTexts(), QStringList{QStringLiteral("书籍信息修改成功！")});
        QVERIFY(d.modified);
        const DbRows row = m_db->query(
            QStringLiteral("SELECT bk_name, bk_lang, bk_py, updatetimes, bk_seri FROM tb_info WHERE bk_id = %s"), {id});
        QCOMPARE(row.first().at(0).toString(), QStringLiteral("新名"));
        QCOMPARE(row.first().at(1).toString(), QStringLiteral("英文版"));
        // The initials follow the new title: 新名 gives "xm".
        QCOMPARE(row.first().at(2).toString().trimmed(), QStringLiteral("xm"));
        QCOMPARE(row.first().at(3).toLongLong(), 7);   // an update leaves it
        // The cover was not touched (b_modi still 0).
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT b_modi FROM tb_photobook WHERE pic_id = %s"), {id}), 0);

        // A new picture replaces the stored one; a cleared cover deletes it.
        w_input_book_Dialog d2(2, id, main.get(), &m_opener);
        // A new picture in the edit form overwrites the stored one and marks it b_modi 1, so
        // coverColour now reports blue. Clearing it in a third form removes the row.
        m_chosenFile = writeFile(QStringLiteral("blue.png"), pngOf(Qt::blue));
        d2.uf_openReaderPhotoFile();
        QVERIFY(d2.uf_OKClicked());
        QCOMPARE(coverColour(id), QColor(Qt::blue));
        w_input_book_Dialog d3(2, id, main.get(), &m_opener);
        d3.Clear_BookPhoto();
        QVERIFY(d3.uf_OKClicked());
        QCOMPARE(count(QStringLiteral("tb_photobook")), 0);
    }

    // A record stored by other means (NULL fields, a NULL class number, blanks
    // around a value, a NULL set flag, ISBNs joined by "｜", an EAN value and
    // initials of its own) opened for editing: what the clerk leaves untouched
    // is written back exactly as stored, with the columns worked out from it;
    // only the field he edits changes, and what is worked out from that field.
    // The save's own stamps (ipt_tme, user_id) aside, nothing else moves.
    void editKeepsWhatWasNotChanged_data()
    {
        // BookField values index both the widget to edit and the expected list.
        QTest::addColumn<int>("edited");          // a BookField, -1: none
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QVariantList>("after");  // the 25 fields and lb_suit as stored afterwards
        QTest::addColumn<QString>("ean13");       // bk_ean13 afterwards
        QTest::addColumn<QString>("pinyin");      // bk_py afterwards
        // The 25 fields in BookRecord::columns() order plus lb_suit. QVariant() stands for NULL,
        // kept apart from the empty string stored for exp2.
        const QVariantList stored = {QStringLiteral("7020002207｜7506323444"), QStringLiteral(" 红楼梦 "), QVariant(),
                                     QVariant(), QStringLiteral("曹雪芹\u3000"), QVariant(), QVariant(), QVariant(),
                                     QVariant(), QVariant(), QVariant(), QVariant(), QStringLiteral(" 35元"),
                                     QVariant(), QVariant(), QVariant(), QStringLiteral("第2版\t"), QVariant(), QVariant(),
                                     QVariant(), QVariant(), QVariant(), QVariant(), QStringLiteral(""), QVariant(),
                                     QVariant()};
        const QString ean = QStringLiteral("EAN 旧值");
        const QString py = QStringLiteral("old");
        QTest::newRow("unchanged") << -1 << QString() << stored << ean << py;
        QVariantList subtitle = stored;
        subtitle[int(BookField::Ftm)] = QStringLiteral("脂评本");
        // Typed with blanks, stored trimmed. Neither the EAN nor the initials depend on the
        // subtitle, so both keep their odd stored values.
        QTest::newRow("subtitle typed") << int(BookField::Ftm) << QStringLiteral(" 脂评本 ") << subtitle << ean << py;
        QVariantList title = stored;
        title[int(BookField::Ztm)] = QStringLiteral("石头记");
        // Retyping the title recomputes only the initials: 石头记 gives "stj".
        QTest::newRow("title retyped") << int(BookField::Ztm) << QStringLiteral("石头记\u3000") << title << ean
                                       << QStringLiteral("stj");
        QVariantList isbn = stored;
        isbn[int(BookField::Isbn)] = QStringLiteral("7020002207,7506323444");
        // A retyped ISBN with an ASCII bar is stored comma-joined, and the EAN is rebuilt from
        // both parts (7506323444 gives 9787506323444, check digit 4).
        QTest::newRow("ISBN retyped") << int(BookField::Isbn) << QStringLiteral("7020002207|7506323444 ") << isbn
                                      << QStringLiteral("9787020002207,9787506323444") << py;
        QVariantList cleared = stored;
        cleared[int(BookField::Jg)] = QStringLiteral("");
        // A cleared price is written as an empty string, not NULL.
        QTest::newRow("price cleared") << int(BookField::Jg) << QString() << cleared << ean << py;
    }
    void editKeepsWhatWasNotChanged()
    {
        QFETCH(int, edited);
        QFETCH(QString, typed);
        QFETCH(QVariantList, after);
        QFETCH(QString, ean13);
        QFETCH(QString, pinyin);
        // The 25 field columns, lb_suit, the EAN and the initials; row therefore has two more
        // entries than after.
        const QString columns = BookRecord::columns().join(QStringLiteral(", ")) + QStringLiteral(", lb_suit, bk_ean13, bk_py");
        // Columns the form never shows, including updatetimes; they must read the same before and
        // after the save.
        const QString others = QStringLiteral("SELECT bk_id, bk_state, bk_905, bk_pc, updatetimes, bk_sysid, getdatatimes "
                                              "FROM tb_info");
        // (The edition holds a tab, which the field does not show.)
        m_db->exec(QStringLiteral("INSERT INTO tb_info (bk_isbn, bk_ean13, bk_py, bk_name, bk_auth, bk_class, bk_pric, "
                                  "bk_edit, exp2, lb_suit, updatetimes, bk_state, bk_905, getdatatimes) VALUES "
                                  "('7020002207｜7506323444', 'EAN 旧值', 'old', ' 红楼梦 ', '曹雪芹\u3000', NULL, "
                                  "' 35元', '第2版\t', '', NULL, 3, 4, '905', 5)"));
        // The EAN and initials inserted above are not derivable from the fields, so any
        // recomputation on save would show in these rows.
        const qint64 id = m_db->scalar(QStringLiteral("SELECT MAX(bk_id) FROM tb_info"));
        const DbRows othersBefore = m_db->query(others);
        auto main = mainFor();
        w_input_book_Dialog d(2, id, main.get(), &m_opener);
        // Every edited row names a field whose widget is a line edit.
        if (edited >= 0)
            line(d, BookField(edited))->setText(typed);
        QVERIFY(d.uf_OKClicked());
        QCOMPARE(boxTexts(), QStringList{QStringLiteral("书籍信息修改成功！")});
        const DbRow row = m_db->query(QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM tb_info")).first();
        QCOMPARE(row.size(), after.size() + 2);
        for (int i = 0; i < after.size(); ++i) {
            // Nullness and text are both compared, so NULL written as "" (or the reverse) fails.
            QCOMPARE(row.at(i).isNull(), after.at(i).isNull());
            QCOMPARE(row.at(i).toString(), after.at(i).toString());
        }
        QCOMPARE(row.at(after.size()).toString(), ean13);
        // Only trailing blanks are chopped, so blanks the column stores inside the value still
        // count.
        QString py = row.last().toString();   // a fixed-width column: padded at its end on some servers
        while (py.endsWith(u' '))
            py.chop(1);
        QCOMPARE(py, pinyin);
        // The whole row set of the untouched columns must be equal, values and order.
        QCOMPARE(m_db->query(others), othersBefore);
    }

    // A set flag that another client stored as 2 shows ticked and stays 2
    // through an unchanged save; unticked by the clerk it is written as 0.
    void setFlagOfAnotherClientKept()
    {
        auto main = mainFor();
        m_db->exec(QStringLiteral("INSERT INTO tb_info (bk_isbn, bk_name, bk_class, bk_seri, lb_suit, updatetimes) VALUES "
                                  "('7020002207', '红楼梦', 'I247.5', '丛编', 2, 1)"));
        const qint64 id = m_db->scalar(QStringLiteral("SELECT MAX(bk_id) FROM tb_info"));
        const QString flag = QStringLiteral("SELECT lb_suit FROM tb_info WHERE bk_id = %s");
        {
            // Scoped so the first dialog is gone before the second one opens the same record.
            w_input_book_Dialog d(2, id, main.get(), &m_opener);
            QVERIFY(d.ui.checkBox_suit->isChecked());
            QVERIFY(d.uf_OKClicked());
        }
        // An unchanged save writes the stored 2 back rather than the 1 a ticked box would
        // otherwise give.
        QCOMPARE(m_db->scalar(flag, {id}), 2);
        w_input_book_Dialog d(2, id, main.get(), &m_opener);
        d.ui.checkBox_suit->setChecked(false);
        QVERIFY(d.uf_OKClicked());
        QCOMPARE(m_db->scalar(flag, {id}), 0);
        QCOMPARE(boxTexts(), (QStringList{QStringLiteral("书籍信息修改成功！"), QStringLiteral("书籍信息修改成功！")}));
    }

    // An over-long paste into a field ends at its column's length (the price
    // is free text of 20 characters); the record is saved with what fits.
    void overLongPasteEndsAtTheColumn_data()
    {
        // kept is the number of leading characters that must survive: the column's length, or the
        // whole paste where the field has no limit.
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<int>("kept");
        QTest::newRow("正题名 100") << int(BookField::Ztm) << QString(120, u'书') << 100;
        QTest::newRow("价格 20, free text") << int(BookField::Jg) << QStringLiteral("CNY 35.00元（精装本另加10.00元）") << 20;
        QTest::newRow("开本 50, editable list") << int(BookField::Kb) << QString(60, u'8') << 50;
        QTest::newRow("附注 without a limit") << int(BookField::Fz) << QString(40000, u'注') << 40000;
    }
    // The field is cleared first so the paste alone decides its text.
    void overLongPasteEndsAtTheColumn()
    {
        QFETCH(int, field);
        QFETCH(QString, pasted);
        QFETCH(int, kept);
        auto main = mainFor();
        w_input_book_Dialog d(1, std::nullopt, main.get(), &m_opener);
        fillMinimal(d, QStringLiteral("7020002207"), QStringLiteral("书"));
        QWidget *w = d.fieldWidget(BookField(field));
        QLineEdit *edit = qobject_cast<QLineEdit *>(w);
        // Combo boxes are editable lists; the paste goes to their own line edit.
        if (auto *combo = qobject_cast<QComboBox *>(w))
            edit = combo->lineEdit();
        edit->clear();
        vktest::paste(edit, pasted);
        // The field ends at the limit on paste, and the database column stores the same text.
        QCOMPARE(edit->text(), pasted.left(kept));
        QVERIFY(d.uf_OKClicked());
        QCOMPARE(m_db->query(QStringLiteral("SELECT ") + BookRecord::columns().at(field) + QStringLiteral(" FROM tb_info"))
                     .first()
                     .first()
                     .toString(),
                 pasted.left(kept));
    }

    // The record is deleted after the dialog loaded it. The update then changes no row and the
    // save fails with the not-found box; the chosen cover is not written either, since it follows
    // the record.
    void updateOfDeletedRecordFails()
    {
        auto main = mainFor();
        m_db->exec(QStringLiteral("INSERT INTO tb_info (bk_isbn, bk_name, bk_class, updatetimes) VALUES "
                                  "('1', '书', 'A', 0)"));
        const qint64 id = m_db->scalar(QStringLiteral("SELECT MAX(bk_id) FROM tb_info"));
        w_input_book_Dialog d(2, id, main.get(), &m_opener);
        d.show();
        m_db->exec(QStringLiteral("DELETE FROM tb_info"));
        m_chosenFile = writeFile(QStringLiteral("c.png"), pngOf(Qt::red));
        d.uf_openReaderPhotoFile();
        QVERIFY(!d.uf_OKClicked());
        QCOMPARE(boxTexts(), QStringList{QStringLiteral("记录没找到，请重试！")});
        QVERIFY(!d.modified);
        // The dialog stays open, unlike a failed load, which closes it.
        QVERIFY(d.isVisible());
        QCOMPARE(count(QStringLiteral("tb_photobook")), 0);
    }

    // A new record's commit loses its answer: the server committed (also
    // while the check looked), rolled back (or the check ended the session
    // first), or could not be asked in time. An older record of the same
    // ISBN, title and class, entered just before by the same cataloguer, is
    // never taken for this one. The dialog says added (the cover stored with
    // the new record), not added (the form kept: a second OK adds the record
    // once), or that it cannot tell and what to look for, and then closes, so
    // that OK cannot add the record a second time.
    void lostCommitAnswerTold_data()
    {
        // Each row gives a way the commit's answer is lost, whether the check for the record can
        // reach the server, and the expected box, record count and second-OK box. An empty
        // second-OK box ends the case early.
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("landsDuringCheck");
        QTest::addColumn<bool>("unreachable");   // no fresh connection for the check
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("held");          // the database holds the new record
        QTest::addColumn<QString>("again");      // a second OK's box, the server back
        const int committed = int(vktest::FaultyConnection::Commit::LostAfterCommit);
        const int rolledBack = int(vktest::FaultyConnection::Commit::LostAfterRollback);
        const int heldBack = int(vktest::FaultyConnection::Commit::Held);
        const QString lost = QStringLiteral("Lost connection to MySQL server during query");
        const QString added = QStringLiteral("书籍信息添加成功！");
        // The not-added and cannot-tell boxes end with the database's own error text; the
        // cannot-tell box names the ISBN to search for.
        const QString notAdded =
            QStringLiteral("书籍信息添加失败！数据库连接中断，经核对本次书籍信息没有保存，可以重新操作！") + lost;
        const QString unknown =
            QStringLiteral("数据库连接中断，无法确认本次书籍信息新增是否已完成，请先按ISBN7020002207查找该书籍，"
                           "没有找到再重新录入！")
            + lost;
        QTest::newRow("committed") << committed << false << false << added << true << "";
        QTest::newRow("rolled back") << rolledBack << false << false << notAdded << false << added;
        QTest::newRow("lands during check") << heldBack << true << false << added << true << "";
        QTest::newRow("ended by check") << heldBack << false << false << notAdded << false << added;
        QTest::newRow("not known, committed") << committed << false << true << unknown << true << "";
        QTest::newRow("not known, rolled back") << rolledBack << false << true << unknown << false << "";
    }
    void lostCommitAnswerTold()
    {
        QFETCH(int, fault);
        QFETCH(bool, landsDuringCheck);
        QFETCH(bool, unreachable);
        QFETCH(QString, box);
        QFETCH(bool, held);
        QFETCH(QString, again);
        // LostAnswerConnection keeps the real connection and its port, so the faulty save can be
        // arranged and the port set back afterwards.
        const auto ms = std::make_shared<MSSQL>(m_db->settings(true));
        const vktest::LostAnswerConnection lostAnswer(*ms);
        const std::shared_ptr<DbConnection> &real = lostAnswer.real;
        const int port = lostAnswer.port;
        vktest::TestMainContext main(ms, QStringLiteral("admin"));
        w_input_book_Dialog d(1, std::nullopt, &main, &m_opener);
        d.show();
        fillMinimal(d, QStringLiteral("7020002207"), QStringLiteral("同名书"));
        // A first, ordinary insert makes the older record with the same ISBN, title and class. Its
        // id is kept to show it never receives the cover.
        QVERIFY(d.uf_OKClicked());
        const qint64 older = m_db->scalar(QStringLiteral("SELECT MAX(bk_id) FROM tb_info"));
        m_boxes.clear();
        fillMinimal(d, QStringLiteral("7020002207"), QStringLiteral("同名书"));
        m_chosenFile = writeFile(QStringLiteral("cover.png"), pngOf(Qt::red));
        d.uf_openReaderPhotoFile();
        // The save's commit goes through a connection whose answer is lost.
        vktest::loseCommitAnswer(*ms, real, vktest::FaultyConnection::Commit(fault), unreachable, landsDuringCheck);
        bool saved = false;
        {
            // Scoped to the faulty save only, so its log output is caught there.
            vktest::StdoutCapture log;
            saved = d.uf_OKClicked();
        }
        ms->port = port;
        QCOMPARE(boxTexts(), QStringList{box});
        // Success is read from the box text alone: only the added box counts as done, and its
        // title differs from the warning boxes.
        const bool done = box == QStringLiteral("书籍信息添加成功！");
        QCOMPARE(m_boxes.first().title, done ? QStringLiteral("提示") : QStringLiteral("警告"));
        QCOMPARE(saved, done);
        // unconfirmed is set and the dialog closed only when the check could not reach the server.
        QCOMPARE(d.unconfirmed, unreachable);
        QCOMPARE(d.isVisible(), !unreachable);
        const QString records = QStringLiteral("SELECT COUNT(*) FROM tb_info WHERE bk_isbn = '7020002207'");
        // held counts the older record plus the new one: 2 when the commit landed, else 1.
        QCOMPARE(m_db->scalar(records), qint64(held ? 2 : 1));
        // The cover goes with a record known to be saved, and with that one only.
        QCOMPARE(count(QStringLiteral("tb_photobook")), qint64(done ? 1 : 0));
        if (done)
            QCOMPARE(coverColour(m_db->scalar(QStringLiteral("SELECT MAX(bk_id) FROM tb_info"))), QColor(Qt::red));
        QCOMPARE(coverColour(older), QColor());
        if (again.isEmpty())
            return;
        // The form kept what was typed; the next save opens a connection of its own.
        QVERIFY(!ms->LongConnection);
        // The typed title is still in the form after a not-added answer, so the second OK adds the
        // record once, with its cover.
        QCOMPARE(d.ui.lineEdit_ztm->text(), QStringLiteral("同名书"));
        m_boxes.clear();
        QVERIFY(d.uf_OKClicked());
        QCOMPARE(boxTexts(), QStringList{again});
        QCOMPARE(m_db->scalar(records), qint64(2));
        QCOMPARE(count(QStringLiteral("tb_photobook")), qint64(1));
    }

    // No record has id 999999. The not-found box appears during construction or show, and the
    // dialog closes afterwards through the event loop, hence QTRY_VERIFY.
    void loadOfMissingRecordCloses()
    {
        auto main = mainFor();
        w_input_book_Dialog d(2, 999999, main.get(), &m_opener);
        d.show();
        QCOMPARE(boxTexts(), QStringList{QStringLiteral("记录没找到，请重试！")});
        QTRY_VERIFY(!d.isVisible());
        QVERIFY(!d.modified);
    }

    // Logged in to the service, so the empty upload list shows the refusal comes before any upload
    // as well as before any write.
    void rightsRefusedBeforeAnyWrite()
    {
        auto main = mainFor(QStringLiteral("noadd"));
        main->glb_isWebservice_ValidUser = true;
        w_input_book_Dialog d(1, std::nullopt, main.get(), &m_opener);
        fillMinimal(d, QStringLiteral("7020002207"), QStringLiteral("书"));
        QVERIFY(!d.uf_OKClicked());
        QCOMPARE(boxTexts(), QStringList{QStringLiteral("当前用户没有新增编目信息的权限，请与管理员联系！")});
        QCOMPARE(m_boxes.first().icon, QMessageBox::Warning);
        QCOMPARE(count(QStringLiteral("tb_info")), 0);
        QVERIFY(m_uploads->calls.isEmpty());

        // Modify refused by 1010/1020; a role without a sub-right row may add.
        m_boxes.clear();
        // The nomodify user may add, since its role refuses only sub-right 1020, but not modify.
        // The stored title stays as added.
        auto other = mainFor(QStringLiteral("nomodify"));
        w_input_book_Dialog add(1, std::nullopt, other.get(), &m_opener);
        fillMinimal(add, QStringLiteral("7020002207"), QStringLiteral("书"));
        QVERIFY(add.uf_OKClicked());
        const qint64 id = m_db->scalar(QStringLiteral("SELECT MAX(bk_id) FROM tb_info"));
        w_input_book_Dialog modi(2, id, other.get(), &m_opener);
        modi.ui.lineEdit_ztm->setText(QStringLiteral("改"));
        QVERIFY(!modi.uf_OKClicked());
        QCOMPARE(boxTexts().last(), QStringLiteral("当前用户没有修改当前编目信息的权限，请与管理员联系！"));
        QCOMPARE(m_db->query(QStringLiteral("SELECT bk_name FROM tb_info")).first().first().toString(),
                 QStringLiteral("书"));
    }

    void databaseErrorInRightsTest()
    {
        auto main = mainFor();
        main->glb_isWebservice_ValidUser = true;
        // The dialog's database is unreachable.
        auto broken = std::make_shared<MSSQL>(m_db->settings());
        // Same settings but a database name that does not exist, used as the dialog's main
        // connection.
        broken->db = m_db->name() + QStringLiteral("_gone");
        main->main_ms = broken;
        w_input_book_Dialog d2(1, std::nullopt, main.get(), &m_opener);
        fillMinimal(d2, QStringLiteral("7020002207"), QStringLiteral("书"));
        vktest::StdoutCapture log;
        QVERIFY(!d2.uf_OKClicked());
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes.first().title, QStringLiteral("错误"));
        // The box starts with the fixed failure text and must carry more after it, the error from
        // the connection.
        QVERIFY(m_boxes.first().text.startsWith(QStringLiteral("数据库执行或连接失败！")));
        QVERIFY(m_boxes.first().text.size() > QStringLiteral("数据库执行或连接失败！").size());
        QCOMPARE(count(QStringLiteral("tb_info")), 0);
        QVERIFY(m_uploads->calls.isEmpty());
    }

    // The uploader is called only after a successful insert, while logged in and with a remote
    // look-up box ticked, and only when the record differs from what was fetched.
    void uploadAfterTheInsertOnly()
    {
        auto main = mainFor();
        // The "?wsdl" query of the configured URL is dropped from the URL handed to the uploader,
        // as the check on up.url shows.
        main->VARNEK_DEFAULT_WSDL_URL_WEBSERVICE = QStringLiteral("http://ws.test/bookwebservice/bookwebservice.asmx?wsdl");
        main->gls_WebService_Username = QStringLiteral("wsuser");
        main->gls_WebService_Password = QStringLiteral("wspass");
        w_input_book_Dialog d(1, std::nullopt, main.get(), &m_opener);

        // Not logged in: nothing sent.
        fillMinimal(d, QStringLiteral("7020002207"), QStringLiteral("书一"));
        // The first save goes through while the user is not logged in, so nothing is uploaded.
        QVERIFY(d.uf_OKClicked());
        QVERIFY(m_uploads->calls.isEmpty());

        // Logged in, typed by hand: sent once the record is stored.
        main->glb_isWebservice_ValidUser = true;
        // onUpload counts the rows at the moment of sending: 2 (the first save and this one)
        // proves the insert came first.
        qint64 storedWhenSent = -1;
        m_uploads->onUpload = [&] { storedWhenSent = count(QStringLiteral("tb_info")); };
        fillMinimal(d, QStringLiteral("7020002207"), QStringLiteral("书二"));
        QVERIFY(d.uf_OKClicked());
        QCOMPARE(m_uploads->calls.size(), 1);
        QCOMPARE(storedWhenSent, 2);
        const Upload up = m_uploads->calls.first();
        QCOMPARE(up.url, QStringLiteral("http://ws.test/bookwebservice/bookwebservice.asmx"));
        QCOMPARE(up.user, QStringLiteral("wsuser"));
        QCOMPARE(up.password, QStringLiteral("wspass"));
        // The record is tab-separated name/value pairs, starting with a tab. It ends with the EAN,
        // the service user and the title's initials: 书二 gives "se".
        QVERIFY(up.record.startsWith(QStringLiteral("\tisbn\t7020002207\tztm\t书二\t")));
        QVERIFY(up.record.endsWith(QStringLiteral("\tean13\t9787020002207\tusername\twsuser\tpy\tse\t")));

        // A fetched record saved unchanged is not sent again; a changed one is.
        fillMinimal(d, QStringLiteral("7020002207"), QStringLiteral("书三"));
        // mls_allfields holds the fields as fetched. Setting it to the form's current string makes
        // this save look like an unchanged fetched record, which is not uploaded.
        d.mls_allfields = d.uf_getstring_for_all_fields();
        QVERIFY(d.uf_OKClicked());
        QCOMPARE(m_uploads->calls.size(), 1);
        // The snapshot is taken with the trailing blank, but the save trims it. The saved record
        // then differs from the snapshot and is uploaded.
        fillMinimal(d, QStringLiteral("7020002207 "), QStringLiteral("书三"));
        d.mls_allfields = d.uf_getstring_for_all_fields();   // captured with the blank
        QVERIFY(d.uf_OKClicked());                           // the save trims it
        QCOMPARE(m_uploads->calls.size(), 2);

        // Both remote boxes unticked: nothing sent.
        d.ui.checkBox_remote->setChecked(false);
        // With both remote boxes unticked, a logged-in save uploads nothing.
        d.ui.checkBox_internet->setChecked(false);
        fillMinimal(d, QStringLiteral("7020002207"), QStringLiteral("书四"));
        QVERIFY(d.uf_OKClicked());
        QCOMPARE(m_uploads->calls.size(), 2);

        // A failed insert sends nothing.
        d.ui.checkBox_remote->setChecked(true);
        // The insert fails because tb_info is renamed away. The upload count stays at 2 and the
        // typed title is kept.
        fillMinimal(d, QStringLiteral("7020002207"), QStringLiteral("书五"));
        m_boxes.clear();
        m_db->exec(QStringLiteral("RENAME TABLE tb_info TO tb_info_gone"));
        const bool saved = d.uf_OKClicked();
        m_db->exec(QStringLiteral("RENAME TABLE tb_info_gone TO tb_info"));
        QVERIFY(!saved);
        QCOMPARE(boxTexts(), QStringList{QStringLiteral("书籍信息添加失败！")});
        QCOMPARE(m_uploads->calls.size(), 2);
        QCOMPARE(d.ui.lineEdit_ztm->text(), QStringLiteral("书五"));   // input kept
    }

    // The look-up boxes are remembered however the dialog closes.
    void lookupBoxesRemembered_data()
    {
        // Each row closes the dialog one way: the cancel button, Esc, or a click on the close
        // label.
        QTest::addColumn<QString>("how");
        QTest::newRow("取消") << QStringLiteral("cancel");
        QTest::newRow("Esc") << QStringLiteral("esc");
        QTest::newRow("close label") << QStringLiteral("label");
    }
    void lookupBoxesRemembered()
    {
        QFETCH(QString, how);
        auto main = mainFor();
        {
            // Scoped so the dialog is destroyed before the settings file is read.
            w_input_book_Dialog d(1, std::nullopt, main.get(), &m_opener);
            d.show();
            QVERIFY(QTest::qWaitForWindowExposed(&d));
            d.ui.checkBox_local->setChecked(false);
            d.ui.checkBox_internet->setChecked(false);
            if (how == QLatin1String("cancel"))
                d.ui.pushButton_cancel->click();
            else if (how == QLatin1String("esc"))
                QTest::keyClick(&d, Qt::Key_Escape);
            else
                QTest::mouseClick(d.ui.label_close, Qt::LeftButton);
            QVERIFY(!d.isVisible());
        }
        // The WEBSERVICECONNECTSAVE section holds one flag per box: LOCAL, REMOTE and REMOTEEXTEND
        // for the third box.
        const QVariantMap section = get_config().value(QStringLiteral("WEBSERVICECONNECTSAVE")).toMap();
        QCOMPARE(section.value(QStringLiteral("LOCAL")).toBool(), false);
        QCOMPARE(section.value(QStringLiteral("REMOTE")).toBool(), true);
        QCOMPARE(section.value(QStringLiteral("REMOTEEXTEND")).toBool(), false);
        // A new dialog takes its boxes from the saved section, and its message line shows the
        // remote-only mode.
        w_input_book_Dialog again(1, std::nullopt, main.get(), &m_opener);
        QVERIFY(!again.ui.checkBox_local->isChecked());
        QVERIFY(again.ui.checkBox_remote->isChecked());
        QVERIFY(!again.ui.checkBox_internet->isChecked());
        QCOMPARE(again.ui.label_msg->text(), QStringLiteral("当前模式为：远程获取对应的数据！"));
    }

    // A click into the ISBN field selects the code shown there, so that the
    // next scan replaces it: from another field, and into the field that has
    // the focus with the code selected (as the dialog opens with a handed-over
    // ISBN). A second click places the cursor, to mend the code by hand.
    void clickSelectsTheShownIsbn()
    {
        // Logged in, so entering the ISBN field asks no login question.
        auto main = mainFor();
        main->glb_isWebservice_ValidUser = true;   // no login question
        w_input_book_Dialog d(1, std::nullopt, main.get(), &m_opener);
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        QLineEdit *isbn = d.ui.lineEdit_isbn;
        isbn->setText(QStringLiteral("9787020002207"));
        d.ui.lineEdit_ztm->setFocus();
        // The focus is in another field, so the first click selects the whole code and the second
        // places the cursor.
        QTest::mouseClick(isbn, Qt::LeftButton);
        QCOMPARE(isbn->selectedText(), QStringLiteral("9787020002207"));
        QTest::mouseClick(isbn, Qt::LeftButton);
        QVERIFY(!isbn->hasSelectedText());

        w_input_book_Dialog handed(1, std::nullopt, main.get(), &m_opener, true, QStringLiteral("9787020002207"));
        handed.show();
        QVERIFY(QTest::qWaitForWindowActive(&handed));
        // A handed-over ISBN is selected when the dialog opens. A click keeps that selection, so
        // typed keys replace the code.
        QCOMPARE(handed.ui.lineEdit_isbn->selectedText(), QStringLiteral("9787020002207"));
        QTest::mouseClick(handed.ui.lineEdit_isbn, Qt::LeftButton);
        QCOMPARE(handed.ui.lineEdit_isbn->selectedText(), QStringLiteral("9787020002207"));
        QTest::keyClicks(handed.ui.lineEdit_isbn, QStringLiteral("9787111111111"));
        QCOMPARE(handed.ui.lineEdit_isbn->text(), QStringLiteral("9787111111111"));
    }

    void enterWalksThroughTheForm()
    {
        // The input guard's clock stands still: every Enter comes at once
        // after the work before it (the login question of an unticked box
        // included), as a clerk's quick keys do.
        InputClock::setOverride(0);
        // The guard clears the override when the case ends, also when a check fails early.
        const auto clockBack = qScopeGuard([] { InputClock::clearOverride(); });
        auto main = mainFor();
        w_input_book_Dialog d(1, std::nullopt, main.get(), &m_opener);
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        d.ui.lineEdit_isbn->setFocus();
        // Return and Enter both move the focus on: from the ISBN to the title, then to the
        // subtitle.
        QTest::keyClick(d.ui.lineEdit_isbn, Qt::Key_Return);
        QTRY_COMPARE(QApplication::focusWidget(), d.ui.lineEdit_ztm);
        QTest::keyClick(d.ui.lineEdit_ztm, Qt::Key_Enter);
        QTRY_COMPARE(QApplication::focusWidget(), d.ui.lineEdit_ftm);
        d.ui.plainTextEdit_zy->setFocus();
        // Shift+Return in the summary inserts a line break and keeps the focus there.
        QTest::keyClick(d.ui.plainTextEdit_zy, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), d.ui.plainTextEdit_zy);
        QVERIFY(d.ui.plainTextEdit_zy->toPlainText().contains(u'\n'));
        // The ISBN prefix names the publisher and place of empty fields (no
        // source ticked, so the look-up leaves the form alone).
        d.ui.checkBox_local->setChecked(false);
        // With no source ticked, Enter fills only what the ISBN prefix gives: the empty publisher
        // field gets a name, while the place already typed stays.
        d.ui.checkBox_remote->setChecked(false);
        d.ui.checkBox_internet->setChecked(false);
        d.ui.lineEdit_isbn->setText(QStringLiteral("9787020002207"));
        d.ui.lineEdit_cbd->setText(QStringLiteral("上海"));
        d.ui.lineEdit_isbn->setFocus();
        QTest::keyClick(d.ui.lineEdit_isbn, Qt::Key_Return);
        QCOMPARE(d.ui.lineEdit_cbs->text(), QStringLiteral("人民文学出版社"));
        QCOMPARE(d.ui.lineEdit_cbd->text(), QStringLiteral("上海"));
    }
};

// QTEST_MAIN provides main() and the application object. The moc include is needed because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestBookDialog)
#include "tst_book_dialog.moc"
