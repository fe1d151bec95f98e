// Text rules of the file-transfer engine: splitting a download address,
// turning a file name that came from outside into one that stays inside the
// download folder, the key-derived name of a partial download, masking file
// keys for the logs, and the file-system form of a Windows-style path.
//
// Thread safety: pure functions.
#pragma once

#include <string>

namespace Vantor::Network {

struct DownloadUrl {
    std::wstring host;
    std::wstring port;
    std::wstring key;
};

// "host:port|key[|more]"; a missing separator gives the whole remaining text
// to the piece it would have ended.
DownloadUrl SplitDownloadUrl(const std::wstring& url);

// A single safe path component for a download: the last component of `name`
// (either separator), refused when empty, "." or "..", or when it holds a drive
// colon or a control character; then a name made from `key` with every
// character outside [A-Za-z0-9._-] replaced by '_' ("download" if nothing is
// left).
std::wstring SafeDownloadName(const std::wstring& name, const std::wstring& key);

// The name of the partial file a download of `key` resumes into: it belongs to
// that key alone, so a resume never appends to an unrelated file.
std::wstring PartialDownloadName(const std::wstring& key);

// A file key works as a capability to the stored file: logs show its first
// four characters only. Both give text for a log line: peers name keys and
// addresses, so they come escaped and bounded (vt::TextForLog).
std::string MaskKey(const std::string& key);
std::string MaskKey(const std::wstring& key);
// "host:port|key..." with the key part masked.
std::string MaskUrl(const std::string& url);

// The UTF-8 file-system path of a Windows-style path ('\' becomes '/').
std::string FsPath(const std::wstring& path);

}  // namespace Vantor::Network
