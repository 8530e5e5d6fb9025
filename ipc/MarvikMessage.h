#pragma once

// Base of the typed message wrappers. Each wrapper holds one payload message
// of the daemon link by value; the codec builds the envelope around it.
// Wrappers are plain heap objects, deleted through this base.
class MarvikMessage
{
public:
    // The kind of a wrapper: the envelope type that carries its payload, and
    // whether it travels on the response side (read for SETTINGS only).
    struct marvik_message_t
    {
        int messageType = 0;
        int isResponse = 0;
    };

    MarvikMessage() = default;
    virtual ~MarvikMessage() = default;

    // Fills both fields of `type` and returns it.
    virtual marvik_message_t& getMessageType(marvik_message_t& type) const = 0;
};
