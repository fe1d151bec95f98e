// The chat client against the loopback chat peer, with a recording host
// window: the roads of requests, answers, pushes and file messages.
#include <gtest/gtest.h>
#include <log4cplus/logger.h>

#include "meshcore/service/tests/chat_fixture.h"
#include "meshcore/sockloom/log.h"
#include "meshcore/sockloom/work_socket.h"
#include "platform/user/message.h"
#include "testing/chatpeer/chatpeer_content.pb.h"

namespace Vantor::Network::testing {
namespace {

using chatpeer::Received;
using namespace std::chrono_literals;

// EXPECT rather than ASSERT, so a body that fails to parse is reported with its command and a
// default message is returned.
template <class M>
M Parse(const Received& r) {
    M m;
    EXPECT_TRUE(m.ParseFromString(r.body)) << r.cmd;
    return m;
}

// The head of a server push, addressed to kUser's id with session 0 and random number 900.
ChatPeerWire::CommonHead PushHead() {
    ChatPeerWire::CommonHead h;
    h.set_dwuserid(4242);
    h.set_ctermtype(ChatPeerWire::TermType_PC);
    h.set_dwsessionid(0);
    h.set_ddwrndnum(900);
    return h;
}

// The host's wparam carries only the low 32 bits of the 64-bit sn: 0x100000005 gives 5.
WPARAM Low(int64_t sn) {
    return static_cast<WPARAM>(static_cast<uint32_t>(sn));
}

class ChatFlow : public ChatTest {
protected:
    // Two words. The space in the second belongs to the word, since only line breaks and tabs
    // separate words.
    void WriteWords() override { WriteFilter("bad\nvery ugly\n"); }

    // Every answer is processed in arrival order, so once this round trip
    // ends, everything the client did for earlier packets has happened.
    void Settle() {
        // Clears first, so the notice waited for comes from this round trip, and later Records
        // calls see only what follows it.
        host_.Clear();
        ASSERT_TRUE(client_->OnlineTest({}));
        ASSERT_TRUE(host_.WaitFor(IM_MSG_ONLINE_STATUS));
    }

    void PushOnline(const ChatPeerWire::MessageRecord& record) {
        ChatPeerWire::MessageComeReq push;
        *push.mutable_head() = PushHead();
        *push.mutable_body()->mutable_record() = record;
        // Command 2004 carries a message pushed to an online client.
        ASSERT_TRUE(peer_.Push(2004, nullptr, push));
    }
};

TEST_F(ChatFlow, LoginPullsOfflineMessagesAndAcksThemInOrder) {
    // The id bytes must come back unchanged in the acknowledgement, which only the bytes kept as
    // sent can give.
    const std::string odd_id("id-\xFF\x80", 5);  // no code page maps these bytes back
    peer_.SetOffline({chatpeer::ChatPeer::TextRecord("a1", 5, kUser, "one bad word, bad"),
                      chatpeer::ChatPeer::TextRecord(odd_id, 6, kUser, "very ugly"),
                      chatpeer::ChatPeer::TextRecord("a3", 7, kUser, "\xE4\xBD\xA0\xE5\xA5\xBD")});
    LoginOk();

    // A successful login triggers an unencrypted pull of 30 offline messages.
    auto pull = peer_.WaitFor(3100);
    ASSERT_TRUE(pull);
    EXPECT_EQ(pull->crypto_type, 0);
    EXPECT_EQ(Parse<ChatPeerWire::PullOfflineMessageReq>(*pull).body().dwpullnum(), 30);
    // The login itself went first, with sn 1 and sub-command 1.
    auto login = peer_.Packets(1000).at(0);
    EXPECT_EQ(login.sn, 1);
    EXPECT_EQ(login.sub, 1);

    // One acknowledgement covers the whole batch, with the ids in server order.
    auto ack = peer_.WaitFor(2001);
    ASSERT_TRUE(ack);
    auto ids = Parse<ChatPeerWire::OfflineMessageAck>(*ack).body().messageids();
    ASSERT_EQ(ids.size(), 3);
    EXPECT_EQ(ids[0], "a1");
    EXPECT_EQ(ids[1], odd_id);
    EXPECT_EQ(ids[2], "a3");
    // wparam 1 marks the notice for offline messages.
    ASSERT_TRUE(host_.WaitFor(IM_MSG_RECV, [](auto& r) { return r.wparam == 1; }));
    Settle();
    // Still one after the round trip, so the batch was not acknowledged twice.
    EXPECT_EQ(peer_.Packets(2001).size(), 1u);

    std::vector<std::wstring> texts;
    while (RecvMessage* m = client_->PopMessage(true)) {
        texts.push_back(m->msgContent);
        EXPECT_EQ(m->dwCreateTime, 1700000000);
        ASSERT_EQ(m->acceptCount, 1);
        EXPECT_EQ(m->dwAcceptIDs[0], kUser);
        delete m;
    }
    // Both "bad"s in the first text are replaced, "very ugly" is replaced as one word, and the
    // third text passes through unchanged.
    EXPECT_EQ(texts, (std::vector<std::wstring>{L"one *** word, ***", L"***", L"你好"}));
    EXPECT_TRUE(peer_.Packets(2005).empty());  // offline pops are not acknowledged
}

TEST_F(ChatFlow, LoginFailureAndLoginFields) {
    // The peer answers the login with result 5, which reaches the host as wparam.
    peer_.SetLoginResult(5);
    InitAndConnect();
    ASSERT_TRUE(client_->Login(7, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    auto login = host_.WaitFor(IM_MSG_LOGIN);
    ASSERT_TRUE(login);
    EXPECT_EQ(login->wparam, 5u);
    Settle();
    // No offline pull follows a failed login.
    EXPECT_TRUE(peer_.Packets(3100).empty());
    EXPECT_FALSE(Impl().LoggedIn());

    auto req = Parse<ChatPeerWire::UserReq>(peer_.Packets(1000).at(0));
    ChatPeerWire::UserLoginReqBody only_status;
    only_status.set_cstatus(ChatPeerWire::UserStatus_Busy);
    // With every other argument 0, only the status is set, and status 7 is expected to go out as
    // Busy.
    EXPECT_EQ(req.loginbody().SerializeAsString(), only_status.SerializeAsString());
    EXPECT_EQ(req.head().dwuserid(), static_cast<uint32_t>(kUser));
    EXPECT_EQ(req.head().dwsessionid(), 77);

    // Nonzero fields are sent, while softVer 0 and the extra text stay unset. Status 2 is expected
    // to go out as Stealth.
    ASSERT_TRUE(client_->Login(2, 11, 0, 3, 0, 0, 0, 0, 0, 1));
    // An sn greater than 1 picks the second login rather than the first.
    auto second = peer_.WaitFor(1000, [](auto& r) { return r.sn > 1 && r.sub == 1; });
    ASSERT_TRUE(second);
    auto body = Parse<ChatPeerWire::UserReq>(*second).loginbody();
    EXPECT_EQ(body.cstatus(), ChatPeerWire::UserStatus_Stealth);
    EXPECT_EQ(body.dwsoftid(), 11);
    EXPECT_FALSE(body.has_dwsoftver());
    EXPECT_EQ(body.dwprovinceid(), 3);
    EXPECT_EQ(body.cusertype(), 1);
    EXPECT_FALSE(body.has_strextern());
}

TEST_F(ChatFlow, SentTextGetsItsResultBySn) {
    LoginOk();
    // Receiver 5, msgType 1, kind 0 (text).
    const int64_t sn = client_->SendIM(host_.hwnd(), {5}, 1, 0, L"a bad text", 0, 0, 0);
    ASSERT_GT(sn, 0);
    auto ok = host_.WaitFor(IM_MSG_SEND_OK);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->wparam, Low(sn));
    auto sent = Parse<ChatPeerWire::SendMessageReq>(*peer_.WaitFor(2002));
    // The returned sn travels as the head's random number, which is how the answer finds its send.
    EXPECT_EQ(sent.head().ddwrndnum(), sn);
    EXPECT_EQ(sent.head().csubcommand(), 1);
    EXPECT_EQ(sent.body().record().contentversion(), 1);
    EXPECT_FALSE(sent.body().record().has_strmsgid());
    ChatPeerContent::messageContent mc;
    ASSERT_TRUE(mc.ParseFromString(sent.body().record().messagecontent()));
    EXPECT_EQ(mc.msgcontent(), "a bad text");  // sent texts are not filtered
    EXPECT_FALSE(mc.has_filename());
    int target = 0;
    bool group = true;
    EXPECT_FALSE(client_->GetSendTarget(sn, target, group));  // a delivered send is forgotten

    // A failure with no result window goes to the notify window and is kept.
    peer_.SetSendResult(9);
    // A null result window sends the result to the window given to Init, which here is the same
    // recording window. The target is group 300 of type 2, with no receivers.
    const int64_t failed = client_->SendIM(nullptr, {}, 1, 4, L"to the group", 300, 2, 0);
    ASSERT_GT(failed, sn);
    auto fail = host_.WaitFor(IM_MSG_SEND_FAIL);
    ASSERT_TRUE(fail);
    EXPECT_EQ(fail->wparam, Low(failed));
    EXPECT_EQ(fail->lparam, 9);
    // A failed send keeps its target for one question: the first call yields the group, and the
    // second finds nothing.
    ASSERT_TRUE(client_->GetSendTarget(failed, target, group));
    EXPECT_EQ(target, 300);
    EXPECT_TRUE(group);
    EXPECT_FALSE(client_->GetSendTarget(failed, target, group));

    // Nobody to send to.
    EXPECT_EQ(client_->SendIM(nullptr, {}, 1, 0, L"x", 0, 0, 0), -1);
}

TEST_F(ChatFlow, AnswerForAnUnknownSnPostsNothing) {
    LoginOk();
    ChatPeerWire::SendMessageAck stray;
    *stray.mutable_head() = PushHead();
    // An sn the client never handed out.
    stray.mutable_head()->set_ddwrndnum(999999);
    stray.mutable_body()->set_cresult(0);
    ASSERT_TRUE(peer_.Push(2003, nullptr, stray));
    // After Settle the stray answer has been processed.
    Settle();
    EXPECT_TRUE(host_.Records(IM_MSG_SEND_OK).empty());
    EXPECT_TRUE(host_.Records(IM_MSG_SEND_FAIL).empty());
}

TEST_F(ChatFlow, OnlineMessageIsAcknowledgedWhenPopped) {
    LoginOk();
    PushOnline(chatpeer::ChatPeer::TextRecord("on-1", 5, kUser, "so bad"));
    // wparam 0 marks an online message.
    ASSERT_TRUE(host_.WaitFor(IM_MSG_RECV, [](auto& r) { return r.wparam == 0; }));
    Settle();
    // Not acknowledged while it is still queued.
    EXPECT_TRUE(peer_.Packets(2005).empty());
    RecvMessage* m = client_->PopMessage(false);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->msgContent, L"so ***");
    EXPECT_EQ(m->strMsgID, L"on-1");
    EXPECT_EQ(m->dwAuthID, 5);
    delete m;
    auto ack = peer_.WaitFor(2005);
    ASSERT_TRUE(ack);
    auto body = Parse<ChatPeerWire::MessageComeAck>(*ack).body();
    EXPECT_EQ(body.iresult(), 0);
    EXPECT_EQ(body.strmsgid(), "on-1");
    // The acknowledgement went out at the pop, once, and the queue is now empty.
    EXPECT_EQ(client_->PopMessage(false), nullptr);
    Settle();
    EXPECT_EQ(peer_.Packets(2005).size(), 1u);
}

TEST_F(ChatFlow, PresenceAndRecommendations) {
    ChatPeerWire::UserOnlineStatus a, b;
    a.set_dwuserid(5), a.set_ctermtype(ChatPeerWire::TermType_PC),
        a.set_cstatus(ChatPeerWire::UserStatus_Stealth);
    b.set_dwuserid(6), b.set_ctermtype(ChatPeerWire::TermType_APPLE_PAD),
        b.set_cstatus(ChatPeerWire::UserStatus_Busy);
    // The peer answers the online test with these two records, in this order.
    peer_.SetOnlineStatus({a, b});
    LoginOk();
    ASSERT_TRUE(client_->OnlineTest({5, 6}));
    ASSERT_TRUE(host_.WaitFor(IM_MSG_ONLINE_STATUS, [](auto& r) { return r.wparam == 1; }));
    std::unique_ptr<StatusRecord> s1(client_->PopOnlineStatus()), s2(client_->PopOnlineStatus());
    ASSERT_TRUE(s1 && s2);
    EXPECT_EQ(s1->dwUserID, 5);
    // In StatusRecord's numbering Stealth is 2 and Busy is 3; the pad terminal arrives as
    // cTermType 3.
    EXPECT_EQ(s1->cStatus, 2);
    EXPECT_EQ(s2->cTermType, 3);
    EXPECT_EQ(s2->cStatus, 3);

    ChatPeerWire::NoticeUserStatChangeReq notice;
    *notice.mutable_head() = PushHead();
    *notice.mutable_statuschangebody()->mutable_status() = a;
    // Command 1004 is a pushed status change. It reaches the host with wparam 0, where the test's
    // answer had 1.
    ASSERT_TRUE(peer_.Push(1004, nullptr, notice));
    ASSERT_TRUE(host_.WaitFor(IM_MSG_ONLINE_STATUS, [](auto& r) { return r.wparam == 0; }));
    std::unique_ptr<StatusRecord> s3(client_->PopOnlineStatus());
    ASSERT_TRUE(s3);
    EXPECT_EQ(s3->dwUserID, 5);

    ChatPeerWire::UserRecommandMember m;
    m.set_dwrecuserid(77), m.set_ctermtype(ChatPeerWire::TermType_PC), m.set_dwweight(3);
    // First the peer refuses with result 1: the host gets wparam 1 and no record is queued.
    peer_.SetRecommend(1, {m});
    ASSERT_TRUE(client_->Recommend(1, 5, "r"));
    auto refused = host_.WaitFor(IM_MSG_RECOMMEND);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->wparam, 1u);
    EXPECT_EQ(client_->PopRecommend(), nullptr);
    host_.Clear();
    peer_.SetRecommend(0, {m});
    // A null reserve string is accepted.
    ASSERT_TRUE(client_->Recommend(1, 5, nullptr));
    ASSERT_TRUE(host_.WaitFor(IM_MSG_RECOMMEND));
    std::unique_ptr<RecommendRecord> r(client_->PopRecommend());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->dwRecUserID, 77);
    EXPECT_EQ(r->dwWeight, 3);

    ASSERT_TRUE(client_->ChangeStatus(2));
    // Sub-command 5 carries a status change.
    auto change = peer_.WaitFor(1000, [](auto& p) { return p.sub == 5; });
    ASSERT_TRUE(change);
    EXPECT_EQ(Parse<ChatPeerWire::UserReq>(*change).statuschangebody().status().cstatus(),
              ChatPeerWire::UserStatus_Stealth);
    ASSERT_TRUE(host_.WaitFor(IM_MSG_STATUS));

    // Status 0 is a logout of the own id; the answer closes the connection.
    ASSERT_TRUE(client_->ChangeStatus(0));
    // Sub-command 2 is the logout. It names the own id and the terminal type given to Init.
    auto logout = peer_.WaitFor(1000, [](auto& p) { return p.sub == 2; });
    ASSERT_TRUE(logout);
    auto body = Parse<ChatPeerWire::UserReq>(*logout).logoutbody();
    EXPECT_EQ(body.dwlogoutid(), kUser);
    EXPECT_EQ(body.ctermtype(), ChatPeerWire::TermType_PC);
    ASSERT_TRUE(host_.WaitFor(IM_MSG_LOGOUT));
    EXPECT_TRUE(peer_.WaitClosed());
    // The loss notice has wparam 0, and lparam 1 says the client was logged in.
    auto lost = host_.WaitFor(IM_MSG_CONNECT, [](auto& r) { return r.wparam == 0; });
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->lparam, 1);
}

TEST_F(ChatFlow, ForcedOfflineAcksClosesAndReconnects) {
    LoginOk();
    ChatPeerWire::ForceUserOfflineReq force;
    *force.mutable_head() = PushHead();
    // The reason, 2, is expected to reach the host as wparam.
    force.mutable_forceofflinebody()->set_dwreason(2);
    ASSERT_TRUE(peer_.Push(1002, nullptr, force));
    auto sent = host_.WaitFor(IM_MSG_FORCE_OFFLINE);
    ASSERT_TRUE(sent);
    // The notice is sent, not posted, so the parse thread waits for the host to handle it.
    EXPECT_TRUE(sent->sent);
    EXPECT_EQ(sent->wparam, 2u);
    auto ack = peer_.WaitFor(1003);
    ASSERT_TRUE(ack);
    // The client acknowledges with command 1003 and result 0 before it closes.
    EXPECT_EQ(Parse<ChatPeerWire::CommonAck>(*ack).body().cresult(), 0);
    EXPECT_TRUE(peer_.WaitClosed());
    auto lost = host_.WaitFor(IM_MSG_CONNECT, [](auto& r) { return r.wparam == 0; });
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->lparam, 1);
    // Nothing can be sent while disconnected.
    EXPECT_EQ(client_->SendIM(nullptr, {5}, 1, 0, L"x", 0, 0, 0), -1);

    host_.Clear();
    // Reconnecting needs no new Init, and the peer counts a second connection.
    client_->ConnectServer();
    auto again = host_.WaitFor(IM_MSG_CONNECT);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->wparam, 1u);
    EXPECT_TRUE(peer_.WaitConnections(2));
    ASSERT_TRUE(client_->Login(1, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    ASSERT_TRUE(host_.WaitFor(IM_MSG_LOGIN));
}

// Stopping the network closes the chat connection as any close would: the
// host hears of the loss (logged in), and after a new start a new connect
// and login work again.
TEST_F(ChatFlow, StopNetReportsTheLostConnectionAndARestartConnectsAgain) {
    LoginOk();
    host_.Clear();
    // Stopping the network closes the connection, but the client object remains.
    mgr_->StopNet();
    EXPECT_TRUE(peer_.WaitClosed());
    auto lost = host_.WaitFor(IM_MSG_CONNECT);
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->wparam, 0u);
    EXPECT_EQ(lost->lparam, 1);
    EXPECT_EQ(client_->SendIM(nullptr, {5}, 1, 0, L"x", 0, 0, 0), -1);

    ASSERT_TRUE(mgr_->StartNet());
    // StartNet after StopNet keeps the same client rather than making another.
    EXPECT_EQ(mgr_->GetIMParser(), client_);
    EXPECT_EQ(client_->SendIM(nullptr, {5}, 1, 0, L"x", 0, 0, 0), -1) << "not connected yet";
    host_.Clear();
    client_->ConnectServer();
    auto again = host_.WaitFor(IM_MSG_CONNECT);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->wparam, 1u);
    ASSERT_TRUE(client_->Login(1, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    ASSERT_TRUE(host_.WaitFor(IM_MSG_LOGIN));
    const int64_t sn = client_->SendIM(host_.hwnd(), {5}, 1, 0, L"after", 0, 0, 0);
    ASSERT_GT(sn, 0);
    auto ok = host_.WaitFor(IM_MSG_SEND_OK);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->wparam, Low(sn));
    EXPECT_EQ(host_.Records(IM_MSG_CONNECT).size(), 1u) << "one notice per connection";
}

// The close that follows a forced offline drops whatever the socket has not
// written: with queued writes held, only an acknowledgement written before
// the close reaches the server.
TEST_F(ChatFlow, ForcedOfflineAckIsWrittenBeforeTheClose) {
    LoginOk();
    // Holds the socket's queued writes, so only data written before the close can reach the peer.
    sockloom::Work_Socket::hold_queued_writes(true);
    ChatPeerWire::ForceUserOfflineReq force;
    *force.mutable_head() = PushHead();
    force.mutable_forceofflinebody()->set_dwreason(1);
    ASSERT_TRUE(peer_.Push(1002, nullptr, force));
    const bool closed = peer_.WaitClosed();
    // Released before the assertion, so a failure does not leave later tests with held writes.
    sockloom::Work_Socket::hold_queued_writes(false);
    ASSERT_TRUE(closed);
    EXPECT_EQ(peer_.Packets(1003).size(), 1u);
}

// A request the socket refuses (its send queue is full) never reaches the
// server, and every request says so.
TEST_F(ChatFlow, RequestsTheSocketRefusesReportFailure) {
    LoginOk();
    sockloom::Work_Socket::hold_queued_writes(true);
    // Queues online tests until the socket refuses one. The 5000 cap ends the loop even if the
    // socket never refuses.
    int accepted = 0;
    while (accepted < 5000 && client_->OnlineTest({5}))
        ++accepted;
    EXPECT_GT(accepted, 0);
    EXPECT_LT(accepted, 5000) << "the queue never refused";
    // With the queue still full, each kind of request reports failure: false where a bool is
    // returned, -1 where an sn is.
    EXPECT_FALSE(client_->Login(1, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_FALSE(client_->Logout(1, 0));
    EXPECT_FALSE(client_->ChangeStatus(2));
    EXPECT_FALSE(client_->OnlineTest({5}));
    EXPECT_FALSE(client_->Recommend(1, 5, nullptr));
    EXPECT_EQ(client_->SendIM(nullptr, {5}, 1, 0, L"x", 0, 0, 0), -1);
    EXPECT_EQ(client_->PullOfflineMessage(5), -1);
    sockloom::Work_Socket::hold_queued_writes(false);
}

TEST_F(ChatFlow, MalformedAnswersCloseTheConnection) {
    struct Case {
        chatpeer::Fault fault;
        const char* name;
    } cases[] = {{chatpeer::Fault::bad_body, "body"}, {chatpeer::Fault::bad_checksum, "checksum"}};
    for (const auto& c : cases) {
        host_.Clear();
        // Each case starts with a clean peer and a fresh Init, so one case's fault cannot affect
        // the next case's connect.
        peer_.SetFault(chatpeer::Fault::none);
        InitAndConnect();
        // The fault applies to the login answer.
        peer_.SetFault(c.fault);
        ASSERT_TRUE(client_->Login(1, 0, 0, 0, 0, 0, 0, 0, 0, 0));
        auto lost = host_.WaitFor(IM_MSG_CONNECT, [](auto& r) { return r.wparam == 0; });
        ASSERT_TRUE(lost) << c.name;
        // The malformed answer is dropped along with the connection and never reported as a login.
        EXPECT_TRUE(host_.Records(IM_MSG_LOGIN).empty()) << c.name;
    }
}

TEST_F(ChatFlow, InitAgainReplacesTheConnectionAndTheLogAppender) {
    InitAndConnect();
    host_.Clear();
    InitAndConnect();
    EXPECT_TRUE(peer_.WaitConnections(2));  // so the client closed the first one
    // Counting the appenders named Debug checks that the second Init replaced the first one's
    // appender rather than adding another.
    int debug_appenders = 0;
    for (auto& a : sockloom::root_logger().getAllAppenders())
        debug_appenders += a->getName() == LOG4CPLUS_TEXT("Debug");
    EXPECT_EQ(debug_appenders, 1);
    ASSERT_TRUE(client_->Login(1, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    ASSERT_TRUE(host_.WaitFor(IM_MSG_LOGIN));
    // The log lies beside the given folder, named by the user.
    EXPECT_TRUE(std::filesystem::exists(dir_ / "user" / "4242.log"));
}

TEST_F(ChatFlow, FileMessageLeavesAfterItsUpload) {
    LoginOk();
    const std::wstring path = vt::Utf8ToWideString((dir_ / "voice.mp3").string());
    std::ofstream(dir_ / "voice.mp3", std::ios::binary) << std::string(1234, 'v');
    EXPECT_EQ(client_->SendIM(nullptr, {}, 1, 2, path, 300, 1, 9), -1);  // no receiver
    // A file (kind 2) to receiver 9 with duration 12; the path names the file that is sent.
    const int64_t sn = client_->SendIM(host_.hwnd(), {9}, 1, 2, path, 0, 0, 12);
    ASSERT_GT(sn, 0);
    {
        std::lock_guard<std::mutex> lock(engine_->mu);
        ASSERT_EQ(engine_->uploads.size(), 1u);
        // The upload names the file server given to Init, not the chat peer.
        EXPECT_EQ(engine_->uploads[0].host, "127.0.0.1");
        EXPECT_EQ(engine_->uploads[0].port, "9");
        EXPECT_EQ(engine_->uploads[0].toUserId, 9);
    }
    Settle();
    // Nothing goes to the chat server until the upload is done.
    EXPECT_TRUE(peer_.Packets(2002).empty());

    // A finished upload as the engine would report it: task 1 with the file server's host, port
    // and key.
    UploadTask task;
    task.id = 1;
    task.host = "10.1.1.1";
    task.port = "8000";
    task.key = L"KEY1";
    Impl().UploadDone(task);
    auto sent = peer_.WaitFor(2002);
    ASSERT_TRUE(sent);
    auto req = Parse<ChatPeerWire::SendMessageReq>(*sent);
    EXPECT_EQ(req.head().ddwrndnum(), sn);
    ChatPeerContent::messageContent mc;
    ASSERT_TRUE(mc.ParseFromString(req.body().record().messagecontent()));
    // The content becomes host:port|key from the task. The size comes from the file (1234 bytes),
    // and the duration from SendIM.
    EXPECT_EQ(mc.msgcontent(), "10.1.1.1:8000|KEY1");
    EXPECT_EQ(mc.filesize(), 1234);
    EXPECT_EQ(mc.mediaduration(), 12);
    EXPECT_TRUE(mc.filename().find("voice.mp3") != std::string::npos);
    auto ok = host_.WaitFor(IM_MSG_SEND_OK);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->wparam, Low(sn));

    // A failed upload reports 400; an unknown task changes nothing.
    const int64_t sn2 = client_->SendIM(host_.hwnd(), {9}, 1, 1, L"C:\\p\\cat.png", 0, 0, 0);
    ASSERT_GT(sn2, 0);
    // An upload error on task 2 reports that send as failed, with lparam 400.
    Impl().FileTransError(2, 0xFEB, true);
    auto fail = host_.WaitFor(IM_MSG_SEND_FAIL);
    ASSERT_TRUE(fail);
    EXPECT_EQ(fail->wparam, Low(sn2));
    EXPECT_EQ(fail->lparam, 400);
    Impl().FileTransError(77, 0xFEB, true);
    Impl().UploadDone(task);  // already done: ignored

    {
        std::lock_guard<std::mutex> lock(engine_->mu);
        // While the engine refuses tasks, a file send returns -1 at once.
        engine_->refuse = true;
    }
    EXPECT_EQ(client_->SendIM(nullptr, {9}, 1, 1, L"C:\\p\\cat.png", 0, 0, 0), -1);
}

TEST_F(ChatFlow, ReceivedFileIsOfferedDownloadedAndQueued) {
    // The host window answers file offers with 1, accepting them.
    host_.SetReply(IM_MSG_FILE_OFFER, 1);
    LoginOk();
    PushOnline(chatpeer::ChatPeer::FileRecord("f-1", 0x12345, kUser, 1, "127.0.0.1:9000|K2"));
    auto offer = host_.WaitFor(IM_MSG_FILE_OFFER);
    ASSERT_TRUE(offer);
    EXPECT_TRUE(offer->sent);
    // For author 0x12345, wparam is expected to be 0x2345 shifted left by 16, that is 0x23450000,
    // and lparam the content type 1.
    EXPECT_EQ(offer->wparam, static_cast<WPARAM>(0x2345u << 16));
    EXPECT_EQ(offer->lparam, 1);
    Settle();
    {
        std::lock_guard<std::mutex> lock(engine_->mu);
        ASSERT_EQ(engine_->downloads.size(), 1u);
        EXPECT_EQ(engine_->downloads[0].url, "127.0.0.1:9000|K2");
        // The download is named from the key, K2, with .png for a picture, and fuid is the
        // author's id.
        EXPECT_EQ(engine_->downloads[0].fileName, L"K2.png");
        EXPECT_EQ(engine_->downloads[0].ftype, 1u);
        EXPECT_EQ(engine_->downloads[0].fuid, 0x12345u);
    }
    // The message is not delivered until its download ends.
    EXPECT_TRUE(host_.Records(IM_MSG_RECV).empty());

    DownloadTask done;
    done.id = 1;
    // The task's local path becomes the message's content.
    done.localPath = L"/tmp/dl/K2.png";
    Impl().DownloadDone(done);
    ASSERT_TRUE(peer_.WaitFor(2005));  // online file messages are acknowledged at once
    ASSERT_TRUE(host_.WaitFor(IM_MSG_RECV));
    std::unique_ptr<RecvMessage> m(client_->PopMessage(false));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->msgContent, L"/tmp/dl/K2.png");
    EXPECT_EQ(m->fileName, L"K2.png");

    // An offline file message whose download fails becomes a text.
    host_.Clear();
    // An offline video (content type 3) from author 31. Its download is the engine's second task,
    // hence id 2 below.
    peer_.SetOffline({chatpeer::ChatPeer::FileRecord("f-2", 31, kUser, 3, "h:80|K3", "clip")});
    ASSERT_GE(client_->PullOfflineMessage(30), 0);
    ASSERT_TRUE(host_.WaitFor(IM_MSG_FILE_OFFER));
    Settle();
    // A download error (upload false) on task 2.
    Impl().FileTransError(2, 0xFED, false);
    ASSERT_TRUE(host_.WaitFor(IM_MSG_RECV, [](auto& r) { return r.wparam == 1; }));
    std::unique_ptr<RecvMessage> failed(client_->PopMessage(true));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->msgContent, L"来自31的视频下载失败");
    // Delivered as text, content type 0, whose wording contains the author id 31.
    EXPECT_EQ(failed->cContentType, 0);
}

TEST_F(ChatFlow, FileMessagesNamingBadServersOrRefusedAreDisposedOf) {
    // The host answers offers with 0, refusing them.
    host_.SetReply(IM_MSG_FILE_OFFER, 0);
    LoginOk();
    // Port 99999 is out of range, and bad-2 lacks the host:port|key form.
    PushOnline(chatpeer::ChatPeer::FileRecord("bad-1", 5, kUser, 1, "evil:99999|K"));
    PushOnline(chatpeer::ChatPeer::FileRecord("bad-2", 5, kUser, 1, "nokey"));
    PushOnline(chatpeer::ChatPeer::FileRecord("rej-1", 5, kUser, 2, "127.0.0.1:80|K"));
    auto rejected = host_.WaitFor(IM_MSG_FILE_OFFER);
    ASSERT_TRUE(rejected);
    // Only rej-1 was offered, and its lparam is its content type, 2.
    EXPECT_EQ(rejected->lparam, 2);  // only the well-formed one was offered
    Settle();
    // Settle cleared the records, and no later offer came.
    EXPECT_EQ(host_.Records(IM_MSG_FILE_OFFER).size(), 0u);
    std::lock_guard<std::mutex> lock(engine_->mu);
    // A refused offer queues no download.
    EXPECT_TRUE(engine_->downloads.empty());
    // Each disposed online message is still acknowledged.
    EXPECT_EQ(peer_.Packets(2005).size(), 3u);
}

TEST_F(ChatFlow, ReleasingWhileTheParseThreadWaitsOnTheHostDoesNotHang) {
    LoginOk();
    bool released = false;
    // Runs on the host window's thread, so the client's blocking sends go to this thread.
    host_.RunOnThread([&] {
        ChatPeerWire::ForceUserOfflineReq force;
        *force.mutable_head() = PushHead();
        force.mutable_forceofflinebody()->set_dwreason(3);
        ASSERT_TRUE(peer_.Push(1002, nullptr, force));
        // Wait (bounded) until the parse thread is blocked sending to this
        // thread's window.
        auto client = CurrentIMParser();
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // Polls the queue status for at most ten seconds. The EXPECT after the loop fails the test
        // instead of hanging if the send never arrives.
        while (!(GetQueueStatus(QS_ALLINPUT) & 0x0040) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        EXPECT_TRUE(GetQueueStatus(QS_ALLINPUT) & 0x0040);
        client.reset();
        // Serves the blocked send while it waits for the parse thread's copy to go.
        DestroyChatClient();
        released = true;
    });
    // RunOnThread has returned, and the lambda ran to its end.
    EXPECT_TRUE(released);
    // The manager no longer holds a client.
    EXPECT_EQ(CurrentIMParser(), nullptr);
    // The blocked message was served while the client was being destroyed.
    EXPECT_EQ(host_.Records(IM_MSG_FORCE_OFFLINE).size(), 1u);
}

}  // namespace
}  // namespace Vantor::Network::testing
