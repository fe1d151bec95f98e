// A loopback entry server and file server for meshcore's file transfers. It
// frames packets with sockloom's test codec and reads and writes the
// file-transfer messages through its own copies of the schemas (packages
// FilePeerEnter, FilePeerUpload, FilePeerDownload), and checks digests with
// OpenSSL, so it shares no code with the engine under test.
//
// The entry server answers every 102 with the file server's address (or a
// scripted text). The file server takes an upload head, answers with the bytes
// it already holds for that content (resume) or with the key of a file it
// already stores, appends the blocks, checks MD5 and Adler-32 at the finish and
// answers with the key. It serves downloads from its store in chunks of a
// configurable size from the requested offset. Files live in memory by key.
//
// It is fast enough not to be what a benchmark of the engine measures: each
// connection reads through one large buffer, the upload digest is taken as
// the blocks arrive, stored files keep their digest, and download chunks are
// written straight from the stored file.
//
// Thread safety: every member may be called from any thread; each accepted
// connection is served on its own thread. Waits are bounded guards against a
// hung test.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace filepeer {

struct Received {
    uint32_t cmd = 0;
    uint32_t sub = 0;
    std::string message;  // bytes after the sub-command
    bool entry = false;   // arrived at the entry server
    int connection = 0;   // counted from 1 per server
};

enum class Fault {
    none,
    drop_upload,        // close the upload connection after the first block
    drop_download,      // close the download connection after the first chunk
    wrong_md5,          // download responses carry a wrong MD5
    refuse_upload,      // upload heads are answered with iresult 1
    refuse_download,    // download requests are answered with response 1
    empty_entry_body,   // the entry answer carries no message
    silent_entry,       // the entry server never answers
    keyless_finish,     // the finish request is answered without a key
    drop_file_at_once,  // close every file-server connection as soon as it is accepted
    silent_upload,      // upload heads are answered with nothing
    // Transfers stay in flight: the upload's first block is taken and the download's first
    // chunks are sent, then each connection is held open, its sending read and dropped,
    // until the engine closes it.
    hold_transfers,
};

class FilePeer {
public:
    FilePeer();
    ~FilePeer();
    FilePeer(const FilePeer&) = delete;
    FilePeer& operator=(const FilePeer&) = delete;

    uint16_t entry_port() const { return entry_port_; }
    uint16_t file_port() const { return file_port_; }
    std::string entry_port_text() const { return std::to_string(entry_port_); }
    std::string file_port_text() const { return std::to_string(file_port_); }
    std::wstring port_wide() const { return std::to_wstring(file_port_); }

    void SetFault(Fault fault);
    // Text of the next entry answers (default "127.0.0.1:<file port>").
    void SetEntryAnswer(std::string text);
    void SetChunkSize(size_t bytes);
    // The first bytes of an upload that the server pretends to hold already;
    // the next head is answered with their count.
    void SetPartialUpload(std::string prefix);
    // A stored file; uploads of the same content get its key at once.
    void PutFile(const std::string& key, std::string content);
    std::optional<std::string> File(const std::string& key) const;
    void ForgetFiles();
    // Whether Packets() keeps what arrives (default on). A benchmark moving
    // a large file turns it off.
    void KeepPackets(bool keep);
    // The key the server gives to content (so tests can predict it).
    static std::string KeyFor(const std::string& content);

    std::vector<Received> Packets() const;
    std::vector<Received> Packets(uint32_t cmd, uint32_t sub) const;
    int EntryConnections() const { return entry_connections_.load(); }
    int FileConnections() const { return file_connections_.load(); }
    // Waits until `count` packets of cmd/sub arrived.
    bool WaitForPackets(uint32_t cmd, uint32_t sub, size_t count,
                        std::chrono::milliseconds timeout = std::chrono::seconds(60));

private:
    struct Upload;
    // A stored file and its MD5 (hex), taken when first needed.
    struct Stored {
        std::shared_ptr<std::string> data;  // never changed once stored
        std::string md5;
    };

    void AcceptLoop();
    void Serve(int fd, bool entry, int connection);
    // `fault` is the one in force when the packet arrived (before it was recorded): a test
    // that waits for a packet and then sets the next fault does not change how it is answered.
    bool HandleEntry(int fd, uint32_t cmd, Fault fault);
    bool HandleFile(int fd, uint32_t cmd, uint32_t sub, Fault fault, const uint8_t* message,
                    size_t size, Upload& up);
    bool Reply(int fd, uint32_t cmd, const std::string& message);
    // Reads and drops what arrives until the other end closes or the peer stops.
    void HoldUntilClosed(int fd);
    void Record(Received r);
    // Under mutex_: the stored file's MD5.
    const std::string& Md5Locked(Stored& stored);

    int entry_fd_ = -1;
    int file_fd_ = -1;
    uint16_t entry_port_ = 0;
    uint16_t file_port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> entry_connections_{0};
    std::atomic<int> file_connections_{0};
    std::thread acceptor_;

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::thread> workers_;
    std::vector<int> open_fds_;
    std::vector<Received> packets_;
    bool keep_packets_ = true;
    std::map<std::string, Stored> files_;
    // The buffer of a forgotten file, kept for the next upload: fresh memory
    // costs a page fault per page, which would be most of a large upload.
    std::string spare_;
    Fault fault_ = Fault::none;
    std::string entry_answer_;
    size_t chunk_ = 4096;
    std::string partial_;
};

}  // namespace filepeer
