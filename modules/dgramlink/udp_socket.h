// A blocking IPv4 UDP socket with the Winsock error numbers the component reports, whose
// receive another thread can end at once.
//
// Winsock mapping: WSAStartup/WSACleanup have nothing to do here; socket, bind, sendto,
// recvfrom and closesocket are the POSIX calls; the worker's `select` with a time-out before
// each `recvfrom` becomes the blocking `recvfrom` itself (one system call per datagram, as a
// plain client makes), and the stop that ended the select ends it by shutting the socket's
// receive side; `WSAGetLastError` is `LastError()`, errno mapped to WSAE* numbers (10035
// would-block, 10040 message too long, 10048 address in use, 10054 connection reset...).
// Sends never block: a full send buffer fails as the non-blocking Winsock socket's send does.
// Linux truncates an oversize datagram silently; `ReceiveFrom` reports it as the failure
// Windows gives (WSAEMSGSIZE).
//
// Thread safety: one thread sends and receives while another may call `StopSignal::Raise`
// and `StopReceiving`; the socket is closed only after the worker has ended.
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

// A manual-reset flag that tells the worker to end; looking at it costs no system call.
class StopSignal {
public:
    void Raise() { raised_.store(true); }
    void Clear() { raised_.store(false); }
    bool IsRaised() const { return raised_.load(); }

private:
    std::atomic<bool> raised_{false};
};

class UdpSocket {
public:
    UdpSocket() = default;
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    bool Open();
    bool Bind(uint16_t localPort);
    bool IsOpen() const { return fd_ >= 0; }
    bool Close();
    // Bytes taken, or -1 (WSAEWOULDBLOCK when the send buffer is full: it never waits).
    long SendTo(const uint8_t* data, size_t length, const sockaddr_in& to);
    // Waits for the next datagram and returns its full length, or -1 (a datagram longer than
    // `capacity` is consumed and reported as -1 with WSAEMSGSIZE, its sender still filled in).
    // After `StopReceiving` it returns at once: a queued datagram or 0 with `fromKnown` false.
    long ReceiveFrom(uint8_t* buffer, size_t capacity, sockaddr_in* from, bool* fromKnown);
    // Ends a `ReceiveFrom` waiting on another thread, and makes every later one return at once.
    void StopReceiving();

    // The Winsock number of the last failure of this thread.
    static int LastError();

private:
    int fd_ = -1;
};

}  // namespace dgramlink
