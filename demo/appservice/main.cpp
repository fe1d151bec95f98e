// The demo's app service: a loopback stand-in of the maker's app service for the
// demo installation, so that guarddesk's list syncs have a service to ask.
//
//   appservice --catalogue=PATH --user-apps=LIST --school-apps=LIST [--beacon-port=N]
//
// It answers the user-app request ("appsystem/client/getNewAddApps") and the
// school-app request ("appsystem/client/getSchoolRecommendApp") with the app ids
// of LIST each: ids separated by commas, "catalogue" for every app of the
// catalogue, or "installed" for the catalogue's apps whose program ("exe") is a
// file on this machine. It prints its base address
// (what [update] SynchroApp of update.ini takes) on one line, serves on 127.0.0.1
// until it is told to stop (SIGTERM, SIGINT), and notes each request it answered
// on its standard error.
//
// It also takes the analytics beacons of the installation on 127.0.0.1:28461 (the port the
// staged Stat.dat names; --beacon-port sets another, 0 none), answers each with an empty picture
// and notes it on its standard error as "appservice: beacon GET <target> Host: <host>". When that
// port is taken it says so and serves the app requests all the same.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/text.h"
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
            if (!installedOnly || (!exe.empty() && access(exe.c_str(), X_OK) == 0))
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
