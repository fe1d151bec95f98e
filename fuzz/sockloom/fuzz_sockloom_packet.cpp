// Feeds arbitrary bytes, in reads of varying size, through sockloom's receive
// path and dispatches every complete packet (command 4 through its real
// handler, whose body parser and request checks then run).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "meshcore/sockloom/cmd_handler.h"
#include "meshcore/sockloom/log.h"
#include "meshcore/sockloom/packet.h"

namespace {

struct Sink : sockloom::Cmd_Handler_Base {
    using Cmd_Handler_Base::Cmd_Handler_Base;
    int do_handle_command(std::shared_ptr<sockloom::Pkg> pkg) override {
        // Touch every body byte, so a short buffer would show.
        unsigned sum = 0;
        for (uint32_t i = 0; i < pkg->body_size(); ++i)
            sum += pkg->body()[i];
        return sum % 7 == 0 ? -1 : 0;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        sockloom::root_logger().setLogLevel(log4cplus::OFF_LOG_LEVEL);
        return true;
    }();
    (void)quiet;
    if (size < 1)
        return 0;
    size_t chunk = data[0] % 64 + 1;
    ++data;
    --size;

    sockloom::Packet_Reader reader(1 << 16);
    sockloom::Command_Obj_Ctrl handlers;
    std::weak_ptr<sockloom::Work_Socket> no_socket;
    handlers.add_handler(std::make_shared<sockloom::Cmd_Acc_Handler>(no_socket, 4));
    handlers.add_handler(std::make_shared<Sink>(no_socket, 1000));

    using Event = sockloom::Packet_Reader::Event;
    while (size > 0) {
        const uint8_t* read = data;
        size_t length = size < chunk ? size : chunk;
        data += length;
        size -= length;
        while (true) {
            Event event = reader.next(read, length);
            if (event == Event::need_more)
                break;
            if (event == Event::header)
                continue;
            if (event != Event::packet)
                return 0;  // the connection would close here
            if (handlers.handle_cmd_pkg(reader.take_packet()) == -1)
                return 0;
        }
    }
    return 0;
}
