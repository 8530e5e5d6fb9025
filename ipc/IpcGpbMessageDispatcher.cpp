/*
 * Translates between the wrappers and the xanoIpc::IpcMessage envelope. messageWithData parses one
 * frame's payload and moves the sub-message chosen by the envelope's type (and, for settings, its
 * direction) into a new wrapper that the caller owns. serializeMessage reads the wrapper's
 * reported kind, checks the wrapper's class, copies its payload into the matching envelope field
 * and encodes the envelope. getDebugString renders an envelope for logs, masking on a copy so the
 * caller's message is left unchanged.
 */
#include "ipc/IpcGpbMessageDispatcher.h"

#include "agent/MiscUtils.h"
#include "ipc/IpcAboutBoxInfo.h"
#include "ipc/IpcAuthQuery.h"
#include "ipc/IpcCommandQuery.h"
#include "ipc/IpcNotificationQuery.h"
#include "ipc/IpcRemoteConnectionMessage.h"
#include "ipc/IpcServiceDeskTicketMessage.h"
#include "ipc/IpcSettingsQuery.h"
#include "ipc/IpcSettingsResponse.h"

#include <QtGlobal>

#include <type_traits>

namespace {

// The payload is moved out of the parsed envelope, which dies right after;
// an absent payload leaves the wrapper's own empty one in place.
template <typename Wrapper, typename Payload>
MarvikMessage* takeOut(bool present, Payload* payload)
{
    Wrapper* wrapper = nullptr;
    // IpcCommandQuery has no default constructor, so such wrappers are built from the payload's
    // default instance, which gives the same empty payload.
    if constexpr (std::is_default_constructible_v<Wrapper>) {
        wrapper = new Wrapper();
    } else {
        wrapper = new Wrapper(Payload::default_instance());
    }
    if (present) {
        wrapper->payload().Swap(payload);
    }
    return wrapper;
}

// Copies the payload of `message` into `target` when it is a `Wrapper`.
template <typename Wrapper, typename Payload>
bool copyIn(const MarvikMessage* message, Payload* target)
{
    // A wrapper whose getMessageType names a kind that belongs to another class fails this cast
    // and yields false, so nothing is written under the wrong field.
    const auto* wrapper = dynamic_cast<const Wrapper*>(message);
    if (!wrapper) {
        return false;
    }
    target->CopyFrom(wrapper->payload());
    return true;
}

} // namespace

QList<MarvikMessage*>* IpcGpbMessageDispatcher::messagesWithData(const char*, int)
{
    return nullptr;
}

MarvikMessage* IpcGpbMessageDispatcher::messageWithData(const char* data, int length)
{
    xanoIpc::IpcMessage envelope;
    // A null pointer is accepted only with a zero length. A negative length is rejected before
    // parsing.
    const bool valid = length >= 0 && (data || length == 0);
    if (!valid || !envelope.ParseFromArray(data, length)) {
        qDebug("Couldn't parse protocol buffer array (bad data)");
        return nullptr;
    }

    // The query is taken only when has_query() is true, because mutable_query() would otherwise
    // create one. Each case then checks its own field.
    xanoIpc::Query* query = envelope.has_query() ? envelope.mutable_query() : nullptr;
    // A type outside these cases leaves the switch and returns null, the same as a parse failure.
    switch (envelope.type()) {
    case xanoIpc::AUTH:
        return takeOut<IpcAuthQuery>(query && query->has_auth(), query ? query->mutable_auth() : nullptr);
    case xanoIpc::COMMAND:
        return takeOut<IpcCommandQuery>(query && query->has_command(), query ? query->mutable_command() : nullptr);
    case xanoIpc::SETTINGS:
        // Settings is the only type split by direction. A query envelope yields IpcSettingsQuery
        // even without its settings field, and any other direction is read as a response.
        if (envelope.direction() == xanoIpc::QUERY) {
            return takeOut<IpcSettingsQuery>(
                query && query->has_settings(), query ? query->mutable_settings() : nullptr);
        }
        if (envelope.has_response() && envelope.response().has_settings()) {
            return takeOut<IpcSettingsResponse>(true, envelope.mutable_response()->mutable_settings());
        }
        // A response without a settings payload still yields an empty IpcSettingsResponse, not
        // null.
        return new IpcSettingsResponse();
    case xanoIpc::NOTIFICATION:
        return takeOut<IpcNotificationQuery>(
            query && query->has_notification(), query ? query->mutable_notification() : nullptr);
    case xanoIpc::ABOUT_INFO:
        return takeOut<IpcAboutBoxInfo>(query && query->has_about(), query ? query->mutable_about() : nullptr);
    case xanoIpc::SERVICE_DESK_TICKET:
        return takeOut<IpcServiceDeskTicketMessage>(
            query && query->has_ticket(), query ? query->mutable_ticket() : nullptr);
    case xanoIpc::REMOTE_CONNECTION:
        return takeOut<IpcRemoteConnectionMessage>(
            query && query->has_remoteconnection(), query ? query->mutable_remoteconnection() : nullptr);
    }
    return nullptr;
}

std::string IpcGpbMessageDispatcher::serializeMessage(const MarvikMessage* message)
{
    if (!message) {
        return std::string();
    }
    // getMessageType fills `kind` in place. Its messageType is compared with the
    // xanoIpc::IpcMessageType cases below and later cast to that enum.
    MarvikMessage::marvik_message_t kind;
    message->getMessageType(kind);

    xanoIpc::IpcMessage envelope;
    // Every kind goes on the query side except a settings wrapper whose isResponse is nonzero.
    // isResponse is read for no other kind.
    xanoIpc::MessageDirection direction = xanoIpc::QUERY;
    bool copied = false;
    switch (kind.messageType) {
    case xanoIpc::AUTH:
        copied = copyIn<IpcAuthQuery>(message, envelope.mutable_query()->mutable_auth());
        break;
    case xanoIpc::COMMAND:
        copied = copyIn<IpcCommandQuery>(message, envelope.mutable_query()->mutable_command());
        break;
    case xanoIpc::SETTINGS:
        if (kind.isResponse != 0) {
            direction = xanoIpc::RESPONSE;
            copied = copyIn<IpcSettingsResponse>(message, envelope.mutable_response()->mutable_settings());
        } else {
            copied = copyIn<IpcSettingsQuery>(message, envelope.mutable_query()->mutable_settings());
        }
        break;
    case xanoIpc::NOTIFICATION:
        copied = copyIn<IpcNotificationQuery>(message, envelope.mutable_query()->mutable_notification());
        break;
    case xanoIpc::ABOUT_INFO:
        copied = copyIn<IpcAboutBoxInfo>(message, envelope.mutable_query()->mutable_about());
        break;
    case xanoIpc::SERVICE_DESK_TICKET:
        copied = copyIn<IpcServiceDeskTicketMessage>(message, envelope.mutable_query()->mutable_ticket());
        break;
    case xanoIpc::REMOTE_CONNECTION:
        copied = copyIn<IpcRemoteConnectionMessage>(message, envelope.mutable_query()->mutable_remoteconnection());
        break;
    default:
        break;
    }
    // A kind without an encoding, or a wrapper that is not of the class its
    // kind names, gives nothing to send.
    if (!copied) {
        return std::string();
    }
    envelope.set_direction(direction);
    envelope.set_type(static_cast<xanoIpc::IpcMessageType>(kind.messageType));
    // The partial form skips protobuf's check for unset required fields, so such a message is
    // still encoded instead of failing.
    return envelope.SerializePartialAsString();
}

std::string IpcGpbMessageDispatcher::getDebugString(const xanoIpc::IpcMessage* message)
{
    if (!message) {
        return std::string();
    }
    std::string text;
    if (message->type() == xanoIpc::SETTINGS) {
        xanoIpc::IpcMessage copy(*message);
        xanoIpc::IpcSettingsMessage* record = nullptr;
        if (copy.direction() == xanoIpc::QUERY) {
            xanoIpc::SettingsQuery* holder = copy.mutable_query()->mutable_settings();
            // has_settings is checked first because mutable_settings would create an empty record.
            // Only an existing record is masked.
            record = holder->has_settings() ? holder->mutable_settings() : nullptr;
        } else {
            xanoIpc::SettingsResponse* holder = copy.mutable_response()->mutable_settings();
            record = holder->has_settings() ? holder->mutable_settings() : nullptr;
        }
        if (record && record->has_proxypassword()) {
            // Each character becomes one asterisk, so the length still shows: a 5-character
            // password logs as five asterisks.
            record->set_proxypassword(std::string(record->proxypassword().size(), '*'));
        }
        text = copy.DebugString();
    } else {
        text = message->DebugString();
    }
    // Every line after the first gets a leading tab, which indents the dump under the log line
    // that starts it.
    return MiscUtils::replaceAll(text, "\n", "\n\t");
}
