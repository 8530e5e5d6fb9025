#pragma once

// A listening socket on 127.0.0.1 with a free port, for the peer threads of
// the benchmarks; a benchmark without its peer cannot run, so failing ends
// the program with a line naming `who`.

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace bench {

inline int listenOnLoopback(const char* who, quint16& port)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
        || ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror(who);
        std::abort();
    }
    port = ntohs(address.sin_port);
    return listener;
}

} // namespace bench
