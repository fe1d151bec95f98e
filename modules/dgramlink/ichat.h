// The datagram component's interface as hosts see it: `Vantor::ICHAT` and the host's
// callback object `IChatSink`.
//
// Contract: one component object per server conversation. Every operation is called from the
// host's thread; the sink is called on the component's worker thread, one call at a time, and
// the component never adds or drops a reference to it (the host keeps it alive until `Close`
// or `Stop` has returned). `GetReplyBuffer` is the 4096-byte receive buffer; read it inside
// `OnReply` (the worker overwrites it on the next receive).
#pragma once

#include <cstdint>

#include "public/base/component.h"

inline constexpr GUID IID_ICHAT = Vantor::GuidFromString("{99092909-65BB-4B6C-B3B0-8C58A77D14A3}");

namespace Vantor {

// The first 22 bytes of a request, in wire byte order as the host supplies them.
struct ChatHeader {
    uint8_t bytes[22];
};

class IChatSink {
public:
    // `code` is the Winsock error number of the failure (0 for an empty datagram); `text` is
    // "SOCKET_ERROR1" (the socket cannot be waited on at all: the request is given up),
    // "SOCKET_ERROR2" (a receive failed or a datagram did not fit) or "RECV_LEN = 0".
    virtual void OnError(int32_t code, const char* text) = 0;
    // `request` is the request as sent; `payload` a copy of its payload, valid during the call.
    virtual void OnReply(const uint8_t* request, uint8_t* payload, int32_t length) = 0;

protected:
    ~IChatSink() = default;
};

class ICHAT : public IComponent {
public:
    virtual bool Probe() = 0;
    virtual int32_t Connect(const char* ip, uint16_t port) = 0;
    virtual int32_t Close() = 0;
    // 0 when queued; -1 (nothing queued) for a payload that does not fit one datagram.
    virtual int32_t Send(IChatSink* sink, const ChatHeader* header, const uint8_t* payload,
                         int32_t length) = 0;
    virtual uint8_t* GetReplyBuffer() = 0;
    virtual int32_t PrintReply(int32_t unused1, int32_t unused2) = 0;
    // 1 started; -1 socket layer, -2 socket, -3 bind (or a worker already runs), -4 bad address.
    virtual int32_t Start(int32_t value, uint16_t localPort, const char* ip,
                          uint16_t remotePort) = 0;
    // 1 stopped; -1 nothing was started.
    virtual int32_t Stop() = 0;
    virtual int32_t SendTo(const uint8_t* data, int32_t length) = 0;
    virtual void SetSink(IChatSink* sink) = 0;

protected:
    ~ICHAT() = default;
};

}  // namespace Vantor
