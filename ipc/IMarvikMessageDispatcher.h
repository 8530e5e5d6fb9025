#pragma once

#include <QList>

#include <string>

class MarvikMessage;

// Codec between the payload bytes of one frame and a message wrapper.
// Nothing deletes a codec through this interface.
class IMarvikMessageDispatcher
{
public:
    // For a buffer holding several messages; the caller owns the list and its wrappers.
    virtual QList<MarvikMessage*>* messagesWithData(const char* data, int length) = 0;
    // A new wrapper owned by the caller, or null when the bytes are unusable.
    virtual MarvikMessage* messageWithData(const char* data, int length) = 0;
    // Empty when the wrapper's kind has no encoding.
    virtual std::string serializeMessage(const MarvikMessage* message) = 0;

protected:
    ~IMarvikMessageDispatcher() = default;
};
