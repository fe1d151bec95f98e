// The chat connection's command handlers. Each parses its command's tapwire
// message on sockloom's worker thread and queues it for the chat client's
// parse thread; a body that does not parse is refused (sockloom closes the
// connection). A closing socket tells the client it was disconnected.
//
// Thread safety: sockloom's handler contract (worker thread).
// Ownership: handlers live as long as their socket; they reach the chat
// client through the process-wide instance, pinned per call.
#pragma once

#include <memory>
#include <string>

#include "meshcore/sockloom/cmd_handler.h"

namespace sockloom {
class Work_Connector;
}

namespace Vantor::Network {

class ChatHandlerBase : public sockloom::Cmd_Handler_Base {
public:
    using sockloom::Cmd_Handler_Base::Cmd_Handler_Base;
    void on_open() override;
    void on_socket_close() override;
};

#define VT_CHAT_HANDLER(Name)                                               \
    class Name : public ChatHandlerBase {                                   \
    public:                                                                 \
        using ChatHandlerBase::ChatHandlerBase;                             \
        int do_handle_command(std::shared_ptr<sockloom::Pkg> pkg) override; \
    };

VT_CHAT_HANDLER(UserLogHandler)
VT_CHAT_HANDLER(TrapHandler)
VT_CHAT_HANDLER(RecmdHandler)
VT_CHAT_HANDLER(OflMsgHandler)
VT_CHAT_HANDLER(MessageHandler)
VT_CHAT_HANDLER(MsgTransHandler)

#undef VT_CHAT_HANDLER

// The chat connection's creators, in the order the connection registers them:
// 1002, 1004, 1001, 2000, 2003, 2004, 1007, 3300.
void AddChatCreators(sockloom::Work_Connector& connector);

}  // namespace Vantor::Network
