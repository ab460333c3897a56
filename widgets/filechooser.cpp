#include "widgets/filechooser.h"

#include "commonpack/dialogfolders.h"
#include "commonpack/guf_def.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QListView>
#include <QStyle>
#include <QTreeView>

namespace {

FileNameProvider &provider()
{
    static FileNameProvider p;
    return p;
}

// The detail view's size, type and date columns as wide as their texts (Qt
// sizes them for short English samples, which the dialog's font and the
// Chinese type names and dates outgrow); the name takes the rest of the width.
// The list of places at the left is as wide as its entries.
void fitColumns(QFileDialog &dialog)
{
    if (auto *view = dialog.findChild<QTreeView *>(QStringLiteral("treeView"))) {
        QHeaderView *header = view->header();
        header->setStretchLastSection(false);
        for (int c = 0; c < header->count(); ++c)
            header->setSectionResizeMode(c, c == 0 ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
    }
    if (auto *places = dialog.findChild<QListView *>(QStringLiteral("sidebar")))
        places->setMinimumWidth(static_cast<QAbstractItemView *>(places)->sizeHintForColumn(0) +
                                2 * places->frameWidth() + places->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
}

}  // namespace

void setFileNameProvider(FileNameProvider p)
{
    provider() = std::move(p);
}

void clearFileNameProvider()
{
    provider() = nullptr;
}

QString chooseFileName(QWidget *parent, const FileNameRequest &request)
{
    if (provider())
        return provider()(request);
    // Without a folder of its own the dialog opens where its last file was
    // chosen, or in the user's documents folder.
    QFileDialog dialog(parent, request.title, QString(), request.filter);
    prepareFileDialog(dialog, request.title);
    if (!request.directory.isEmpty())
        dialog.setDirectory(request.directory);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!request.selectedFilter.isEmpty())
        dialog.selectNameFilter(request.selectedFilter);
    if (!request.styleSheet.isEmpty())
        guf_function::set_Qss_UI(&dialog, request.styleSheet);
    fitColumns(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    const QString chosen = dialog.selectedFiles().first();
    if (request.directory.isEmpty())
        rememberFileDialogFolder(request.title, chosen);
    return chosen;
}

QString chooseOpenFileName(QWidget *parent, const QString &title, const QString &directory, const QString &filter,
                           const QString &selectedFilter, const QString &styleSheet)
{
    return chooseFileName(parent, {false, title, directory, filter, selectedFilter, styleSheet});
}

QString chooseSaveFileName(QWidget *parent, const QString &title, const QString &directory, const QString &filter,
                           const QString &selectedFilter, const QString &styleSheet)
{
    return chooseFileName(parent, {true, title, directory, filter, selectedFilter, styleSheet});
}
