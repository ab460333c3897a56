#pragma once
// The per-user settings file config.yaml: a YAML map of scalars and sections.
// Scalars read as QString, bool, qint64 or a null QVariant; sections as
// QVariantMap. Scrambled values are stored as written (callers scramble).
#include <QString>
#include <QVariantMap>

// The file's path for this user and operating system.
QString config_path();
// The document written on a first run.
QVariantMap default_config();
// Reads the whole file, creating the folder (0700) and the default file (0600)
// when missing. Throws std::runtime_error on a failure to create, read or parse;
// a file larger than 256 KB or one that uses YAML aliases is refused so.
QVariantMap get_config();
// Replaces the whole file atomically (temporary file, then rename). A failure is
// logged ("配置文件修改失败") and reported by the result: false when not saved.
// A settings file that is a symbolic link is never written (nor through it).
bool set_config(const QVariantMap &config);
