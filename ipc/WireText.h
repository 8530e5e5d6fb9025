#pragma once

#include <QString>

#include <algorithm>
#include <string>

// Text at the message boundary: strings on the wire are UTF-8 bytes.
namespace WireText {

// Received text ends at its first NUL byte.
inline QString fromWire(const std::string& bytes)
{
    const std::string::size_type end = std::min(bytes.find('\0'), bytes.size());
    return QString::fromUtf8(bytes.data(), static_cast<int>(end));
}

// Sent text is the whole UTF-8 encoding.
inline std::string toWire(const QString& text)
{
    return text.toUtf8().toStdString();
}

} // namespace WireText
