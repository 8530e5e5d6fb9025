/*
 * Reads, writes and edits the settings record through protobuf reflection, so key names and value
 * types come from the IpcSettingsMessage schema rather than a hand-written list. The same
 * field-by-field conversion serves three forms: JSON for the file, KEY=VALUE text for single
 * changes, and defaultSettings as the starting record. A parse touches the caller's message only
 * after its input has passed every check, so rejected input leaves the record as it was.
 */
#include "tools/standin/StandinSettings.h"

#include <QFile>
#include <QFileDevice>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>

#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace standin {

namespace {

using google::protobuf::FieldDescriptor;

const google::protobuf::Descriptor* recordDescriptor()
{
    return xanoIpc::IpcSettingsMessage::descriptor();
}

// Linear search over the schema's fields, null when none matches; for example, "proxypassword"
// finds proxyPassword only with CaseInsensitive.
const FieldDescriptor* fieldNamed(const QString& name, Qt::CaseSensitivity sensitivity)
{
    const google::protobuf::Descriptor* descriptor = recordDescriptor();
    for (int i = 0; i < descriptor->field_count(); ++i) {
        const FieldDescriptor* field = descriptor->field(i);
        if (QString::compare(QString::fromStdString(field->name()), name, sensitivity) == 0) {
            return field;
        }
    }
    return nullptr;
}

// The names come in schema declaration order, for the error messages that list known keys.
QString knownKeys()
{
    QStringList names;
    const google::protobuf::Descriptor* descriptor = recordDescriptor();
    for (int i = 0; i < descriptor->field_count(); ++i) {
        names << QString::fromStdString(descriptor->field(i)->name());
    }
    return names.join(QStringLiteral(", "));
}

bool parseBool(const QString& text, bool& value)
{
    // Case is folded, so "TRUE" and "False" pass, while "yes" and "" fail.
    const QString lower = text.toLower();
    if (lower == QLatin1String("1") || lower == QLatin1String("true")) {
        value = true;
        return true;
    }
    if (lower == QLatin1String("0") || lower == QLatin1String("false")) {
        value = false;
        return true;
    }
    return false;
}

// Decimal digits only: no sign, no blanks, no base prefix.
bool parseUInt32(const QString& text, quint32& value)
{
    // Ten digits is the length of 4294967295, the largest uint32, so longer text cannot fit.
    // "4294967296" passes this check but fails the bound below.
    if (text.isEmpty() || text.size() > 10) {
        return false;
    }
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
    }
    bool ok = false;
    const qulonglong wide = text.toULongLong(&ok);
    if (!ok || wide > std::numeric_limits<quint32>::max()) {
        return false;
    }
    value = static_cast<quint32>(wide);
    return true;
}

} // namespace

xanoIpc::IpcSettingsMessage defaultSettings()
{
    xanoIpc::IpcSettingsMessage record;
    // Each field is set explicitly, even to empty or zero, so that each one counts as present for
    // HasField and MergeFrom.
    record.set_isshowtrayicon(true);
    record.set_isautoupdate(false);
    record.set_isuseproxy(false);
    record.set_proxyhost(std::string());
    record.set_proxyport(0);
    record.set_isuseproxyauthorization(false);
    record.set_proxyuser(std::string());
    record.set_proxypassword(std::string());
    record.set_isenableservicedesk(true);
    record.set_isfollowloginswitch(false);
    return record;
}

QJsonObject settingsToJson(const xanoIpc::IpcSettingsMessage& record)
{
    QJsonObject json;
    const google::protobuf::Reflection* reflection = record.GetReflection();
    const google::protobuf::Descriptor* descriptor = recordDescriptor();
    for (int i = 0; i < descriptor->field_count(); ++i) {
        const FieldDescriptor* field = descriptor->field(i);
        // Fields that are not present are left out, so a partial record writes only the keys it
        // holds.
        if (!reflection->HasField(record, field)) {
            continue;
        }
        const QString key = QString::fromStdString(field->name());
        switch (field->cpp_type()) {
        case FieldDescriptor::CPPTYPE_BOOL:
            json.insert(key, reflection->GetBool(record, field));
            break;
        case FieldDescriptor::CPPTYPE_UINT32:
            // Widened to qint64 because QJsonValue has no unsigned type, and an int would make
            // values above 2147483647 negative.
            json.insert(key, static_cast<qint64>(reflection->GetUInt32(record, field)));
            break;
        case FieldDescriptor::CPPTYPE_STRING:
            json.insert(key, QString::fromStdString(reflection->GetString(record, field)));
            break;
        default:
            // The record holds booleans, one port and strings only.
            assert(false);
            break;
        }
    }
    return json;
}

bool settingsFromJson(const QJsonObject& json, xanoIpc::IpcSettingsMessage& record, QString& error)
{
    // Fields go into a fresh message, and record is replaced whole only after every key has
    // passed. Keys absent from the JSON are therefore absent from record afterwards.
    xanoIpc::IpcSettingsMessage read;
    const google::protobuf::Reflection* reflection = read.GetReflection();
    for (auto it = json.begin(); it != json.end(); ++it) {
        // Matching is case-sensitive here, unlike parseSettingAssignment, so a file must spell
        // each key as the schema does.
        const FieldDescriptor* field = fieldNamed(it.key(), Qt::CaseSensitive);
        if (field == nullptr) {
            error = QStringLiteral("unknown settings key \"%1\" (known: %2)").arg(it.key(), knownKeys());
            return false;
        }
        const QJsonValue value = it.value();
        switch (field->cpp_type()) {
        case FieldDescriptor::CPPTYPE_BOOL:
            if (!value.isBool()) {
                error = QStringLiteral("\"%1\" must be true or false").arg(it.key());
                return false;
            }
            reflection->SetBool(&read, field, value.toBool());
            break;
        case FieldDescriptor::CPPTYPE_UINT32: {
            const double number = value.toDouble(-1);
            if (!value.isDouble() || number < 0 || number > std::numeric_limits<quint32>::max()
                || std::floor(number) != number) {
                error = QStringLiteral("\"%1\" must be a whole number from 0 to 4294967295").arg(it.key());
                return false;
            }
            reflection->SetUInt32(&read, field, static_cast<quint32>(number));
            break;
        }
        case FieldDescriptor::CPPTYPE_STRING:
            if (!value.isString()) {
                error = QStringLiteral("\"%1\" must be a string").arg(it.key());
                return false;
            }
            reflection->SetString(&read, field, value.toString().toStdString());
            break;
        default:
            assert(false);
            break;
        }
    }
    record = read;
    return true;
}

bool loadSettingsFile(const QString& path, xanoIpc::IpcSettingsMessage& record, QString& error)
{
    // Opened without waiting and checked before the first read: a FIFO would
    // block the open, or the read, until someone writes to it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = QStringLiteral("cannot read %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat info;
    // Only regular files are read; a directory, device or FIFO is refused before any byte is read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        error = QStringLiteral("cannot read %1: not a regular file").arg(path);
        return false;
    }
    QFile file;
    // With AutoCloseHandle, the QFile closes the descriptor when it is destroyed, so the early
    // returns below need no close of their own.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    // Read one byte past the bound, so that a larger file is noticed without reading it all.
    const QByteArray data = file.read(kMaxSettingsFileSize + 1);
    // A file of exactly kMaxSettingsFileSize bytes passes; one more byte makes it fail.
    if (data.size() > kMaxSettingsFileSize) {
        error = QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(kMaxSettingsFileSize);
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        error = QStringLiteral("%1 is not JSON: %2 at offset %3")
                    .arg(path, parseError.errorString())
                    .arg(parseError.offset);
        return false;
    }
    if (!document.isObject()) {
        error = QStringLiteral("%1 does not hold a JSON object").arg(path);
        return false;
    }
    QString reason;
    // On failure record is left untouched, and the reason is prefixed with the path.
    if (!settingsFromJson(document.object(), record, reason)) {
        error = path + QStringLiteral(": ") + reason;
        return false;
    }
    return true;
}

bool saveSettingsFile(const QString& path, const xanoIpc::IpcSettingsMessage& record, QString& error)
{
    // QSaveFile writes to a temporary file and replaces path only on commit, so any failure below
    // leaves the old file in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    // The temporary file is made readable by its owner only before the secret is written into it.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        error = QStringLiteral("cannot restrict the permissions of %1: %2").arg(path, file.errorString());
        // Discards the temporary file, leaving path as it was.
        file.cancelWriting();
        return false;
    }
    // Only present fields are written, through settingsToJson; the output is indented for reading.
    const QByteArray data = QJsonDocument(settingsToJson(record)).toJson(QJsonDocument::Indented);
    if (file.write(data) != data.size() || !file.commit()) {
        error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

bool parseSettingAssignment(const QString& assignment, xanoIpc::IpcSettingsMessage& changes, QString& error)
{
    const int equals = assignment.indexOf(QLatin1Char('='));
    // A result of 0 or less rejects both text without "=" (-1) and an empty key ("=1").
    // "proxyPassword=" is accepted, with empty text.
    if (equals <= 0) {
        error = QStringLiteral("\"%1\" is not KEY=VALUE").arg(assignment);
        return false;
    }
    const QString key = assignment.left(equals);
    // The value is everything after the first "=", so "proxyPassword=a=b" sets "a=b".
    const QString text = assignment.mid(equals + 1);
    // Case-insensitive, so a key typed as a command need not match the schema's case.
    const FieldDescriptor* field = fieldNamed(key, Qt::CaseInsensitive);
    if (field == nullptr) {
        error = QStringLiteral("unknown setting \"%1\" (known: %2)").arg(key, knownKeys());
        return false;
    }
    const google::protobuf::Reflection* reflection = changes.GetReflection();
    switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_BOOL: {
        bool value = false;
        if (!parseBool(text, value)) {
            error = QStringLiteral("%1 takes 1, 0, true or false, not \"%2\"").arg(key, text);
            return false;
        }
        reflection->SetBool(&changes, field, value);
        return true;
    }
    case FieldDescriptor::CPPTYPE_UINT32: {
        quint32 value = 0;
        if (!parseUInt32(text, value)) {
            error = QStringLiteral("%1 takes a number from 0 to 4294967295, not \"%2\"").arg(key, text);
            return false;
        }
        reflection->SetUInt32(&changes, field, value);
        return true;
    }
    case FieldDescriptor::CPPTYPE_STRING:
        // String values take any text as it is, the empty string included, with no further check.
        reflection->SetString(&changes, field, text.toStdString());
        return true;
    default:
        assert(false);
        return false;
    }
}

} // namespace standin
