// The command handlers of the file transfers: the entry server's answer (103),
// the file server's upload answers (101) and its download response and data
// (106, 107). Each decides an outcome in the engine and wakes the waiting
// transfer; each first checks that the engine still exists.
//
// Thread safety: sockloom calls them on the socket's worker thread (socket
// closes on the thread that closes); they never block on the engine's events.
// Ownership: made per socket by the creators that FileTrans::MakeConnector installs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "meshcore/sockloom/cmd_handler.h"

namespace Vantor::Network {

// Reads a download data message (FileTaskDownLoadTrans) in place: `data` and
// `size` then name its file bytes inside [message, message + length), where
// the generated parser would copy them out. False where that parser fails (a
// malformed message, a required field missing); the last data field counts.
bool ReadDownloadData(const uint8_t* message, size_t length, const uint8_t*& data,
                      size_t& size);

class ServerEnterHandler : public sockloom::Cmd_Handler_Base {
public:
    using Cmd_Handler_Base::Cmd_Handler_Base;
    int do_handle_command(std::shared_ptr<sockloom::Pkg> pkg) override;
};

class UploadHandler : public sockloom::Cmd_Handler_Base {
public:
    using Cmd_Handler_Base::Cmd_Handler_Base;
    void on_open() override;
    void on_socket_close() override;
    void on_pkg_sent(uint32_t size) override;
    int do_handle_command(std::shared_ptr<sockloom::Pkg> pkg) override;
};

class DownloadHandler : public sockloom::Cmd_Handler_Base {
public:
    using Cmd_Handler_Base::Cmd_Handler_Base;
    void on_open() override;
    void on_socket_close() override;
    int do_handle_command(std::shared_ptr<sockloom::Pkg> pkg) override;
};

}  // namespace Vantor::Network
