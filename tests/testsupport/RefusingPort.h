#pragma once

#include <QtGlobal>

namespace testsupport {

// A port on 127.0.0.1 that refuses every connection for as long as this
// lives: a socket bound to it that does not listen. Unlike a port that a
// server has just given up, no other process can take it meanwhile.
class RefusingPort final
{
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

} // namespace testsupport
