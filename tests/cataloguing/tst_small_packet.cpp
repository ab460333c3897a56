// Pictures on a server that takes at most 4 MiB per packet (max_allowed_packet
// of MySQL 5.7's default settings): the test starts a second private MariaDB
// server of its own with that limit. A camera photo chosen as a book cover or
// a reader photo is stored scaled down, in its own proportions, to what the
// server accepts; a picture that cannot be stored is refused with its own
// message, and the record or reader is kept either way.
#include "cataloguing/w_input_book_Dialog.h"
#include "commonpack/connecttype.h"
#include "commonpack/guf_son_cls.h"
#include "libraryschema.h"
#include "readers/readerstore.h"
#include "testmaincontext.h"

#include <QBuffer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kServerDir = QStringLiteral(VK_BUILD_DIR "/testdb-packet4m");
const QString kPassword = QStringLiteral("vktest-packet");

// Runs one step of the project's server script (scripts/lib/common.sh).
bool serverScript(const QString &step, QString *output)
{
    QProcess bash;
    bash.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VK_DB_MAX_PACKET"), QStringLiteral("4M"));
    bash.setProcessEnvironment(env);
    bash.start(QStringLiteral("bash"),
               {QStringLiteral("-c"),
                QStringLiteral("set -e; source \"$1/scripts/lib/common.sh\"; ") + step, QStringLiteral("vk"),
                QStringLiteral(VK_SOURCE_DIR), kServerDir, kPassword});
    const bool done = bash.waitForFinished(180000);
    *output = QString::fromUtf8(bash.readAll());
    return done && bash.exitStatus() == QProcess::NormalExit && bash.exitCode() == 0;
}

// A 12-megapixel camera picture as a JPEG file under 2 MiB whose PNG is far
// larger than 4 MiB: smooth light with fine grain.
QByteArray cameraJpeg()
{
    QImage img(4000, 3000, QImage::Format_RGB32);
    quint32 seed = 12345;
    for (int y = 0; y < img.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int grain = int((seed >> 24) % 25) - 12;
            line[x] = qRgb(qBound(0, x / 16 + grain, 255), qBound(0, y / 12 + grain, 255),
                           qBound(0, 128 + (x + y) / 64 - 50 + grain, 255));
        }
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "JPEG", 75);
    return jpeg;
}

}  // namespace

class TestSmallPacket : public QObject {
    Q_OBJECT
    std::unique_ptr<vktest::TestDb> m_db;
    QMap<QByteArray, QByteArray> m_savedEnv;
    QTemporaryDir m_home;
    QByteArray m_oldHome;
    QList<MsgBoxRecord> m_boxes;
    QWidget m_opener;
    QString m_chosenFile;
    QByteArray m_jpeg;
    QSize m_jpegSize;

    void setEnv(const char *name, const QString &value)
    {
        if (!m_savedEnv.contains(name))
            m_savedEnv.insert(name, qgetenv(name));
        qputenv(name, value.toUtf8());
    }
    QStringList boxTexts() const
    {
        QStringList out;
        for (const MsgBoxRecord &r : m_boxes)
            out << r.text;
        return out;
    }
    // The limit that the library's own connection reads from the server.
    qint64 valueLimit() const
    {
        MSSQL ms(m_db->settings());
        return ms.Conn()->maxValueBytes();
    }

private slots:
    void initTestCase()
    {
        QString out;
        if (!serverScript(QStringLiteral("vk_mariadbd >/dev/null"), &out))
            QSKIP("no MariaDB server program here to start a second private server with a 4 MiB packet limit");
        QVERIFY2(serverScript(QStringLiteral("vk_db_start \"$2\" \"$3\"; echo \"port=$VK_DB_PORT socket=$VK_DB_SOCKET\""),
                              &out),
                 qPrintable(out));
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("port=(\\d+) socket=(\\S+)")).match(out);
        QVERIFY2(m.hasMatch(), qPrintable(out));
        // Every database of this test lives on that server.
        setEnv("VK_TEST_DB_HOST", QStringLiteral("127.0.0.1"));
        setEnv("VK_TEST_DB_PORT", m.captured(1));
        setEnv("VK_TEST_DB_USER", QStringLiteral("vkadmin"));
        setEnv("VK_TEST_DB_PASSWORD", kPassword);
        setEnv("VK_TEST_DB_SOCKET", m.captured(2));
        m_oldHome = qgetenv("HOME");
        qputenv("HOME", m_home.path().toLocal8Bit());
        m_db = vktest::createLibraryDatabase(QStringLiteral("smallpacket"));
        m_db->exec(QStringLiteral("INSERT INTO tb_ReaderRole (roleid, rolename, admin) VALUES (1, '学生', 0)"));
        m_db->exec(QStringLiteral("INSERT INTO tb_reader (rd_id, rd_name, rd_roleid, rd_state) VALUES ('R1', '甲', 1, 0)"));
        m_jpeg = cameraJpeg();
        m_jpegSize = QImage::fromData(m_jpeg).size();
        m_chosenFile = m_home.filePath(QStringLiteral("camera.jpg"));
        QFile f(m_chosenFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(m_jpeg);
        f.close();
        w_input_book_Dialog::setCoverFileChooser([this](QWidget *) { return m_chosenFile; });
    }
    void cleanupTestCase()
    {
        w_input_book_Dialog::setCoverFileChooser(nullptr);
        msgBox::clearRecorder();
        m_db.reset();
        if (!m_oldHome.isNull())
            qputenv("HOME", m_oldHome);
        for (auto it = m_savedEnv.constBegin(); it != m_savedEnv.constEnd(); ++it)
            qputenv(it.key().constData(), it.value());
        QString out;
        if (!m_savedEnv.isEmpty() && !serverScript(QStringLiteral("vk_db_stop \"$2\""), &out))
            qWarning("the second private server did not stop: %s", qPrintable(out));
    }
    void init()
    {
        m_boxes.clear();
        msgBox::setRecorder([this](const MsgBoxRecord &r) { m_boxes << r; });
    }

    void serverTakesFourMebibytes()
    {
        // The connection reads the server's packet limit and keeps room for
        // the statement around the value.
        QCOMPARE(valueLimit(), 4 * 1024 * 1024 - kStatementRoomBytes);
        // The picture of this test: a camera file that the cover and photo
        // dialogs accept (at most 2 MiB); its PNG is about 12 MB.
        QCOMPARE(m_jpegSize, QSize(4000, 3000));
        QVERIFY2(m_jpeg.size() <= 2 * 1024 * 1024, qPrintable(QString::number(m_jpeg.size())));
    }

    void cameraCoverIsStoredScaled()
    {
        auto main = std::make_unique<vktest::TestMainContext>(std::make_shared<MSSQL>(m_db->settings()));
        w_input_book_Dialog d(1, std::nullopt, main.get(), &m_opener);
        d.uf_openReaderPhotoFile();
        QCOMPARE(d.bookPixmap->size(), m_jpegSize);
        d.ui.lineEdit_isbn->setText(QStringLiteral("7020002207"));
        d.ui.lineEdit_ztm->setText(QStringLiteral("手机拍的封面"));
        d.ui.lineEdit_flh->setText(QStringLiteral("I247.5"));
        QVERIFY(d.uf_OKClicked());

        const DbRows rows = m_db->query(QStringLiteral("SELECT tb_info.bk_name, tb_photobook.photo FROM tb_info "
                                                       "JOIN tb_photobook ON tb_photobook.pic_id = tb_info.bk_id"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().at(0).toString(), QStringLiteral("手机拍的封面"));
        const QByteArray png = rows.first().at(1).toByteArray();
        QVERIFY(png.size() <= valueLimit());
        const QImage stored = QImage::fromData(png, "PNG");
        QVERIFY(stored.width() < 4000 && stored.width() > 1000);
        QVERIFY(qAbs(stored.width() * 3 - stored.height() * 4) <= 4);   // 4:3 kept
        QCOMPARE(boxTexts(), (QStringList{QStringLiteral("书籍封面超过数据库允许的大小，已按原比例缩小为%1×%2像素后保存。")
                                              .arg(stored.width())
                                              .arg(stored.height()),
                                          QStringLiteral("书籍信息添加成功！")}));
    }

    void cameraReaderPhotoIsStoredScaled()
    {
        MSSQL ms(m_db->settings());
        const PictureStore::Outcome out = ReaderStore::saveReaderPhoto(&ms, QStringLiteral("R1"), QImage::fromData(m_jpeg));
        QVERIFY2(out.ok(), qPrintable(out.error));
        QVERIFY(out.scaledTo.isValid());
        const QByteArray png =
            m_db->query(QStringLiteral("SELECT rd_Photos FROM tb_ReaderPhoto WHERE rd_id = 'R1'")).value(0).value(0).toByteArray();
        QVERIFY(png.size() <= valueLimit());
        QCOMPARE(QImage::fromData(png, "PNG").size(), out.scaledTo);
    }

    void pictureThatCannotBeStoredKeepsTheRecord()
    {
        // A server that takes no picture at all: the cover is refused with its
        // own message, and the record is saved all the same.
        m_db->exec(QStringLiteral("SET GLOBAL max_allowed_packet = 1024"));
        const vktest::ExecOnExit restore(*m_db, QStringLiteral("SET GLOBAL max_allowed_packet = 4194304"));
        QCOMPARE(valueLimit(), 0);
        auto main = std::make_unique<vktest::TestMainContext>(std::make_shared<MSSQL>(m_db->settings()));
        w_input_book_Dialog d(1, std::nullopt, main.get(), &m_opener);
        d.uf_openReaderPhotoFile();
        d.ui.lineEdit_isbn->setText(QStringLiteral("7506323444"));
        d.ui.lineEdit_ztm->setText(QStringLiteral("封面存不下"));
        d.ui.lineEdit_flh->setText(QStringLiteral("I247.5"));
        QVERIFY(d.uf_OKClicked());
        const qint64 id = m_db->scalar(QStringLiteral("SELECT bk_id FROM tb_info WHERE bk_name = '封面存不下'"));
        QCOMPARE(boxTexts(), (QStringList{QStringLiteral("编号为%1的书籍封面添加失败！图片过大，缩小后仍超过数据库允许的大小（0字节）")
                                              .arg(id),
                                          QStringLiteral("书籍信息添加成功！")}));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_photobook WHERE pic_id = %s"), {id}), 0);

        // The same when the record is edited: the change is saved, the cover refused.
        m_boxes.clear();
        w_input_book_Dialog edit(2, id, main.get(), &m_opener);
        edit.uf_openReaderPhotoFile();
        edit.ui.lineEdit_ztm->setText(QStringLiteral("改过的书名"));
        QVERIFY(edit.uf_OKClicked());
        QCOMPARE(boxTexts(), (QStringList{QStringLiteral("编号为%1的书籍封面添加失败！图片过大，缩小后仍超过数据库允许的大小（0字节）")
                                              .arg(id),
                                          QStringLiteral("书籍信息修改成功！")}));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_info WHERE bk_name = '改过的书名'")), 1);
    }
};

QTEST_MAIN(TestSmallPacket)
#include "tst_small_packet.moc"
