/*
 * Remembers, for each dialog key, the folder a file dialog last used, in a map kept under one
 * section of the settings read by get_config and written by set_config. fileDialogFolder reads
 * that folder and falls back when it is missing. prepareFileDialog applies the folder and a
 * minimum size, and rememberFileDialogFolder stores the chosen file's folder afterwards. Settings
 * errors are logged and never reach the caller.
 */
#include "commonpack/dialogfolders.h"

#include "commonpack/config.h"
#include "commonpack/guf_def.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
const QString kSection = QStringLiteral("FileDialogFolders");
}

QString fileDialogFolder(const QString &key) {
    try {
        const QString saved = get_config().value(kSection).toMap().value(key).toString();
        // A saved folder that has since been removed is ignored, and the fallbacks apply.
        if (!saved.isEmpty() && QFileInfo(saved).isDir())
            return saved;
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("读取配置文件失败"), e);
    }
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

void prepareFileDialog(QFileDialog &dialog, const QString &key) {
    dialog.setDirectory(fileDialogFolder(key));
    dialog.setSizeGripEnabled(false);   // its grip would sit on the corner of 取消
    const int line = dialog.fontMetrics().height();
    // The minimum size grows with the font: a line height of 20 pixels gives at least 880 by 520.
    // expandedTo keeps any larger size hint.
    dialog.resize(dialog.sizeHint().expandedTo(QSize(line * 44, line * 26)));
}

void rememberFileDialogFolder(const QString &key, const QString &chosenPath) {
    if (chosenPath.isEmpty())
        return;
    const QString folder = QFileInfo(chosenPath).absolutePath();
    try {
        QVariantMap config = get_config();
        QVariantMap section = config.value(kSection).toMap();
        if (section.value(key).toString() == folder)
            return;
        section[key] = folder;
        config[kSection] = section;
        set_config(config);
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("读取配置文件失败"), e);
    }
}
