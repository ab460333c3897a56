#pragma once
// A fresh library database for a database test: made through the program's own
// creation code (MySQL "5.7及以上版本" script) on the private test server, then
// upgraded and seeded as an accepted connection dialog does. The returned TestDb
// drops the database when destroyed.
//
//   void initTestCase() { VK_REQUIRE_TEST_DB(); m_db = vktest::createLibraryDatabase("circulation"); }
//   void cleanupTestCase() { m_db.reset(); }
//   MSSQL ms(m_db->settings());
#include "testdb.h"

#include <QString>
#include <memory>

namespace vktest {

// Throws std::runtime_error with the creation's or the upgrade's message on failure.
std::unique_ptr<TestDb> createLibraryDatabase(const QString &testName,
                                              const QString &useType = QStringLiteral("通用版"));

}  // namespace vktest
