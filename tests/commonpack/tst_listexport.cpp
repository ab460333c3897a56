// The list text export: the file's format, its encoding, the save dialog and
// overwrite question, and a failed write reported without a partial file.
#include "commonpack/guf_son_cls.h"
#include "commonpack/listexport.h"
#include "commonpack/workdate.h"
#include "legacykeys.h"

#include <QFile>
#include <QStandardItemModel>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

// Each test function starts from init(), so the recorded dialogs and the answer never carry over
// from one test to the next.
class tst_listexport : public QObject {
    Q_OBJECT

    QList<MsgBoxRecord> boxes;
    // Every overwrite question the export asks is appended here; the asker gets back whatever
    // answer holds at that moment.
    QList<MsgBoxRecord> questions;
    // Reset to Ok in init(), so a test that never sets it sees every overwrite accepted.
    QMessageBox::StandardButton answer = QMessageBox::Ok;

    // Returns "<missing>" when the file cannot be opened, so a missing file never compares equal
    // to an expected empty file (as at the empty-list export below).
    static QByteArray readAll(const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

private slots:
    // The recorder and the answerer capture this, so they must be replaced or cleared before the
    // object goes away; cleanup() clears them after each test.
    void init() {
        boxes.clear();
        questions.clear();
        answer = QMessageBox::Ok;
        msgBox::setRecorder([this](const MsgBoxRecord &r) { boxes << r; });
        setQuestionAnswerer([this](const MsgBoxRecord &r) {
            questions << r;
            return answer;
        });
    }
    // Clears every hook and the date override, so a test that installs a save-file chooser or a
    // fixed day leaves nothing for the next one.
    void cleanup() {
        msgBox::clearRecorder();
        clearQuestionAnswerer();
        clearSaveFileChooser();
        WorkDate::clearOverride();
    }

    void format() {
        const QString nl = listExportLineEnd();
        // No rows give no bytes at all, not even a line end.
        QCOMPARE(listExportBytes({}), QByteArray());
        // The empty last cell of the first row still gets its tab: each cell is followed by a tab,
        // the last one included, so seven cells give seven tabs and then the line end.
        const QList<QStringList> rows = {
            {QStringLiteral("成功"), QStringLiteral("2026-03-10 10:00:00"), QStringLiteral("借出操作"),
             QStringLiteral("书籍"), QStringLiteral("B1"), QStringLiteral("admin"), QString()},
            {QStringLiteral("失败"), QString(), QString(), QString(), QString(), QString(), QStringLiteral("x y")},
        };
        const QByteArray bytes = listExportBytes(rows);
        // The expectation is built as text and encoded with the system codec, so the test matches
        // the export's encoding on whichever locale it runs.
        const QString expected = QStringLiteral("成功\t2026-03-10 10:00:00\t借出操作\t书籍\tB1\tadmin\t\t") + nl
                                 + QStringLiteral("失败\t\t\t\t\t\tx y\t") + nl;
        QStringEncoder enc(QStringConverter::System);
        QCOMPARE(bytes, QByteArray(enc.encode(expected)));
        // Every line holds exactly seven tabs, no byte-order mark.
        for (const QByteArray &line : bytes.split('\n').mid(0, 2))
            QCOMPARE(line.count('\t'), 7);
        // These are the UTF-8 byte-order mark bytes.
        QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
    }

    // Cells with no item read back as empty strings, so every row keeps the model's column count.
    void rowsOfModel() {
        QStandardItemModel model(2, 3);
        model.setItem(0, 0, new QStandardItem(QStringLiteral("a")));
        model.setItem(0, 2, new QStandardItem(QStringLiteral("c")));
        model.setItem(1, 1, new QStandardItem(QStringLiteral("e")));
        QCOMPARE(listExportRows(&model),
                 (QList<QStringList>{{"a", "", "c"}, {"", "e", ""}}));
        // The predicate marks columns to drop: with column 1 excluded, {"a","","c"} becomes
        // {"a","c"} and {"","e",""} becomes {"",""}.
        QCOMPARE(listExportRows(&model, [](int c) { return c == 1; }),
                 (QList<QStringList>{{"a", "c"}, {"", ""}}));
    }

    // The dialog's proposal, the name taken unchanged, the overwrite question
    // with the bare file name, and declining it.
    void dialogAndOverwrite() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("log"));   // no ".txt" added
        // The fixed day is where the proposed name "2026-03-10.txt" comes from.
        WorkDate::setOverride(QDate(2026, 3, 10));
        QString proposed, title;
        setSaveFileChooser([&](QWidget *, const QString &t, const QString &p) {
            title = t;
            proposed = p;
            return path;
        });
        // The file does not exist yet, so no overwrite question is asked.
        QVERIFY(uf_exportList(nullptr, QStringLiteral("保存流通日志信息"), {{QStringLiteral("v1")}}));
        QCOMPARE(title, QStringLiteral("保存流通日志信息"));
        QCOMPARE(proposed, QStringLiteral("2026-03-10.txt"));
        QVERIFY(questions.isEmpty());
        // One cell "v1" is written as "v1", a tab and the line end; the line end is compared as
        // Latin-1 bytes.
        QCOMPARE(readAll(path), QByteArray("v1\t") + listExportLineEnd().toLatin1());

        // The same path now exists; answering Cancel makes the export return false and leaves the
        // first content in place.
        answer = QMessageBox::Cancel;
        QVERIFY(!uf_exportList(nullptr, QStringLiteral("t"), {{QStringLiteral("v2")}}));
        QCOMPARE(questions.size(), 1);
        QCOMPARE(questions[0].title, QStringLiteral("文件已经存在"));
        QCOMPARE(questions[0].text, QStringLiteral("'log'文件已经存在，是否覆盖?"));
        QCOMPARE(questions[0].defaultButton, QMessageBox::Ok);
        QCOMPARE(readAll(path), QByteArray("v1\t") + listExportLineEnd().toLatin1());

        answer = QMessageBox::Ok;
        // Accepting the overwrite with an empty list truncates the file to zero bytes rather than
        // removing it, since readAll does not report "<missing>".
        QVERIFY(uf_exportList(nullptr, QStringLiteral("t"), {}));
        QCOMPARE(readAll(path), QByteArray());   // an empty list gives an empty file
        QVERIFY(boxes.isEmpty());

        // Cancelled dialog: nothing happens.
        setSaveFileChooser([](QWidget *, const QString &, const QString &) { return QString(); });
        // An empty path from the chooser counts as cancelling: false is returned and no message
        // box appears.
        QVERIFY(!uf_exportList(nullptr, QStringLiteral("t"), {{QStringLiteral("v3")}}));
        QVERIFY(boxes.isEmpty());
    }

    // The chosen file's name is quoted with its invisible characters named,
    // in the question and in the failure alike.
    void fileNamesShownNamed_data() {
        QTest::addColumn<QString>("character");
        QTest::addColumn<QString>("shown");
        // One row per invisible character that vktest::quotedInvisibles lists, each with the
        // visible text expected in its place.
        for (const vktest::QuotedInvisible &q : vktest::quotedInvisibles())
            QTest::addRow("%s", q.name) << q.character << q.shown;
    }
    void fileNamesShownNamed() {
        QFETCH(QString, character);
        QFETCH(QString, shown);
        QTemporaryDir dir;
        // The invisible character sits between "log" and "txt.exe", so the displayed name must
        // show it named rather than let it vanish.
        const QString name = QStringLiteral("log") + character + QStringLiteral("txt.exe");
        const QString path = dir.filePath(name);
        // The file is written first so that the export below meets the overwrite question.
        QVERIFY(listExportWrite(path, {{QStringLiteral("old")}}));
        setSaveFileChooser([&](QWidget *, const QString &, const QString &) { return path; });
        answer = QMessageBox::Cancel;
        QVERIFY(!uf_exportList(nullptr, QStringLiteral("t"), {{QStringLiteral("v")}}));
        QCOMPARE(questions.size(), 1);
        QCOMPARE(questions[0].text, QStringLiteral("'log") + shown + QStringLiteral("txt.exe'文件已经存在，是否覆盖?"));

        // A folder that does not exist makes the write fail, so the failure message quotes the
        // same name the same way.
        const QString missing = dir.filePath(QStringLiteral("no-such-folder/") + name);
        setSaveFileChooser([&](QWidget *, const QString &, const QString &) { return missing; });
        QVERIFY(!uf_exportList(nullptr, QStringLiteral("t"), {{QStringLiteral("v")}}));
        QCOMPARE(boxes.size(), 1);
        // Only the prefix is fixed because the reason after it comes from the failed write;
        // QVERIFY2 prints the whole text if the check fails.
        QVERIFY2(boxes[0].text.startsWith(QStringLiteral("文件'log") + shown + QStringLiteral("txt.exe'保存失败：")),
                 qPrintable(boxes[0].text));
    }

    // A write that cannot happen is reported and leaves nothing behind.
    void failureReported() {
        QTemporaryDir dir;
        const QString missing = dir.filePath(QStringLiteral("no-such-folder/out.txt"));
        setSaveFileChooser([&](QWidget *, const QString &, const QString &) { return missing; });
        QVERIFY(!uf_exportList(nullptr, QStringLiteral("t"), {{QStringLiteral("v")}}));
        QCOMPARE(boxes.size(), 1);
        // A failed write is reported once, with the title "错误".
        QCOMPARE(boxes[0].title, QStringLiteral("错误"));
        QVERIFY(boxes[0].text.startsWith(QStringLiteral("文件'out.txt'保存失败：")));
        // Nothing is created at the target path after the failure.
        QVERIFY(!QFile::exists(missing));

        // A text the encoding cannot hold: the existing file keeps its content.
        const QString path = dir.filePath(QStringLiteral("keep.txt"));
        QVERIFY(listExportWrite(path, {{QStringLiteral("old")}}));
        QString error;
        // A lone high surrogate (0xD800) has no encoding, so the write fails and fills error.
        QVERIFY(!listExportWrite(path, {{QString(QChar(0xD800))}}, &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(readAll(path), QByteArray("old\t") + listExportLineEnd().toLatin1());
        // keep.txt is the only file left, hidden files included, so the failed write leaves no
        // temporary or partial file behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
};

// QTEST_MAIN supplies main(); the moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(tst_listexport)
#include "tst_listexport.moc"
