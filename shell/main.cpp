#include "shell/startup.h"

#include <QApplication>
#include <QPalette>

int main(int argc, char *argv[]) {
    prepareWindowingEnvironment(argc > 0 ? argv[0] : "");
    QApplication app(argc, argv);
    // The style sheets' grey for placeholder text; Qt 6.4 style sheets cannot
    // set it, the palette can.
    QPalette palette = app.palette();
    palette.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    app.setPalette(palette);
    return runStartup(app);
}
