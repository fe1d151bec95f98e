// Parse and walk of a 10 MB catalogue-like document (categories holding apps with about ten
// attributes each, Chinese names): XmlDocument against libxml2's DOM parse and pugixml, in the
// same run, in alternating rounds: the ratios of their times (ours / theirs; the goals are
// <= 1 against libxml2 and <= 3 against pugixml).
//
// The measure is the same work on each side: from the UTF-8 file to every app's "id" and
// "name" read as text, the way the suite reads its lists. A parse alone is not compared: ours
// builds an index and reads attributes when asked, theirs build every attribute while
// parsing, so their parse times measure different work.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <pugixml.hpp>
#include <string>

#include "bench/common/rounds.h"
#include "platform/core/text.h"
#include "public/xml/xml_document.h"

namespace {

// The generator checks this size only before each new category. The result overshoots it by at
// most one category of 50 apps plus the closing tag.
constexpr size_t kTargetBytes = 10u << 20;

// Each category holds 50 apps, and ids run on across categories from 1000. For example, category 2
// holds ids 1050 to 1099. Each app name carries "&amp;", so every parser must decode an entity to
// produce the name text.
std::string MakeCatalogue() {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<applist>\r\n";
    int id = 1000;
    for (int category = 1; xml.size() < kTargetBytes; ++category) {
        xml += "<category id=\"" + std::to_string(category) +
               "\" name=\"\xE5\xAD\xA6\xE4\xB9\xA0 " + std::to_string(category) +
               "\" show=\"true\">\r\n";
        for (int i = 0; i < 50; ++i, ++id) {
            const std::string n = std::to_string(id);
            xml += "  <app id=\"" + n + "\" name=\"\xE5\xBA\x94\xE7\x94\xA8 &amp; " + n +
                   "\" icon=\"http://img.example.com/icons/" + n +
                   ".png\" path=\"C:\\Program Files\\Apps\\" + n +
                   "\\start.exe\" param=\"-id:" + n +
                   "\" needlogin=\"false\" type=\"game\" version=\"1.2." + n +
                   "\" size=\"123456\" order=\"" + std::to_string(i) + "\"/>\r\n";
        }
        xml += "</category>\r\n";
    }
    xml += "</applist>\r\n";
    return xml;
}

// Built once, on first call, and shared by every benchmark and by SetBytes, so all three sides
// read identical bytes.
const std::string& Catalogue() {
    static const std::string xml = MakeCatalogue();
    return xml;
}

// Written once per process under a name holding the process id, so concurrent runs do not clash.
// The file is opened in binary mode, so the CRLF line ends reach disk unchanged.
const std::string& CatalogueFile() {
    static const std::string path = [] {
        std::string p = (std::filesystem::temp_directory_path() /
                         ("vt_bench_catalogue_" + std::to_string(getpid()) + ".xml"))
                            .string();
        std::ofstream(p, std::ios::binary) << Catalogue();
        return p;
    }();
    return path;
}

// The in-memory size equals the file's size because the file is written in binary mode. That makes
// the bytes-per-second figure comparable across the three sides.
void SetBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * Catalogue().size());
}

// ---- ours ---------------------------------------------------------------------------------

size_t WalkOurs(Vantor::XmlDocument& doc) {
    // The summed lengths are returned to DoNotOptimize, so the attribute reads cannot be
    // discarded.
    size_t total = 0;
    doc.ResetPos();
    while (doc.FindChildElement(L"category")) {
        doc.EnterElement();
        while (doc.FindChildElement(L"app")) {
            total += doc.GetChildAttribute(L"id").size() + doc.GetChildAttribute(L"name").size();
        }
        doc.LeaveElement();
    }
    return total;
}

// The wide path is built once, outside the timed loop. A fresh document per iteration puts both
// load and teardown in the timing.
void BM_Vantor_LoadWalk(benchmark::State& state) {
    const std::wstring path = vt::Utf8ToWideString(CatalogueFile());
    for (auto _ : state) {
        Vantor::XmlDocument doc;
        if (!doc.LoadFile(path.c_str()))
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(WalkOurs(doc));
    }
    SetBytes(state);
}
BENCHMARK(BM_Vantor_LoadWalk)->Unit(benchmark::kMillisecond);


// ---- libxml2 ------------------------------------------------------------------------------

size_t WalkLibxml2(xmlDocPtr doc) {
    // Blank CRLF text between tags comes back as text nodes, so each child is checked for element
    // type and name.
    size_t total = 0;
    auto isElement = [](xmlNodePtr n, const char* name) {
        return n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, BAD_CAST name) == 0;
    };
    auto attribute = [](xmlNodePtr n, const char* name) {
        // xmlGetProp returns an allocated copy that has to be freed. A missing attribute yields
        // null and counts as length 0.
        xmlChar* value = xmlGetProp(n, BAD_CAST name);
        const size_t size = value ? xmlStrlen(value) : 0;
        xmlFree(value);
        return size;
    };
    for (xmlNodePtr category = xmlDocGetRootElement(doc)->children; category;
         category = category->next) {
        if (!isElement(category, "category"))
            continue;
        for (xmlNodePtr app = category->children; app; app = app->next) {
            if (isElement(app, "app"))
                total += attribute(app, "id") + attribute(app, "name");
        }
    }
    return total;
}

void BM_Libxml2_LoadWalk(benchmark::State& state) {
    for (auto _ : state) {
        // No encoding override and no options are passed. The document is freed inside the loop,
        // so its teardown is timed as for the other two sides.
        xmlDocPtr doc = xmlReadFile(CatalogueFile().c_str(), nullptr, 0);
        if (!doc)
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(WalkLibxml2(doc));
        xmlFreeDoc(doc);
    }
    SetBytes(state);
}
BENCHMARK(BM_Libxml2_LoadWalk)->Unit(benchmark::kMillisecond);


// ---- pugixml ------------------------------------------------------------------------------

size_t WalkPugi(const pugi::xml_document& doc) {
    size_t total = 0;
    // A missing child gives an empty node, and a missing attribute gives an empty value, so no
    // null checks are needed.
    for (pugi::xml_node category : doc.child("applist").children("category")) {
        for (pugi::xml_node app : category.children("app")) {
            total += std::strlen(app.attribute("id").value()) +
                     std::strlen(app.attribute("name").value());
        }
    }
    return total;
}

void BM_Pugixml_LoadWalk(benchmark::State& state) {
    for (auto _ : state) {
        pugi::xml_document doc;
        if (!doc.load_file(CatalogueFile().c_str()))
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(WalkPugi(doc));
    }
    SetBytes(state);
}
BENCHMARK(BM_Pugixml_LoadWalk)->Unit(benchmark::kMillisecond);


}  // namespace

int main(int argc, char** argv) {
    using vt::bench::Ratio;
    // Initialised before any benchmark parses, and cleaned up only after every document has been
    // freed.
    xmlInitParser();
    if (vt::bench::Init("xml", &argc, argv)) {
        // Each comparison divides our time by the baseline's (Ratio::Cost) and checks the ratio
        // against `goal`. The patterns match one benchmark name exactly.
        const auto cost = [](std::string what, std::string ours, std::string theirs, double goal) {
            vt::bench::Comparison c;
            c.what = std::move(what), c.ours = ours, c.baseline = theirs;
            c.ratio = Ratio::Cost, c.goal = goal;
            vt::bench::Compare(c);
        };
        cost("10 MB file to every app's id and name, time: ours / pugixml",
             "^BM_Vantor_LoadWalk$", "^BM_Pugixml_LoadWalk$", 3);
        cost("10 MB file to every app's id and name, time: ours / libxml2",
             "^BM_Vantor_LoadWalk$", "^BM_Libxml2_LoadWalk$", 1);
    }
    const int status = vt::bench::Finish();
    // If no benchmark ran, this call first writes the file, then removes it.
    std::remove(CatalogueFile().c_str());
    xmlCleanupParser();
    return status;
}
