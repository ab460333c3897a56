/*
 * Reads and writes the per-user YAML settings file. Writing turns a QVariantMap into YAML with
 * every text double-quoted, then replaces the file through QSaveFile with mode 0600 in a folder
 * created as 0700. Reading creates the default file on a first run and reads at most one byte past
 * the size limit. It rejects any alias in a first pass, loads the YAML, and then converts nodes
 * back, so quoted scalars return as text and plain ones as null, bool, integer or text. Every read
 * failure is thrown as std::runtime_error through fail.
 */
#include "commonpack/config.h"

#include "commonpack/buildsettings.h"
#include "commonpack/guf_def.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

// Both the Owner and User flags are set because Qt tracks them separately. Together they grant
// read, write and search to the owner only.
constexpr QFileDevice::Permissions kFolderMode =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
    | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
constexpr QFileDevice::Permissions kFileMode =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;

// The file is a few hundred bytes; anything far larger is not a settings file
// of this program and is refused before it is parsed.
constexpr qint64 kMaxFileBytes = 256 * 1024;

// Joins the step and its cause with a full-width colon. Callers of get_config receive this as
// std::runtime_error.
[[noreturn]] void fail(const QString &what, const QString &cause) {
    throw std::runtime_error((what + QStringLiteral("：") + cause).toStdString());
}

// Creates the settings folder (mode 0700 when it is new). Returns an empty
// text on success, else the cause.
QString ensureFolder(const QString &filePath) {
    // The folder is the absolute directory of the file path.
    const QString folder = QFileInfo(filePath).absolutePath();
    QFileInfo info(folder);
    if (info.isDir())
        return QString();
    if (info.exists())
        return folder + QStringLiteral(" 不是文件夹");
    if (!QDir().mkpath(folder))
        return folder + QStringLiteral(" 无法创建");
    // Only the last folder gets the 0700 mode; any parent folders that mkpath creates keep their
    // default mode. A failure to set the mode is not reported.
    QFile::setPermissions(folder, kFolderMode);
    return QString();
}

// ---------------------------------------------------------------------------
// Writing

void emitValue(YAML::Emitter &out, const QVariant &value);

// Keys are written in QVariantMap order, which is sorted by key, so the file's sections and keys
// always come out alphabetically.
void emitMap(YAML::Emitter &out, const QVariantMap &map) {
    out << YAML::BeginMap;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        out << YAML::Key << it.key().toStdString() << YAML::Value;
        emitValue(out, it.value());
    }
    out << YAML::EndMap;
}

void emitValue(YAML::Emitter &out, const QVariant &value) {
    // An invalid or null value becomes a YAML null, which plainScalar reads back as a null
    // QVariant.
    if (!value.isValid() || value.isNull()) {
        out << YAML::Null;
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        out << value.toBool();
        return;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        // Every listed integer type is written as a plain signed integer, so it reads back as
        // qint64. Types not listed, such as doubles and unsigned 64-bit values, fall to the
        // quoted-text default.
        out << static_cast<long long>(value.toLongLong());
        return;
    case QMetaType::QVariantMap:
        emitMap(out, value.toMap());
        return;
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        out << YAML::BeginSeq;
        for (const QVariant &item : value.toList())
            emitValue(out, item);
        out << YAML::EndSeq;
        return;
    }
    default:
        // Every text is double-quoted: "1.0", "00001" or a scrambled digit
        // string stay texts, and control characters are written escaped.
        out << YAML::DoubleQuoted << value.toString().toStdString();
        return;
    }
}

// Emits with a two-space indent and a final newline. An emitter exception reaches writeDocument,
// which catches it.
QByteArray toYaml(const QVariantMap &config) {
    YAML::Emitter out;
    out.SetIndent(2);
    emitMap(out, config);
    out << YAML::Newline;
    return QByteArray(out.c_str(), qsizetype(out.size()));
}

// ---------------------------------------------------------------------------
// Reading

// The program never writes anchors and aliases; a file with aliases is refused
// before it is loaded, since nested aliases expand without bound.
class AliasRefuser : public YAML::EventHandler {
public:
    void OnDocumentStart(const YAML::Mark &) override {}
    void OnDocumentEnd() override {}
    void OnNull(const YAML::Mark &, YAML::anchor_t) override {}
    // The throw leaves HandleNextDocument and is caught as a YAML::Exception in get_config, which
    // reports a format error.
    void OnAlias(const YAML::Mark &mark, YAML::anchor_t) override {
        throw YAML::ParserException(mark, "aliases (*name) are not allowed in the settings file");
    }
    void OnScalar(const YAML::Mark &, const std::string &, YAML::anchor_t, const std::string &) override {}
    void OnSequenceStart(const YAML::Mark &, const std::string &, YAML::anchor_t, YAML::EmitterStyle::value) override {}
    void OnSequenceEnd() override {}
    void OnMapStart(const YAML::Mark &, const std::string &, YAML::anchor_t, YAML::EmitterStyle::value) override {}
    void OnMapEnd() override {}
};

// Scans every document in the stream, not just the first one that YAML::Load keeps, so an alias
// anywhere in the file is refused.
void refuseAliases(const std::string &text) {
    std::istringstream in(text);
    YAML::Parser parser(in);
    AliasRefuser handler;
    while (parser.HandleNextDocument(handler)) {
    }
}

// symlink_status does not follow the link. The error_code form makes a missing path give false
// instead of throwing.
bool isSymLink(const QString &path) {
    std::error_code ec;
    return std::filesystem::is_symlink(std::filesystem::symlink_status(path.toStdString(), ec));
}

// The order of tests matters. An empty scalar is null, and "yes", "On" and similar words are
// booleans. Integers without leading zeros follow: "+5" becomes 5, while "00001" stays text. A
// digit run too long for qint64, such as "99999999999999999999", fails toLongLong and stays text.
QVariant plainScalar(const std::string &raw) {
    const QString s = QString::fromStdString(raw);
    static const QRegularExpression nullRe(QStringLiteral("^(~|null|Null|NULL|)$"));
    static const QRegularExpression trueRe(QStringLiteral("^(true|True|TRUE|yes|Yes|YES|on|On|ON)$"));
    static const QRegularExpression falseRe(QStringLiteral("^(false|False|FALSE|no|No|NO|off|Off|OFF)$"));
    static const QRegularExpression intRe(QStringLiteral("^[-+]?(0|[1-9][0-9]*)$"));
    if (nullRe.match(s).hasMatch())
        return QVariant();
    if (trueRe.match(s).hasMatch())
        return true;
    if (falseRe.match(s).hasMatch())
        return false;
    if (intRe.match(s).hasMatch()) {
        bool ok = false;
        const qint64 v = s.toLongLong(&ok);
        if (ok)
            return v;
    }
    // Anything else (a plain "1.0", a code with leading zeros) stays text.
    return s;
}

QVariant fromNode(const YAML::Node &node) {
    switch (node.Type()) {
    case YAML::NodeType::Null:
    case YAML::NodeType::Undefined:
        return QVariant();
    case YAML::NodeType::Scalar:
        // Quoted scalars carry the non-specific tag "!" and are always text.
        if (node.Tag() == "!" || node.Tag() == "tag:yaml.org,2002:str")
            return QString::fromStdString(node.Scalar());
        return plainScalar(node.Scalar());
    case YAML::NodeType::Sequence: {
        QVariantList list;
        for (const YAML::Node &item : node)
            list.append(fromNode(item));
        return list;
    }
    case YAML::NodeType::Map: {
        QVariantMap map;
        for (const auto &kv : node)
            map.insert(QString::fromStdString(kv.first.as<std::string>()), fromNode(kv.second));
        return map;
    }
    }
    // Reached only for a node type the switch does not list.
    return QVariant();
}

} // namespace

// Only the exact names "windows" and "linux" get their own folders; any other name from
// get_os_name gets the Library/Application Support folder.
QString config_path() {
    const QString home = QDir::homePath();
    const QString os = guf_function::get_os_name();
    QString folder;
    if (os == QLatin1String("windows"))
        folder = home + QStringLiteral("/AppData/Roaming/VkBookMngSys");
    else if (os == QLatin1String("linux"))
        folder = home + QStringLiteral("/.config/VkBookMngSys");
    else
        folder = home + QStringLiteral("/Library/Application Support/VkBookMngSys");
    return folder + QStringLiteral("/config.yaml");
}

QVariantMap default_config() {
    QVariantMap doc;
    doc.insert(QStringLiteral("name"), QStringLiteral("图书管理软件"));
    doc.insert(QStringLiteral("author"), QStringLiteral("--"));
    doc.insert(QStringLiteral("version"), QStringLiteral("1.0"));
    doc.insert(QStringLiteral("DbServerType"), QStringLiteral("MsSqlServer"));
    doc.insert(QStringLiteral("DbServerVersion"), QStringLiteral("兼容版本"));
    doc.insert(QStringLiteral("EnabledLikeSql"), false);

    doc.insert(QStringLiteral("BookCollection"), QVariantMap{
        {QStringLiteral("DCGL_COPY"), false},
        {QStringLiteral("BOOKAUTOBARID"), true},
        {QStringLiteral("BOOKAUTOPOS"), true},
        {QStringLiteral("BATCH"), QString()},
    });
    doc.insert(QStringLiteral("ReaderInputSetting"), QVariantMap{
        {QStringLiteral("ReaderRoleID"), QVariant()},
        {QStringLiteral("ReaderState"), QVariant()},
    });
    doc.insert(QStringLiteral("LoginSetting"), QVariantMap{
        {QStringLiteral("SavePassword"), false},
        {QStringLiteral("AutoLogin"), false},
        {QStringLiteral("LOGIN_NAME"), QString()},
        {QStringLiteral("LOGIN_PASSWORD"), QString()},
    });
    // The record dialog's remote look-ups start ticked only where the build
    // names their service: without an address, a new record would ask to
    // connect to a service that is not there. (REMOTEEXTEND, absent, reads
    // as ticked.)
    QVariantMap webService{
        {QStringLiteral("LOCAL"), true},
        {QStringLiteral("REMOTE"), buildsettings::isConfiguredAddress(buildsettings::VK_WEBSERVICE_URL())},
        {QStringLiteral("REMOTEURL"), QStringLiteral("自动获取可用服务器")},
        {QStringLiteral("LOGIN_USERNAME"), buildsettings::VK_WEBSERVICE_USERNAME()},
        {QStringLiteral("LOGIN_PASSWORD"), QString()},
        {QStringLiteral("INTERNETURL"), QString()},
    };
    // REMOTEEXTEND is written only as false. Once an OPAC address is configured, the key is left
    // out.
    if (!buildsettings::isConfiguredAddress(buildsettings::VK_OPAC_URL()))
        webService.insert(QStringLiteral("REMOTEEXTEND"), false);
    doc.insert(QStringLiteral("WEBSERVICECONNECTSAVE"), webService);
    auto serverSection = [](const QString &version, const QString &port) {
        return QVariantMap{
            {QStringLiteral("DbServerVersion"), version},
            {QStringLiteral("dbHost"), QString()},
            {QStringLiteral("dbPort"), guf_function::guf_decode(port, true)},
            {QStringLiteral("dbUser"), QString()},
            {QStringLiteral("dbPwd"), QString()},
            {QStringLiteral("dbName"), QString()},
        };
    };
    doc.insert(QStringLiteral("MsSqlServer"), serverSection(QStringLiteral("兼容版本"), QStringLiteral("1433")));
    doc.insert(QStringLiteral("MySql"), serverSection(QStringLiteral("8.0及以上版本"), QStringLiteral("3306")));
    return doc;
}

namespace {

// Writes the whole document atomically with mode 0600. Returns an empty text
// on success, else the cause.
QString writeDocument(const QString &path, const QVariantMap &config) {
    // The steps run in this order: folder, link check, serialisation, then writing. A
    // serialisation error therefore returns before QSaveFile is opened, and the existing file
    // stays as it was.
    const QString folderError = ensureFolder(path);
    if (!folderError.isEmpty())
        return folderError;
    // Writing would replace the link's target (and change its mode): a
    // settings file that is a symbolic link is left alone.
    if (isSymLink(path))
        return path + QStringLiteral(" 是符号链接，不经由它写入");
    QByteArray bytes;
    try {
        bytes = toYaml(config);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // The mode is set on the temporary file before any byte is written, so commit leaves the file
    // with 0600.
    file.setPermissions(kFileMode);
    if (file.write(bytes) != bytes.size()) {
        const QString cause = file.errorString();
        // A short write discards the temporary file, so the old file stays in place.
        file.cancelWriting();
        return cause;
    }
    if (!file.commit())
        return file.errorString();
    return QString();
}

} // namespace

QVariantMap get_config() {
    const QString path = config_path();
    const QString folderError = ensureFolder(path);
    if (!folderError.isEmpty())
        fail(QStringLiteral("配置文件目录创建失败"), folderError);

    if (!QFileInfo::exists(path)) {
        // On a first run the default is written and then read back like any other file, through
        // the checks below.
        const QString cause = writeDocument(path, default_config());
        if (!cause.isEmpty())
            fail(QStringLiteral("默认配置文件创建失败"), path + QStringLiteral(" ") + cause);
    }

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("配置文件打开失败"), path + QStringLiteral(" ") + file.errorString());
    // Read one byte past the limit: also a device or a growing file stops there.
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        fail(QStringLiteral("配置文件读取失败"), path + QStringLiteral(" ") + file.errorString());
    file.close();
    // A file of exactly 256 KB is read; 256 KB plus one byte is refused.
    if (bytes.size() > kMaxFileBytes)
        fail(QStringLiteral("配置文件读取失败"),
             path + QStringLiteral(" 大于 %1 KB，不是本程序的配置文件").arg(kMaxFileBytes / 1024));

    YAML::Node root;
    try {
        const std::string text = bytes.toStdString();
        refuseAliases(text);
        root = YAML::Load(text);
    } catch (const YAML::Exception &e) {
        fail(QStringLiteral("配置文件格式错误"), path + QStringLiteral(" ") + QString::fromStdString(e.what()));
    }
    // An empty file loads as a null node and is refused here, as is a top-level list or scalar.
    if (!root.IsMap())
        fail(QStringLiteral("配置文件格式错误"), path + QStringLiteral(" 的内容不是键值映射"));
    try {
        return fromNode(root).toMap();
    } catch (const YAML::Exception &e) {
        fail(QStringLiteral("配置文件格式错误"), path + QStringLiteral(" ") + QString::fromStdString(e.what()));
    }
}

bool set_config(const QVariantMap &config) {
    // Always writes the whole map passed in; keys absent from it disappear from the file.
    const QString cause = writeDocument(config_path(), config);
    if (cause.isEmpty())
        return true;
    guf_function::logErr("配置文件修改失败", cause);
    return false;
}
