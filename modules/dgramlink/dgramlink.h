// The datagram component: queues checksummed requests for one UDP server and hands each reply
// to the request's sink, from one worker thread that keeps one request in flight.
//
// Thread safety: every operation is for the host's thread; the worker shares only the queue
// and its spare entries (under `queueMutex_`), the reply buffer (written by the worker between
// sink calls), the stop signal and the socket's receive side, which `Stop` shuts to end the
// worker's receive. `Stop`, `Close` and the last `Release` join the worker before the socket
// goes, so nothing the worker uses is freed under it. `Stop` from inside a sink call only tells
// the worker to end; the thread is joined by the next `Start`, `Stop` or the destructor.
// Ownership: the component owns its socket and worker; sinks are lent by the host.
#pragma once

#include <netinet/in.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "modules/dgramlink/dgram_packet.h"
#include "modules/dgramlink/ichat.h"
#include "modules/dgramlink/udp_socket.h"

namespace Vantor {

class impl;

// One queued request.
struct PARAM_ {
    impl* owner = nullptr;
    IChatSink* sink = nullptr;
    uint8_t packet[dgramlink::kPacketSize] = {};
    int32_t length = 0;
};

class impl : public ICHAT {
public:
    impl();
    virtual ~impl();

    void Initialize(IHubroster* manager, void* reserved) override {}
    void Uninitialize(IHubroster* manager) override {}
    bool Probe() override;
    int32_t Connect(const char* ip, uint16_t port) override;
    int32_t Close() override;
    int32_t Send(IChatSink* sink, const ChatHeader* header, const uint8_t* payload,
                 int32_t length) override;
    uint8_t* GetReplyBuffer() override { return replyBuffer_; }
    int32_t PrintReply(int32_t unused1, int32_t unused2) override;
    int32_t Start(int32_t value, uint16_t localPort, const char* ip, uint16_t remotePort) override;
    int32_t Stop() override;
    int32_t SendTo(const uint8_t* data, int32_t length) override;
    void SetSink(IChatSink* sink) override { staging_.sink = sink; }

    virtual HRESULT InternalQueryInterface(const GUID& iid, void** out);

    // The local port `Connect` binds: the setting VT_DGRAMLINK_LOCAL_PORT, default 9999.
    static uint16_t ConnectLocalPort();

private:
    void WorkerMain();
    // Waits for the reply to `request`; false when told to stop.
    bool AwaitReply(const PARAM_& request);
    void DropQueue();
    // Joins a worker that has ended or was told to end (never the calling thread itself).
    void JoinWorker();
    bool SamePeer(const sockaddr_in& from) const;

    PARAM_ staging_;
    std::mutex queueMutex_;
    std::condition_variable queueCv_;
    std::deque<std::unique_ptr<PARAM_>> queue_;
    // Entries of requests answered, for the next ones to be queued without an allocation.
    std::vector<std::unique_ptr<PARAM_>> spare_;
    bool stopping_ = false;  // under queueMutex_: wakes an idle worker
    std::unique_ptr<dgramlink::UdpSocket> sock_;
    sockaddr_in peer_{};
    dgramlink::StopSignal stopEvent_;
    int32_t startValue_ = 0;
    uint8_t replyBuffer_[dgramlink::kPacketSize] = {};
    // The worker's own: the traffic dump's text and the copy of the payload a sink is lent,
    // kept from one request to the next so a round trip allocates nothing.
    std::string dump_;
    std::vector<uint8_t> payloadCopy_;
    std::thread worker_;
};

}  // namespace Vantor
