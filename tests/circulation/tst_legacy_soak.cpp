// A soak of the desk's actions over a library whose barcodes another client
// stored in every spelling: copies beside their look-alike twins (full width,
// a zero-width space, a TAB, a combining mark, a ligature), some twins on
// loan from the start. Several hundred random lendings, renewals and returns
// go through the desk's action (runDeskAction), each scanning a copy's own
// stored barcode; after each, the loans and the copies' states are compared
// with those before. An action may change the scanned copy only: the number
// of actions that changed another copy must be 0. The seed is fixed; the
// figures are printed.
#include "circ_fixture.h"
#include "circulation/desk_action.h"
#include "commonpack/keyfold.h"
#include "legacykeys.h"

#include <QtTest>
#include <random>

using namespace circtest;

class tst_legacy_soak : public QObject {
    Q_OBJECT

    std::unique_ptr<Library> lib;

    // Each copy's barcode with its loan (reader and renewals) and state, by
    // the stored barcode compared character by character.
    QMap<QString, QString> state()
    {
        QMap<QString, QString> s;
        for (const DbRow &r : lib->db().query(QStringLiteral("SELECT barid, status FROM tb_bookstore")))
            s[r.value(0).toString()] = QStringLiteral("status ") + r.value(1).toString();
        for (const DbRow &r : lib->db().query(QStringLiteral("SELECT zl_id, rd_id, cont_cnt FROM tb_bookborrow")))
            s[r.value(0).toString()] += QStringLiteral(" lent to ") + r.value(1).toString() + QLatin1Char('/')
                                        + r.value(2).toString();
        return s;
    }

private slots:
    void initTestCase()
    {
        VK_REQUIRE_TEST_DB();
        lib = std::make_unique<Library>(QStringLiteral("legacysoak"));
        setCirculationPrompter(std::make_shared<ScriptedPrompter>());
    }
    void cleanupTestCase()
    {
        setCirculationPrompter(nullptr);
        lib.reset();
    }

    void scannedCopyOnly()
    {
        constexpr int kOps = 800;
        lib->setRoleValue(1, 1020, QStringLiteral("8"));
        lib->setRoleValue(1, 1013, QStringLiteral("0.10"));
        // Twins of four stems, every spelling beside its plain form.
        QStringList copies;
        QHash<QString, QString> twinOf;
        for (const char *stem : {"S", "T", "U", "V"})
            for (const vktest::LegacyKey &k : vktest::legacyKeys(QString::fromLatin1(stem), QLatin1Char('4'))) {
                for (const QString &c : {k.legacy, k.plain})
                    if (!copies.contains(c)) {
                        lib->addCopy(c);
                        copies << c;
                    }
                twinOf.insert(k.legacy, k.plain);
                twinOf.insert(k.plain, k.legacy);
            }
        const QStringList readers{QStringLiteral("R1"), QStringLiteral("R2"), QStringLiteral("R3")};
        lib->exec(QStringLiteral("UPDATE tb_reader SET rd_roleid = 1"));
        // Half the legacy spellings on loan from the start, written by another client.
        for (int i = 0; i < copies.size(); ++i)
            if (i % 3 == 0)
                lib->addLoan(copies.at(i), readers.at(i % readers.size()), -2, 5);

        MSSQL ms(lib->db().settings());
        const std::shared_ptr<DbConnection> conn = ms.Conn();
        const std::shared_ptr<DbCursor> cursor = conn->cursor();
        std::mt19937 rng(52);
        int done[3] = {0, 0, 0}, refused[3] = {0, 0, 0};
        int twinOnLoan = 0, otherCopyChanged = 0, changedOnRefusal = 0, storedBarcodeLost = 0;
        QStringList faults;
        for (int i = 0; i < kOps; ++i) {
            const QString scanned = copies.at(int(rng() % copies.size()));
            const QMap<QString, QString> before = state();
            // Mostly what a desk does with the copy in hand: lend it from the
            // shelf, renew or take back a copy on loan; now and then the other.
            const bool lent = before.value(scanned).contains(QStringLiteral(" lent to "));
            const unsigned pick = rng() % 20;
            const DeskOp op = lent ? (pick < 3 ? DeskOp::Borrow : pick < 10 ? DeskOp::Renew : DeskOp::Return)
                                   : (pick < 14 ? DeskOp::Borrow : pick < 17 ? DeskOp::Renew : DeskOp::Return);
            QString reader = readers.at(int(rng() % readers.size()));
            // Renewals mostly by the borrower, as at a desk.
            if (op == DeskOp::Renew && before.value(scanned).contains(QStringLiteral(" lent to ")) && rng() % 4 != 0)
                reader = before.value(scanned).section(QStringLiteral(" lent to "), 1).section(QLatin1Char('/'), 0, 0);
            if (before.value(twinOf.value(scanned)).contains(QStringLiteral(" lent to ")))
                ++twinOnLoan;
            DeskActionRequest req;
            req.op = op;
            req.reader = reader;
            req.barcode = scanned;
            req.kindText = QStringLiteral("书籍");
            req.userName = QStringLiteral("desk");
            req.gcdId = QStringLiteral("00001");
            req.askPayment = false;
            const DeskActionOutcome out = runDeskAction(&ms, conn.get(), cursor.get(), req);
            const QMap<QString, QString> after = state();
            QStringList changed;
            for (auto it = after.constBegin(); it != after.constEnd(); ++it)
                if (before.value(it.key()) != it.value())
                    changed << it.key();
            if (out.barcode != scanned)
                ++storedBarcodeLost;
            if (out.ok) {
                ++done[int(op)];
                for (const QString &c : changed)
                    if (c != scanned) {
                        ++otherCopyChanged;
                        faults << deskOpVerb(op) + QStringLiteral(" ") + visibleKeyText(scanned) + QStringLiteral(" changed ")
                                      + visibleKeyText(c);
                    }
            } else {
                ++refused[int(op)];
                if (!changed.isEmpty()) {
                    ++changedOnRefusal;
                    faults << deskOpVerb(op) + QStringLiteral(" refused yet changed ") + visibleKeyText(changed.first());
                }
            }
        }
        conn->close();
        qInfo("%d operations on %lld copies: lent %d, renewed %d, returned %d; refused %d, %d, %d; "
              "twin on loan at the scan %d; another copy changed %d",
              kOps, qint64(copies.size()), done[0], done[2], done[1], refused[0], refused[2], refused[1], twinOnLoan,
              otherCopyChanged);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        QCOMPARE(otherCopyChanged, 0);
        QCOMPARE(changedOnRefusal, 0);
        QCOMPARE(storedBarcodeLost, 0);
        // Every kind of action both went through and was refused.
        for (int k = 0; k < 3; ++k)
            QVERIFY(done[k] > 20 && refused[k] > 20);
        QVERIFY(twinOnLoan > 100);
    }
};

QTEST_MAIN(tst_legacy_soak)
#include "tst_legacy_soak.moc"
