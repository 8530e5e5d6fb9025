/*
 * Writes and cuts the length-prefixed frames of the daemon link. encode builds a frame in one
 * buffer. readNext is called again each time bytes arrive, and a half-read frame's length is
 * carried in the caller's pendingSize.
 */
#include "ipc/IpcFrame.h"

#include <QDataStream>
#include <QIODevice>

#include <limits>

namespace IpcFrame {

QByteArray encode(const char* data, int length)
{
    // The upper bound keeps length plus the 4-byte field within int for the reserve below.
    if (length < 0 || length > std::numeric_limits<int>::max() - kLengthFieldSize || (!data && length > 0)) {
        return QByteArray();
    }
    QByteArray frame;
    frame.reserve(length + kLengthFieldSize);
    QDataStream stream(&frame, QIODevice::WriteOnly);
    stream.setVersion(kDataStreamVersion);
    stream << qint32(length);
    if (length > 0) {
        stream.writeRawData(data, length);
    }
    return frame;
}

ReadResult readNext(QDataStream& stream, qint32& pendingSize, QByteArray& payload)
{
    QIODevice* device = stream.device();
    if (pendingSize == 0) {
        if (device->bytesAvailable() < kLengthFieldSize) {
            return ReadResult::NeedMore;
        }
        stream >> pendingSize;
        if (pendingSize < 0 || pendingSize > kMaxPayloadLength) {
            return ReadResult::BadLength;
        }
    }
    // Reached directly when an earlier call already read the length. With 100 bytes awaited and 60
    // buffered, it returns NeedMore and keeps pendingSize at 100.
    if (device->bytesAvailable() < pendingSize) {
        return ReadResult::NeedMore;
    }
    // Reuses the caller's buffer when it is large enough and not shared.
    payload.resize(pendingSize);
    if (pendingSize > 0) {
        stream.readRawData(payload.data(), pendingSize);
    }
    pendingSize = 0;
    return ReadResult::Payload;
}

} // namespace IpcFrame
