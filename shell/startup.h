#pragma once
// The program's start-up after the application object exists: splash test,
// connection dialog when needed, login, main window and the event loop.
class QApplication;

// Sets the windowing environment; call before the application object exists.
void prepareWindowingEnvironment(const char *argv0);
// Runs the program and returns its exit code.
int runStartup(QApplication &app);
