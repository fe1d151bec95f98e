/*
 * Wraps a POSIX IPv4 UDP descriptor with Winsock-style results: every failing call stores a WSAE*
 * number, mapped from errno by WsaErrorFromErrno, in a thread-local slot that LastError reads.
 * Sends never wait; receives block until a datagram comes or StopReceiving shuts the receive side
 * from another thread. Oversize datagrams are measured with MSG_TRUNC and reported as WSAEMSGSIZE.
 */
#include "modules/dgramlink/udp_socket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace dgramlink {
namespace {

// Thread-local, so a failure on the worker does not overwrite the number another thread is about
// to read.
thread_local int lastError = 0;

void SetLastFromErrno() {
    lastError = WsaErrorFromErrno(errno);
}

}  // namespace

int WsaErrorFromErrno(int error) {
    switch (error) {
        case 0:
            return 0;
        case EINTR:
            return WSAEINTR;
        case EBADF:
            return WSAEBADF;
        case EACCES:
        case EPERM:
            return WSAEACCES;
        case EFAULT:
            return WSAEFAULT;
        case EMFILE:
        case ENFILE:
            return WSAEMFILE;
        case EAGAIN:
            return WSAEWOULDBLOCK;
        case EMSGSIZE:
            return WSAEMSGSIZE;
        case EAFNOSUPPORT:
            return WSAEAFNOSUPPORT;
        case EADDRINUSE:
            return WSAEADDRINUSE;
        case EADDRNOTAVAIL:
            return WSAEADDRNOTAVAIL;
        case ENETDOWN:
            return WSAENETDOWN;
        case ENETUNREACH:
            return WSAENETUNREACH;
        case ECONNREFUSED:
        case ECONNRESET:
            return WSAECONNRESET;
        case ENOBUFS:
        case ENOMEM:
            return WSAENOBUFS;
        case EHOSTUNREACH:
            return WSAEHOSTUNREACH;
        default:
            // Any errno not listed falls back to WSAEINVAL.
            return WSAEINVAL;
    }
}

UdpSocket::~UdpSocket() {
    Close();
}

bool UdpSocket::Open() {
    // SOCK_CLOEXEC keeps the descriptor from being inherited by child processes.
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd_ < 0) {
        SetLastFromErrno();
        return false;
    }
    return true;
}

bool UdpSocket::Bind(uint16_t localPort) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(localPort);
    if (bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        SetLastFromErrno();
        return false;
    }
    return true;
}

bool UdpSocket::Close() {
    if (fd_ < 0) {
        // A second Close, such as the destructor's after an explicit one, just reports WSAEBADF
        // and touches no descriptor.
        lastError = WSAEBADF;
        return false;
    }
    int rc = close(fd_);
    // The descriptor is forgotten even when close fails, so it is never closed twice.
    fd_ = -1;
    if (rc != 0) {
        SetLastFromErrno();
        return false;
    }
    return true;
}

long UdpSocket::SendTo(const uint8_t* data, size_t length, const sockaddr_in& to) {
    // MSG_NOSIGNAL keeps a failed send from raising SIGPIPE; MSG_DONTWAIT makes a full buffer fail
    // with WSAEWOULDBLOCK.
    ssize_t n = sendto(fd_, data, length, MSG_NOSIGNAL | MSG_DONTWAIT,
                       reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (n < 0) {
        SetLastFromErrno();
        return -1;
    }
    return static_cast<long>(n);
}

long UdpSocket::ReceiveFrom(uint8_t* buffer, size_t capacity, sockaddr_in* from, bool* fromKnown) {
    socklen_t fromLength = sizeof *from;
    *from = {};
    ssize_t n =
        recvfrom(fd_, buffer, capacity, MSG_TRUNC, reinterpret_cast<sockaddr*>(from), &fromLength);
    if (n < 0) {
        SetLastFromErrno();
        *fromKnown = false;
        return -1;
    }
    // A receive ended by `StopReceiving` has no sender.
    *fromKnown = fromLength != 0;
    if (static_cast<size_t>(n) > capacity) {
        lastError = WSAEMSGSIZE;
        return -1;
    }
    // Clearing the error on success makes an empty datagram read as length 0 with code 0.
    lastError = 0;
    return static_cast<long>(n);
}

void UdpSocket::StopReceiving() {
    // On an unconnected socket this reports ENOTCONN, yet shuts the receive side all the same
    // and wakes the waiting receive; a shut receive side never blocks again.
    shutdown(fd_, SHUT_RD);
}

int UdpSocket::LastError() {
    return lastError;
}

}  // namespace dgramlink
