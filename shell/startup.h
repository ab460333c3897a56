#pragma once
// The program's start-up after the application object exists: splash test,
// connection dialog when needed, login, main window and the event loop.
class QApplication;
class QString;

// The program's title: the main window's and the splash window's title.
QString programTitle();

// Sets the windowing environment; call before the application object exists.
void prepareWindowingEnvironment(const char *argv0);
// The application-wide settings made right after the application object
// exists: the program's name in window titles, the placeholder colour, and
// Qt's own Chinese texts (standard buttons, file dialogs) from the Qt
// translations folder (or the folder "translations" beside the program).
// Returns whether Qt's translations were found and installed.
bool prepareApplication(QApplication &app);
// Runs the program and returns its exit code.
int runStartup(QApplication &app);
