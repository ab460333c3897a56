/*
 * Shows a text file in a fixed-size dialog: a text area above a centred exit button that closes
 * the dialog. The constructor loads the file only when a path is given. load_file reads the whole
 * file in text mode and replaces the area's content; when the file cannot be opened, the content
 * is left as it was.
 */
#include "widgets/FileViewer.h"

#include "commonpack/guf_def.h"
#include "widgets/fixedsize.h"

#include <QFile>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextEdit>
#include <QTextStream>
#include <QVBoxLayout>

FileViewer::FileViewer(const QString &file_path) : QDialog(nullptr) {
    guf_function::set_Qss_UI(this);
    setWindowTitle(QStringLiteral("信息查看"));
    setFixedSize(800, 600);
    fitFixedSizeWhenShown(this);

    auto *layout = new QVBoxLayout(this);
    textEdit = new QTextEdit(this);
    layout->addWidget(textEdit, 1);

    auto *row = new QHBoxLayout();
    pushButton_exit = new QPushButton(QStringLiteral("退出"), this);
    // The stretches on both sides keep the button centred.
    row->addStretch();
    row->addWidget(pushButton_exit);
    row->addStretch();
    layout->addLayout(row);
    connect(pushButton_exit, &QPushButton::clicked, this, &QDialog::close);

    if (!file_path.isEmpty())
        load_file(file_path);
}

void FileViewer::load_file(const QString &file_path) {
    QFile file(file_path);
    // Text mode turns line endings into "\n" before the text reaches the area.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QTextStream in(&file);
    const QString text = in.readAll();
    file.close();
    textEdit->setPlainText(text);
}
