/*
 * Turns packets on the chat connection into InboundPacket entries for the chat client.
 * AddChatCreators maps command numbers to handler classes. Each do_handle_command calls Queue with
 * its command's tapwire type. Queue then parses the body, fills command, sub-command and SN, and
 * pushes the entry to the client from CurrentIMParser. ChatHandlerBase hooks the socket's close so
 * that the same client learns of the disconnect.
 */
#include "meshcore/service/SnaporaIM/Handler/chat_handlers.h"

#include "meshcore/service/SnaporaIM/im_parser.h"
#include "meshcore/service/proto/tapwire.pb.h"
#include "meshcore/sockloom/log.h"
#include "meshcore/sockloom/work_connector.h"
#include "meshcore/sockloom/work_socket.h"

namespace Vantor::Network {

namespace {

// Parses the packet body as M and queues it; the head gives the sub-command
// and SN unless fixed ones are passed.
template <class M>
int Queue(const std::shared_ptr<sockloom::Pkg>& pkg, int command, bool headSub, bool headSn,
          const char* error) {
    // With no chat client alive, the packet is refused just like a bad body.
    auto client = CurrentIMParser();
    if (!client)
        return -1;
    auto message = std::make_unique<M>();
    // A null package and a body that fails to parse both log the caller's text and return -1.
    if (!pkg || !message->ParseFromArray(pkg->body(), static_cast<int>(pkg->body_size()))) {
        SL_LOG_ERROR(error);
        return -1;
    }
    auto packet = std::make_unique<InboundPacket>();
    packet->command = command;
    // Messages whose head is unused get sub-command 1 and SN 0, so a 1004 notice always arrives as
    // 1 and 0.
    packet->subCommand = headSub ? message->head().csubcommand() : 1;
    packet->sn = headSn ? message->head().ddwrndnum() : 0;
    packet->message = std::move(message);
    client->PushData(std::move(packet));
    return 0;
}

}  // namespace

// Adding itself to the socket's close list is what makes on_socket_close run for this handler.
void ChatHandlerBase::on_open() {
    if (auto s = socket())
        s->socket_close_handlers.push_back(shared_from_this());
}

void ChatHandlerBase::on_socket_close() {
    if (auto client = CurrentIMParser())
        client->OnDisconnect(socket().get());
}

int UserLogHandler::do_handle_command(std::shared_ptr<sockloom::Pkg> pkg) {
    return Queue<Tapwire::UserAck>(pkg, cmd_, true, true,
                                   "UserLogHandler::do_handle_command | Unrecognized Data Packet ");
}

int TrapHandler::do_handle_command(std::shared_ptr<sockloom::Pkg> pkg) {
    // One class serves both 1002 and 1004, and cmd_ picks the message type. Only the
    // forced-offline request takes its SN from the head.
    if (cmd_ == 1002)
        return Queue<Tapwire::ForceUserOfflineReq>(
            pkg, cmd_, false, true,
            "TrapHandler::do_handle_command | Unrecognized Data Packet | IM_CMD_FORCEOLREQ");
    return Queue<Tapwire::NoticeUserStatChangeReq>(
        pkg, cmd_, false, false,
        "TrapHandler::do_handle_command | Unrecognized Data Packet | IM_CMD_TRAPSTATUSREQ");
}

int RecmdHandler::do_handle_command(std::shared_ptr<sockloom::Pkg> pkg) {
    return Queue<Tapwire::UserRecommandAck>(
        pkg, cmd_, false, true, "RecmdHandler::do_handle_command | Unrecognized Data Packet");
}

int OflMsgHandler::do_handle_command(std::shared_ptr<sockloom::Pkg> pkg) {
    return Queue<Tapwire::OfflineMessageReq>(
        pkg, cmd_, false, true, "OflMsgHandler::do_handle_command | Unrecognized Data Packet");
}

int MessageHandler::do_handle_command(std::shared_ptr<sockloom::Pkg> pkg) {
    return Queue<Tapwire::SendMessageAck>(
        pkg, cmd_, true, true, "MessageHandler::do_handle_command | Unrecognized Data Packet");
}

int MsgTransHandler::do_handle_command(std::shared_ptr<sockloom::Pkg> pkg) {
    return Queue<Tapwire::MessageComeReq>(
        pkg, cmd_, false, true, "MsgTransHandler::do_handle_command | Unrecognized Data Packet");
}

void AddChatCreators(sockloom::Work_Connector& connector) {
    using sockloom::Cmd_Handler_Creator;
    // Two pairs of numbers share a class: 1002 and 1004 go to TrapHandler, and 2000 and 3300 go to
    // OflMsgHandler, which parses both as OfflineMessageReq.
    connector.add_creator(std::make_shared<Cmd_Handler_Creator<1002, TrapHandler>>());
    connector.add_creator(std::make_shared<Cmd_Handler_Creator<1004, TrapHandler>>());
    connector.add_creator(std::make_shared<Cmd_Handler_Creator<1001, UserLogHandler>>());
    connector.add_creator(std::make_shared<Cmd_Handler_Creator<2000, OflMsgHandler>>());
    connector.add_creator(std::make_shared<Cmd_Handler_Creator<2003, MessageHandler>>());
    connector.add_creator(std::make_shared<Cmd_Handler_Creator<2004, MsgTransHandler>>());
    connector.add_creator(std::make_shared<Cmd_Handler_Creator<1007, RecmdHandler>>());
    connector.add_creator(std::make_shared<Cmd_Handler_Creator<3300, OflMsgHandler>>());
}

}  // namespace Vantor::Network
