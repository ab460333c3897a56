#pragma once
// Captures what the code under test writes to standard output (the error log).
#include <QByteArray>
#include <QString>
#include <QTemporaryFile>

#include <cstdio>
#include <functional>
#include <unistd.h>

inline QString captureStdout(const std::function<void()> &work) {
    std::fflush(stdout);
    QTemporaryFile file;
    if (!file.open())
        return QString();
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(file.handle(), STDOUT_FILENO);
    work();
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    file.seek(0);
    return QString::fromUtf8(file.readAll());
}
