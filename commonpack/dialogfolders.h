#pragma once
// The folder a file dialog opens in. Each dialog has its own key (its title);
// the settings file keeps, in the section "FileDialogFolders", the folder of
// the file last chosen in it (the last export's folder for a save dialog).
//
//   const QString start = fileDialogFolder(QStringLiteral("保存流通日志信息"));
//   ... the user chooses /data/logs/2025-03-01.txt, the file is written ...
//   rememberFileDialogFolder(QStringLiteral("保存流通日志信息"), path);
#include <QString>

class QFileDialog;

// The dialog's remembered folder while it exists; else the user's documents
// folder when it exists; else his home folder.
QString fileDialogFolder(const QString &key);

// Opens the dialog in fileDialogFolder(key), at a size that shows the folder
// list, the names and the buttons whole in the dialog's font.
void prepareFileDialog(QFileDialog &dialog, const QString &key);

// Keeps the folder that holds chosenPath as the dialog's folder (the settings
// file is written only when it changes; a failure to write is only logged).
void rememberFileDialogFolder(const QString &key, const QString &chosenPath);
