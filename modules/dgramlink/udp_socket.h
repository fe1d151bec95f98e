// A non-blocking IPv4 UDP socket with the Winsock error numbers the component reports, and a
// stop signal that wakes a waiting worker at once.
//
// Winsock mapping: WSAStartup/WSACleanup have nothing to do here; socket, bind, sendto,
// recvfrom and closesocket are the POSIX calls; `select` with a time-out becomes one `poll` on
// the socket and the stop signal; `WSAGetLastError` is `LastError()`, errno mapped to WSAE*
// numbers (10035 would-block, 10040 message too long, 10048 address in use, 10054 connection
// reset...). Linux truncates an oversize datagram silently; `ReceiveFrom` reports it as the
// failure Windows gives (WSAEMSGSIZE).
//
// Thread safety: one thread sends and receives while another may call `StopSignal::Raise`;
// the socket is closed only after the worker has ended.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace dgramlink {

constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAEHOSTUNREACH = 10065;

int WsaErrorFromErrno(int error);

// A manual-reset signal that a poll can wait on (an eventfd); its state is also kept in an
// atomic, so looking at it costs no system call.
class StopSignal {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;
    void Raise();
    void Clear();
    bool IsRaised() const;
    int fd() const { return fd_; }

private:
    int fd_;
    std::atomic<bool> raised_{false};
};

enum class WaitResult { Readable, TimedOut, Stopped, Failed };

class UdpSocket {
public:
    UdpSocket() = default;
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    bool Open();
    bool Bind(uint16_t localPort);
    bool SetNonBlocking();
    bool IsOpen() const { return fd_ >= 0; }
    bool Close();
    // Bytes taken, or -1.
    long SendTo(const uint8_t* data, size_t length, const sockaddr_in& to);
    // Waits up to `millis` for a datagram or the stop signal.
    WaitResult Wait(const StopSignal& stop, int millis);
    // The datagram's full length, or -1 (a datagram longer than `capacity` is consumed and
    // reported as -1 with WSAEMSGSIZE, its sender still filled in).
    long ReceiveFrom(uint8_t* buffer, size_t capacity, sockaddr_in* from, bool* fromKnown);

    // The Winsock number of the last failure of this thread.
    static int LastError();

private:
    int fd_ = -1;
};

}  // namespace dgramlink
