// Stands in for the file-transfer engine until its own code is built into the
// library: it accepts no task, so file messages fail cleanly (SendIM -1, a
// received file is disposed of) while the chat path works.
#include "meshcore/service/file_trans_api.h"
#include "meshcore/service/net_mgr.h"

namespace Vantor::Network {

namespace {

class FileTransStandIn final : public IFileTrans {
public:
    void SetNotifyWnd(HWND) override { DestroyChatClient(); }
    void SetUserInfo(int, int) override {}
    void SetTimeout(unsigned) override {}
    int AddUploadTask(const std::string&, const std::string&, const std::wstring&, int,
                      int) override {
        return -1;
    }
    void SetDownloadDir(const std::wstring&) override {}
    int AddDownloadTask(const std::string&, const std::wstring&, unsigned, unsigned,
                        unsigned) override {
        return -1;
    }
};

}  // namespace

std::shared_ptr<IFileTrans> MakeFileTransEngine() {
    return std::make_shared<FileTransStandIn>();
}

}  // namespace Vantor::Network
