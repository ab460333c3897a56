/*
 * Turns list rows into tab-separated text, encodes it in the system encoding and writes it through
 * QSaveFile, so the target is replaced only on a successful commit. listExportRows reads display
 * texts from a model. uf_exportList joins the pieces: chooseSaveFile (a replaceable chooser held
 * in one static slot, or else the Qt dialog), its own overwrite question, the write under an input
 * guard, and logging plus a message on failure.
 */
#include "commonpack/listexport.h"

#include "commonpack/dialogfolders.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/inputguard.h"
#include "commonpack/keyfold.h"
#include "commonpack/workdate.h"

#include <QAbstractItemModel>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringEncoder>

namespace {

// A function-local static holds one chooser for the whole program. It stays empty until
// setSaveFileChooser, and while it is empty chooseSaveFile shows the dialog.
SaveFileChooser &chooserSlot() {
    static SaveFileChooser chooser;
    return chooser;
}

QString defaultChooser(QWidget *parent, const QString &title, const QString &proposedName) {
    QFileDialog dialog(parent, title);
    prepareFileDialog(dialog, title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The dialog does not ask about overwriting, because uf_exportList asks its own question.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setNameFilters({QStringLiteral("Text files (*.txt)"), QStringLiteral("All files (*)")});
    dialog.selectNameFilter(QStringLiteral("Text files (*.txt)"));
    dialog.selectFile(proposedName);
    guf_function::set_Qss_UI(&dialog, QStringLiteral(":/resqss/themes/style01_light_normal.qss"));
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return QString();
    // Only an accepted choice is remembered, under the dialog title, for the next dialog with that
    // title.
    rememberFileDialogFolder(title, files.first());
    return files.first();
}

}  // namespace

QString listExportLineEnd() {
#if defined(Q_OS_WIN)
    return QStringLiteral("\r\n");
#else
    return QStringLiteral("\n");
#endif
}

// Example on Windows: rows {{"a", ""}, {"b"}} give "a\t\t\r\nb\t\r\n". Each cell ends with a tab,
// so an empty cell still adds one.
QByteArray listExportBytes(const QList<QStringList> &rows, bool *ok) {
    QString text;
    const QString lineEnd = listExportLineEnd();
    for (const QStringList &row : rows) {
        for (const QString &cell : row) {
            text += cell;
            text += QLatin1Char('\t');
        }
        text += lineEnd;
    }
    QStringEncoder encoder(QStringConverter::System, QStringConverter::Flag::Stateless);
    QByteArray bytes = encoder.encode(text);
    // The bytes are returned even when encoding failed, so the caller must check ok before using
    // them.
    if (ok)
        *ok = !encoder.hasError();
    return bytes;
}

bool listExportWrite(const QString &path, const QList<QStringList> &rows, QString *error) {
    bool encoded = true;
    const QByteArray bytes = listExportBytes(rows, &encoded);
    if (!encoded) {
        if (error)
            *error = QStringLiteral("内容含有系统编码无法保存的字符");
        return false;
    }
    QSaveFile file(path);
    // With no direct-write fallback, a folder where the temporary file cannot be made fails at
    // open instead of being written straight into the target.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        if (error)
            *error = file.errorString();
        // Discards the temporary file, so an existing target stays untouched.
        file.cancelWriting();
        return false;
    }
    // commit moves the complete temporary file over path; until then the old file is intact.
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

QList<QStringList> listExportRows(const QAbstractItemModel *model, const std::function<bool(int)> &skipColumn) {
    QList<QStringList> rows;
    if (!model)
        return rows;
    // Only top-level rows are read, and the column count is taken once. A null skipColumn keeps
    // every column.
    const int columns = model->columnCount();
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < columns; ++c) {
            if (skipColumn && skipColumn(c))
                continue;
            cells << model->data(model->index(r, c), Qt::DisplayRole).toString();
        }
        rows << cells;
    }
    return rows;
}

void setSaveFileChooser(SaveFileChooser chooser) { chooserSlot() = std::move(chooser); }
void clearSaveFileChooser() { chooserSlot() = nullptr; }

QString chooseSaveFile(QWidget *parent, const QString &title, const QString &proposedName) {
    if (chooserSlot())
        return chooserSlot()(parent, title, proposedName);
    return defaultChooser(parent, title, proposedName);
}

bool uf_exportList(QWidget *parent, const QString &title, const QList<QStringList> &rows) {
    const QString proposed = WorkDate::today().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".txt");
    const QString path = chooseSaveFile(parent, title, proposed);
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    // The chooser does not ask about overwriting, so the question is asked here; any answer but Ok
    // stops the export with false.
    if (info.exists()) {
        const QMessageBox::StandardButton answer = askQuestion(
            parent, QStringLiteral("文件已经存在"),
            QStringLiteral("'%1'文件已经存在，是否覆盖?").arg(visibleKeyText(info.fileName())),
            QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok, QMessageBox::Question);
        if (answer != QMessageBox::Ok)
            return false;
    }
    QString error;
    bool written = false;
    {
        // The guard covers only the write, so it has ended before the failure is logged and shown.
        const BusyInputGuard oneAction;
        written = listExportWrite(path, rows, &error);
    }
    if (!written) {
        // The path and file name pass through visibleKeyText before they are logged or shown.
        guf_function::logErr(QStringLiteral("文件保存失败"), visibleKeyText(path), error);
        msgBox(QStringLiteral("错误"), QStringLiteral("文件'%1'保存失败：%2").arg(visibleKeyText(info.fileName()), error),
               QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Critical);
        return false;
    }
    return true;
}
