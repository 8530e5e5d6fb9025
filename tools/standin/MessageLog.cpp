/*
 * Writes one compact JSON line per event through a sink and turns protocol-buffer messages into
 * JSON by reflection. describeMessage picks the payload an envelope's reader would use, fieldsOf
 * walks that payload's present fields, and valueOf converts each field by its C++ type, recursing
 * into nested messages. The proxy password is masked wherever it appears. 64-bit integers that a
 * JSON number cannot hold exactly are written as strings.
 */
#include "tools/standin/MessageLog.h"

#include "proto/xanoIpc.pb.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTime>

#include <cstdio>

namespace standin {

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

// The match is on the full name, so a field of the same short name in another message is shown
// unmasked.
const char kPasswordField[] = "xanoIpc.IpcSettingsMessage.proxyPassword";
// Integers beyond this lose digits as JSON numbers; they are written as text.
constexpr qint64 kMaxExactJsonInteger = qint64(1) << 53;

QJsonValue wideInteger(qint64 value)
{
    // 2^53 is 9007199254740992; beyond it a double cannot hold every integer, so 9007199254740993
    // would otherwise be logged rounded. The bounds are exclusive, so 2^53 itself becomes text.
    if (value > -kMaxExactJsonInteger && value < kMaxExactJsonInteger) {
        return QJsonValue(value);
    }
    return QJsonValue(QString::number(value));
}

QJsonObject fieldsOf(const Message& message);

QJsonValue valueOf(const Message& message, const FieldDescriptor* field)
{
    const Reflection* reflection = message.GetReflection();
    switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_BOOL:
        return reflection->GetBool(message, field);
    case FieldDescriptor::CPPTYPE_INT32:
        return reflection->GetInt32(message, field);
    case FieldDescriptor::CPPTYPE_UINT32:
        // Widened so values above the int32 range stay positive; every uint32 fits a JSON number
        // exactly.
        return static_cast<qint64>(reflection->GetUInt32(message, field));
    case FieldDescriptor::CPPTYPE_INT64:
        return wideInteger(reflection->GetInt64(message, field));
    case FieldDescriptor::CPPTYPE_UINT64:
        // Always text, since a uint64 cannot pass through a qint64 JSON value without risking its
        // sign or digits.
        return QString::number(reflection->GetUInt64(message, field));
    case FieldDescriptor::CPPTYPE_DOUBLE:
        return reflection->GetDouble(message, field);
    case FieldDescriptor::CPPTYPE_FLOAT:
        return reflection->GetFloat(message, field);
    case FieldDescriptor::CPPTYPE_ENUM:
        // Enum values are logged by their schema name, not their number.
        return QString::fromStdString(reflection->GetEnum(message, field)->name());
    case FieldDescriptor::CPPTYPE_STRING: {
        const std::string text = reflection->GetString(message, field);
        if (field->full_name() == kPasswordField) {
            return maskedSecret(text);
        }
        // Bad UTF-8 shows as replacement characters; the bytes stay as they came.
        return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
    }
    case FieldDescriptor::CPPTYPE_MESSAGE:
        return fieldsOf(reflection->GetMessage(message, field));
    }
    // Any C++ type not listed above gives JSON null.
    return QJsonValue();
}

// The present fields by their schema names; fields that the schema does not
// declare are counted, not shown.
QJsonObject fieldsOf(const Message& message)
{
    QJsonObject json;
    const Reflection* reflection = message.GetReflection();
    std::vector<const FieldDescriptor*> fields;
    // ListFields yields only the fields present in the message, so unset fields never appear as
    // keys.
    reflection->ListFields(message, &fields);
    for (const FieldDescriptor* field : fields) {
        // The schema of the link has no repeated fields; none is expected here.
        if (field->is_repeated()) {
            json.insert(QString::fromStdString(field->name()), QJsonValue(QStringLiteral("(repeated)")));
            continue;
        }
        json.insert(QString::fromStdString(field->name()), valueOf(message, field));
    }
    // Fields the parser did not recognise are kept as unknown fields; only their count goes to the
    // log, never their bytes.
    const int unknown = reflection->GetUnknownFields(message).field_count();
    if (unknown > 0) {
        json.insert(QStringLiteral("unknownFields"), unknown);
    }
    return json;
}

// One value in its compact JSON form.
QByteArray compactJson(const QJsonValue& value)
{
    // A QJsonDocument cannot hold a bare value, so the value is wrapped in a one-element array and
    // the brackets are cut. For example, "listening" becomes ["listening"] and then "listening",
    // quoted and escaped.
    const QByteArray array = QJsonDocument(QJsonArray {value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace

MessageLog::MessageLog()
    : m_sink([](const QByteArray& line) {
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
        std::fflush(stdout);
    })
{ }

MessageLog::MessageLog(Sink sink)
    : m_sink(std::move(sink))
{ }

void MessageLog::event(const QString& name, const QJsonObject& fields)
{
    // "event" and "time" lead the line, for the eye; the other keys follow sorted.
    const QString time = QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    // Built by hand because QJsonObject sorts its keys, which would not put "event" and "time"
    // first.
    QByteArray line = "{\"event\":" + compactJson(name) + ",\"time\":" + compactJson(time);
    QJsonObject rest = fields;
    // Removed so that caller fields cannot repeat either leading key on the line.
    rest.remove(QStringLiteral("event"));
    rest.remove(QStringLiteral("time"));
    if (!rest.isEmpty()) {
        // The compact object text starts with "{"; dropping that brace joins its keys onto the
        // line, and its closing "}" closes the whole, giving for example
        // {"event":"x","time":"12:00:00.000","a":1}.
        line += ',' + QJsonDocument(rest).toJson(QJsonDocument::Compact).mid(1);
    } else {
        line += '}';
    }
    // One sink call per event, with the newline included, so a sink always receives whole lines.
    m_sink(line + '\n');
}

void MessageLog::message(const char* dir, const xanoIpc::IpcMessage& message)
{
    QJsonObject fields = describeMessage(message);
    // "dir" is added here because describeMessage never sets it.
    fields.insert(QStringLiteral("dir"), QString::fromLatin1(dir));
    event(QStringLiteral("message"), fields);
}

QJsonObject describeMessage(const xanoIpc::IpcMessage& message)
{
    QJsonObject json;
    json.insert(QStringLiteral("type"), QString::fromStdString(xanoIpc::IpcMessageType_Name(message.type())));
    json.insert(
        QStringLiteral("direction"), QString::fromStdString(xanoIpc::MessageDirection_Name(message.direction())));

    // The reader's placement: by type alone, except SETTINGS, where the direction picks.
    const xanoIpc::Query& query = message.query();
    const Message* payload = nullptr;
    // A type not listed here leaves payload null.
    switch (message.type()) {
    case xanoIpc::AUTH:
        payload = query.has_auth() ? &query.auth() : nullptr;
        break;
    case xanoIpc::COMMAND:
        payload = query.has_command() ? &query.command() : nullptr;
        break;
    case xanoIpc::SETTINGS:
        // Only for SETTINGS does the direction choose the part: a reply carries the record under
        // response and a query under query. Every other type is read from query whatever its
        // direction.
        if (message.direction() == xanoIpc::QUERY) {
            payload = query.has_settings() ? &query.settings() : nullptr;
        } else {
            payload = message.response().has_settings() ? &message.response().settings() : nullptr;
        }
        break;
    case xanoIpc::NOTIFICATION:
        payload = query.has_notification() ? &query.notification() : nullptr;
        break;
    case xanoIpc::ABOUT_INFO:
        payload = query.has_about() ? &query.about() : nullptr;
        break;
    case xanoIpc::SERVICE_DESK_TICKET:
        payload = query.has_ticket() ? &query.ticket() : nullptr;
        break;
    case xanoIpc::REMOTE_CONNECTION:
        payload = query.has_remoteconnection() ? &query.remoteconnection() : nullptr;
        break;
    }
    // JSON null rather than an empty object when the expected part is absent, so it differs from a
    // present payload with no fields set.
    json.insert(QStringLiteral("payload"), payload ? QJsonValue(fieldsOf(*payload)) : QJsonValue());
    return json;
}

QString maskedSecret(const std::string& secret)
{
    // Every non-empty secret gives the same eight stars.
    return secret.empty() ? QString() : QStringLiteral("********");
}

QString hexPreview(const QByteArray& bytes, int limit)
{
    // toHex gives two lower-case digits per byte, so a limit of 64 yields at most 128 characters
    // plus "...". For example, bytes 01 ff with limit 1 give "01...".
    QString text = QString::fromLatin1(bytes.left(limit).toHex());
    if (bytes.size() > limit) {
        text += QStringLiteral("...");
    }
    return text;
}

} // namespace standin
