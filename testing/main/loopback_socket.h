// The loopback sockets of the test servers and peers: bound to 127.0.0.1, on a free port
// unless one is asked for, so that tests running at once never meet each other's.
//
// Thread safety: none needed (each call makes its own socket).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace vt::testing {

// A socket of `type` (SOCK_STREAM or SOCK_DGRAM, with SOCK_CLOEXEC and the like) bound to
// 127.0.0.1 on `port` (0: a free one) and, with a `backlog` of 0 or more, listening; its port
// in `bound`. -1 when the system refuses any step. A port asked for is taken even while an
// earlier socket's connections linger on it.
inline int LoopbackSocket(int type, uint16_t& bound, int backlog = -1, uint16_t port = 0) {
    const int fd = ::socket(AF_INET, type, 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    if (port != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (backlog >= 0 && ::listen(fd, backlog) != 0) ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    bound = ntohs(address.sin_port);
    return fd;
}

}  // namespace vt::testing
