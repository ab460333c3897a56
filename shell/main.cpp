/*
 * Sets the windowing environment before the application exists, then runs start-up.
 */
#include "shell/startup.h"

#include <QApplication>

int main(int argc, char *argv[]) {
    prepareWindowingEnvironment(argc > 0 ? argv[0] : "");
    QApplication app(argc, argv);
    prepareApplication(app);
    return runStartup(app);
}
