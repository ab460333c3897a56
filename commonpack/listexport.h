#pragma once
// Text export of a list (the desk's operation log, the statistics pages): one
// line per row, every cell - empty ones too - followed by a tab, no header, no
// quoting; the system's text encoding without byte-order mark; the platform's
// line ends. The file is written whole or not at all: a failure leaves an
// existing file as it was and no partial new file behind.
//
//   const QList<QStringList> rows = listExportRows(ui.tableWidget->model());
//   uf_exportList(this, QStringLiteral("保存流通日志信息"), rows);
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class QAbstractItemModel;
class QWidget;

// The line end written after each row: "\r\n" on Windows, "\n" elsewhere.
QString listExportLineEnd();

// The file's bytes for rows (system encoding). ok is false when a cell holds a
// character that the system encoding cannot represent; nothing is then written.
QByteArray listExportBytes(const QList<QStringList> &rows, bool *ok = nullptr);

// Writes rows to path (created or replaced). False with *error set when the
// file cannot be written; the disk then holds what it held before.
bool listExportWrite(const QString &path, const QList<QStringList> &rows, QString *error = nullptr);

// The cell texts of a model's rows, top to bottom, in column order; a cell
// without a value gives an empty text. Columns for which skipColumn answers
// true are left out (a list page's hidden columns).
QList<QStringList> listExportRows(const QAbstractItemModel *model,
                                  const std::function<bool(int column)> &skipColumn = {});

// The save dialog of an export: any name may be chosen, no overwrite question
// of its own, filters "Text files (*.txt);;All files (*)", the proposed name
// today's date + ".txt"; it opens in the folder of its last export (its title
// is its key, dialogfolders.h) or in the user's documents folder. Returns the
// chosen path unchanged, or an empty text when cancelled. Tests install their
// own chooser.
using SaveFileChooser = std::function<QString(QWidget *parent, const QString &title, const QString &proposedName)>;
void setSaveFileChooser(SaveFileChooser chooser);
void clearSaveFileChooser();
QString chooseSaveFile(QWidget *parent, const QString &title, const QString &proposedName);

// The whole export: the save dialog titled title; for an existing file the
// question "文件已经存在" (stop on "取消"); the write; a failure reported under
// "错误". Returns true when the file was written.
bool uf_exportList(QWidget *parent, const QString &title, const QList<QStringList> &rows);
