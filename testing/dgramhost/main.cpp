// dgramhost: loads the datagram component the way an outside host does and sends one request.
//
//   dgramhost <ip> <port> <proto hex> <payload text>   one request to a server, reply printed
//   dgramhost --self-test                              the same against a loopback peer of its
//                                                      own that checks the request and answers
// Exit code 0 when a reply came back.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "modules/dgramlink/ichat.h"
#include "platform/core/module.h"
#include "public/base/md5.h"
#include "testing/main/component_export.h"
#include "testing/main/loopback_socket.h"

namespace {

class WaitingSink : public Vantor::IChatSink {
public:
    explicit WaitingSink(Vantor::ICHAT* chat) : chat_(chat) {}
    void OnError(int32_t code, const char* text) override {
        std::printf("OnError(%d, %s)\n", code, text);
    }
    void OnReply(const uint8_t*, uint8_t*, int32_t length) override {
        std::printf("OnReply: payload of %d bytes, result code %d\n", length,
                    static_cast<int8_t>(chat_->GetReplyBuffer()[22]));
        std::lock_guard<std::mutex> lock(mutex_);
        replied_ = true;
        cv_.notify_all();
    }
    bool Wait(int seconds) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(seconds), [&] { return replied_; });
    }

private:
    Vantor::ICHAT* chat_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool replied_ = false;
};

// Answers one request after checking its length fields and check value; 0 when it was good.
int RunPeer(int fd) {
    std::vector<uint8_t> request(4096);
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    ssize_t n = recvfrom(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&from),
                         &fromLength);
    if (n < 54)
        return 1;
    const int payload = (request[20] << 8) | request[21];
    Vantor::Md5Context md5;
    Vantor::Md5Update(md5, request.data(), static_cast<unsigned>(22 + payload));
    const std::string check(reinterpret_cast<char*>(request.data()) + 22 + payload, 32);
    const bool good = n == 54 + payload && ((request[3] << 8) | request[4]) == 22 + payload &&
                      check == Vantor::Md5HexDigest(md5);
    std::vector<uint8_t> reply(request.begin(), request.begin() + 22);
    reply.push_back(good ? 0 : 1);
    sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
    return good ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const bool selfTest = argc == 2 && std::strcmp(argv[1], "--self-test") == 0;
    if (!selfTest && argc != 5) {
        std::fprintf(stderr, "usage: dgramhost <ip> <port> <proto hex> <payload> | --self-test\n");
        return 2;
    }
    HMODULE library = nullptr;
    auto create = vt::testing::ComponentExport(L"..\\bin\\bookling\\dgramlink.dll", &library);
    void* object = nullptr;
    if (create == nullptr || create(IID_ICHAT, &object) != 0 || object == nullptr)
        return 3;
    auto* chat = static_cast<Vantor::ICHAT*>(object);

    std::string ip = selfTest ? "127.0.0.1" : argv[1];
    uint16_t port = selfTest ? 0 : static_cast<uint16_t>(std::atoi(argv[2]));
    uint32_t proto = selfTest ? 0x1012 : static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 16));
    std::string payload = selfTest ? "self test" : argv[4];

    int peerFd = -1;
    std::thread peer;
    int peerResult = 0;
    if (selfTest) {
        peerFd = vt::testing::LoopbackSocket(SOCK_DGRAM, port);
        peer = std::thread([&] { peerResult = RunPeer(peerFd); });
    }

    chat->Probe();
    // A self test binds any free port; a real host uses Connect's configured one.
    if (selfTest)
        chat->Start(0, 0, ip.c_str(), port);
    else
        chat->Connect(ip.c_str(), port);
    Vantor::ChatHeader header{};
    header.bytes[0] = 0x02;
    header.bytes[16] = static_cast<uint8_t>(proto >> 24);
    header.bytes[17] = static_cast<uint8_t>(proto >> 16);
    header.bytes[18] = static_cast<uint8_t>(proto >> 8);
    header.bytes[19] = static_cast<uint8_t>(proto);
    WaitingSink sink(chat);
    chat->Send(&sink, &header, reinterpret_cast<const uint8_t*>(payload.data()),
               static_cast<int32_t>(payload.size()));
    const bool replied = sink.Wait(5);
    if (replied)
        chat->PrintReply(0, 0);
    chat->Close();
    chat->Release();
    if (peer.joinable()) {
        if (!replied)
            shutdown(peerFd, SHUT_RDWR);
        peer.join();
        close(peerFd);
    }
    FreeLibrary(library);
    return replied && peerResult == 0 ? 0 : 1;
}
