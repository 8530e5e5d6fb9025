#pragma once

#include <QByteArray>
#include <QtGlobal>

class QDataStream;

// The frame of the daemon link, both ways: a signed 32-bit big-endian count
// of the payload bytes, then the payload (one encoded xanoIpc::IpcMessage).
// Shared by the agent's transport and by every local peer that speaks it.
namespace IpcFrame {

constexpr int kLengthFieldSize = 4;
// Lengths are written and read through QDataStream at this version.
constexpr int kDataStreamVersion = 12;
// No message of the link comes near this; a larger or negative length field
// means the stream is not ours or is out of step, and is never allocated.
constexpr qint32 kMaxPayloadLength = 16 * 1024 * 1024;

// One whole frame around the `length` bytes at `data`; empty when there are
// no such bytes (a negative length, or no data).
QByteArray encode(const char* data, int length);

enum class ReadResult {
    Payload, // a complete payload was taken out
    NeedMore, // wait for more bytes; nothing consumed beyond a length field
    BadLength, // the length field is negative or above kMaxPayloadLength
};

// One step of cutting frames out of the device under `stream` (which must be
// set to kDataStreamVersion). `pendingSize` carries the length of the payload
// being awaited across calls and is 0 while a length field is expected.
// On Payload, `payload` holds the frame's bytes (its buffer is reused when it
// is not shared) and `pendingSize` is 0 again. On BadLength, `pendingSize`
// holds the offending length and the stream must be dropped.
ReadResult readNext(QDataStream& stream, qint32& pendingSize, QByteArray& payload);

} // namespace IpcFrame
