// The demo's app service: a loopback stand-in of the maker's app service for the
// demo installation, so that guarddesk's list syncs have a service to ask.
//
//   appservice --catalogue=PATH --user-apps=LIST --school-apps=LIST [--store=DIR]
//              [--beacon-port=N]
//
// It answers the user-app request ("appsystem/client/getNewAddApps") and the
// school-app request ("appsystem/client/getSchoolRecommendApp") with the app ids
// of LIST each: ids separated by commas, "catalogue" for every app of the
// catalogue, or "installed" for the catalogue's apps that are there: pages and
// programs of the installation, and system programs that are files on this machine.
//
// It is the demo's app store too: DIR (default: "store" beside the program) holds "store.xml"
// (categories of apps with id, name, icon, program and version), the programs and icon/. For
// each app it answers "appstore/app/info/<id>" with the app's record (an XML element "app" with
// id, name, icon, version, category, categoryname, program, hash (the program's MD5) and uri,
// the address of the program), "appstore/app/file/<id>" with the program and
// "appstore/app/icon/<icon>" with the picture. "appsystem/client/feedback" takes a pupil's feedback
// (POST, the text as body, from the desk's feedback page; GET, the text in the query, from
// pagehost's) and notes it on its standard error. It prints its base address (what [update]
// SynchroApp of update.ini takes) on one line, serves on 127.0.0.1 until it is told to stop
// (SIGTERM, SIGINT), and notes each request it answered on its standard error.
//
// It also takes the analytics beacons of the installation on 127.0.0.1:28461 (the port the
// staged Stat.dat names; --beacon-port sets another, 0 none), answers each with an empty picture
// and notes it on its standard error as "appservice: beacon GET <target> Host: <host>". When that
// port is taken it says so and serves the app requests all the same.
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/text.h"
#include "public/base/md5.h"
#include "public/xml/xml_document.h"
#include "testing/httpserver/loopback_server.h"

namespace {

volatile sig_atomic_t stop = 0;

void OnStop(int) {
    stop = 1;
}

std::string Option(int argc, char** argv, const std::string& name) {
    const std::string prefix = "--" + name + "=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0)
            return argv[i] + prefix.size();
    }
    return {};
}

// The ids of the catalogue's apps (only those whose program is a file here when
// `installedOnly`), in catalogue order.
std::vector<std::string> CatalogueApps(const std::string& catalogue, bool installedOnly) {
    std::vector<std::string> ids;
    Vantor::XmlDocument doc;
    if (!doc.LoadFile(vt::Utf8ToWideString(catalogue).c_str()) || !doc.FindElement())
        return ids;
    while (doc.FindChildElement(L"category")) {
        doc.EnterElement();
        while (doc.FindChildElement()) {
            const std::string exe = vt::WideToUtf8String(doc.GetChildAttribute(L"exe"));
            // Pages (no program) and the installation's own programs (relative paths) are
            // there with it; a system program only when it is a file here.
            if (!installedOnly || exe.empty() || exe[0] != '/' || access(exe.c_str(), X_OK) == 0)
                ids.push_back(vt::WideToUtf8String(doc.GetChildAttribute(L"id")));
        }
        doc.LeaveElement();
    }
    return ids;
}

std::vector<std::string> Ids(const std::string& list, const std::string& catalogue) {
    if (list == "catalogue" || list == "installed")
        return CatalogueApps(catalogue, list == "installed");
    std::vector<std::string> ids;
    std::string id;
    for (char c : list + ",") {
        if (c == ',') {
            if (!id.empty())
                ids.push_back(id);
            id.clear();
        } else if (c != ' ') {
            id += c;
        }
    }
    return ids;
}

// The beacon port the staged Stat.dat names.
constexpr uint16_t kBeaconPort = 28461;

// Notes the requests a server got since the last call, each on one line of standard error.
void NoteRequests(const vt::testing::LoopbackHttpServer& server, size_t& told, const char* kind) {
    const auto requests = server.Requests();
    for (; told < requests.size(); ++told) {
        const auto& request = requests[told];
        std::fprintf(stderr, "appservice: %s%s %s", kind, request.method.c_str(),
                     request.target.c_str());
        if (*kind)
            std::fprintf(stderr, " Host: %s", request.Header("Host").value_or("").c_str());
        std::fprintf(stderr, "\n");
        if (request.target.rfind("/appsystem/client/feedback", 0) == 0) {
            const size_t query = request.target.find('?');
            const std::string text = !request.body.empty() || query == std::string::npos
                                         ? request.body
                                         : request.target.substr(query + 1);
            std::fprintf(stderr, "appservice: feedback: %s\n", text.c_str());
        }
    }
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return in ? bytes.str() : std::string();
}

std::string XmlText(const std::wstring& text) {
    std::string out;
    for (char c : vt::WideToUtf8String(text)) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string ProgramFolder() {
    char path[PATH_MAX] = {};
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string self(path, n > 0 ? static_cast<size_t>(n) : 0);
    return self.substr(0, self.rfind('/'));
}

// The store's routes: each app's record, program and picture.
void AddStore(vt::testing::LoopbackHttpServer& server, const std::string& folder) {
    Vantor::XmlDocument doc;
    if (!doc.LoadFile(vt::Utf8ToWideString(folder + "/store.xml").c_str()) || !doc.FindElement()) {
        std::fprintf(stderr, "appservice: no store list in %s\n", folder.c_str());
        return;
    }
    const std::string base = server.Url("/");
    while (doc.FindChildElement(L"category")) {
        const std::wstring catId = doc.GetChildAttribute(L"id");
        const std::wstring catName = doc.GetChildAttribute(L"name");
        doc.EnterElement();
        while (doc.FindChildElement(L"app")) {
            auto field = [&](const wchar_t* name) { return doc.GetChildAttribute(name); };
            const std::string id = vt::WideToUtf8String(field(L"id"));
            const std::string icon = vt::WideToUtf8String(field(L"icon"));
            const std::string program = vt::WideToUtf8String(field(L"program"));
            const std::string programBytes = ReadBytes(folder + "/" + program);
            auto attribute = [](const char* name, const std::wstring& value) {
                return std::string(" ") + name + "=\"" + XmlText(value) + "\"";
            };
            const std::string record =
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<app" + attribute("id", field(L"id")) +
                attribute("name", field(L"name")) + attribute("icon", field(L"icon")) +
                attribute("version", field(L"version")) + attribute("category", catId) +
                attribute("categoryname", catName) + attribute("program", field(L"program")) +
                attribute("hash", vt::Utf8ToWideString(Vantor::Md5HexOfBytes(programBytes))) +
                " uri=\"" + base + "appstore/app/file/" + id + "\"/>\n";
            server.SetRoute("/appstore/app/info/" + id, vt::testing::HttpReply::Ok(record).Header(
                                                            "Content-Type", "application/xml"));
            server.SetRoute("/appstore/app/file/" + id, vt::testing::HttpReply::Ok(programBytes));
            server.SetRoute("/appstore/app/icon/" + icon,
                            vt::testing::HttpReply::Ok(ReadBytes(folder + "/icon/" + icon))
                                .Header("Content-Type", "image/png"));
        }
        doc.LeaveElement();
    }
}

vt::testing::HttpReply Answer(const std::vector<std::string>& ids) {
    std::string body = "{\"code\":0,\"data\":[";
    for (size_t i = 0; i < ids.size(); ++i)
        body += (i ? ",{\"appId\":\"" : "{\"appId\":\"") + ids[i] + "\"}";
    return vt::testing::HttpReply::Ok(body + "]}").Header("Content-Type", "application/json");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string catalogue = Option(argc, argv, "catalogue");
    const auto userApps = Ids(Option(argc, argv, "user-apps"), catalogue);
    const auto schoolApps = Ids(Option(argc, argv, "school-apps"), catalogue);

    struct sigaction action {};
    action.sa_handler = OnStop;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    vt::testing::LoopbackHttpServer server;
    server.SetRoute("/appsystem/client/getNewAddApps", Answer(userApps));
    server.SetRoute("/appsystem/client/getSchoolRecommendApp", Answer(schoolApps));
    // The feedback page posts from its own file page: the answer allows any origin.
    server.SetRoute("/appsystem/client/feedback", vt::testing::HttpReply::Ok("{\"code\":0}")
                                                      .Header("Content-Type", "application/json")
                                                      .Header("Access-Control-Allow-Origin", "*"));
    const std::string store = Option(argc, argv, "store");
    AddStore(server, store.empty() ? ProgramFolder() + "/store" : store);
    server.SetDefault(vt::testing::HttpReply::Status(404, "{\"code\":404}"));
    std::printf("%s\n", server.Url("/").c_str());
    std::fflush(stdout);

    const std::string beaconOption = Option(argc, argv, "beacon-port");
    const long beaconPort = beaconOption.empty() ? kBeaconPort : std::atol(beaconOption.c_str());
    std::unique_ptr<vt::testing::LoopbackHttpServer> beacons;
    if (beaconPort > 0 && beaconPort < 65536) {
        vt::testing::ServerOptions options;
        options.port = static_cast<uint16_t>(beaconPort);
        try {
            beacons = std::make_unique<vt::testing::LoopbackHttpServer>(options);
            beacons->SetDefault(vt::testing::HttpReply::Ok().Header("Content-Type", "image/gif"));
        } catch (const std::runtime_error&) {
            std::fprintf(stderr, "appservice: port %ld is taken; no beacons are noted\n",
                         beaconPort);
        }
    }

    size_t told = 0;
    size_t beaconsTold = 0;
    while (!stop) {
        poll(nullptr, 0, 200);
        NoteRequests(server, told, "");
        if (beacons)
            NoteRequests(*beacons, beaconsTold, "beacon ");
    }
    if (beacons)
        beacons->Stop();
    server.Stop();
    return 0;
}
