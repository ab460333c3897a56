#pragma once
// The workstation's date. Everything that compares with or prints "today" on
// the client side (a reader's expiry, the due date shown after a lending, ...)
// asks here, so that tests can set the day.
#include <QDate>

class WorkDate {
public:
    WorkDate() = delete;

    // The set day while an override is in force, else the local date of the
    // workstation's clock.
    static QDate today();
    // Fixes today() to the given day; a null date clears the override.
    static void setOverride(const QDate &date);
    static void clearOverride();
    static bool hasOverride();
};
