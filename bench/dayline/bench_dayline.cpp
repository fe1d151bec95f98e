// A long day in the app-use viewer: 20 apps with 500 runs each (10,000
// intervals) in guarddesk's day-file form. Measures, in the same run:
//   - Parse:   XmlDocument loads and parses the file (the baseline);
//   - ReadDay: the day reader (the file read and every app and interval read
//              out; a day in the writer's form is read in one pass, no document);
//   - LoadDay: the whole day view (read, catalogue look-ups, rows and bars built);
// in alternating rounds, with the ratios against the parse.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>

#include "bench/common/rounds.h"
#include "dayline/day_file.h"
#include "dayline/day_view.h"
#include "public/xml/xml_document.h"

namespace {

constexpr int kApps = 20;
constexpr int kRunsPerApp = 500;

std::string Two(int n) {
    return (n < 10 ? "0" : "") + std::to_string(n);
}

std::string Clock(int minute, int second) {
    return Two(minute / 60) + ":" + Two(minute % 60) + ":" + Two(second);
}

struct Files {
    std::string root;
    std::wstring appData;
    std::wstring dayPath;

    Files() {
        char pattern[] = "/tmp/bench-dayline-XXXXXX";
        root = mkdtemp(pattern);
        appData = std::wstring(root.begin(), root.end()) + L"/appdata";
        std::filesystem::create_directories(root + "/appdata/vantor/app");
        std::filesystem::create_directories(root + "/appdata/vantor/appTrajectory/default");
        std::string catalogue =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<applist>\r\n"
            "<category id=\"1\" name=\"apps\">\r\n";
        std::string day = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<applist>\r\n";
        for (int app = 0; app < kApps; ++app) {
            const std::string id = std::to_string(1000 + app);
            catalogue += "<app id=\"" + id + "\" name=\"App " + id + "\" icon=\"" + id +
                         ".png\" type=\"remote\"/>\r\n";
            day += "<app id=\"" + id + "\">\r\n";
            for (int run = 0; run < kRunsPerApp; ++run) {
                // Two runs a minute from 05:00, with a gap of two and a half
                // hours every 100 runs: five bars an app.
                const int minute = 300 + run / 2 + (run / 100) * 150 + app % 7;
                day += "<apptrac id=\"" + id + "_20240102" + std::to_string(100000 + run) +
                       "\" begintime=\"" + Clock(minute, 10) + "\" endtime=\"" +
                       Clock(minute + 1, 20) + "\"/>\r\n";
            }
            day += "</app>\r\n";
        }
        catalogue += "</category>\r\n</applist>\r\n";
        day += "</applist>\r\n";
        std::ofstream(root + "/appdata/vantor/app/applist.xml", std::ios::binary) << catalogue;
        const std::string dayFile =
            root + "/appdata/vantor/appTrajectory/default/AppTrajectory20240102.xml";
        std::ofstream(dayFile, std::ios::binary) << day;
        dayPath = std::wstring(dayFile.begin(), dayFile.end());
    }
    ~Files() { std::filesystem::remove_all(root); }
};

Files& TheFiles() {
    static Files files;
    return files;
}

void BM_XmlDocument_Parse(benchmark::State& state) {
    for (auto _ : state) {
        Vantor::XmlDocument doc;
        benchmark::DoNotOptimize(doc.LoadFile(TheFiles().dayPath.c_str()));
    }
}
BENCHMARK(BM_XmlDocument_Parse)->Unit(benchmark::kMillisecond);

void BM_Dayline_ReadDay(benchmark::State& state) {
    size_t intervals = 0;
    for (auto _ : state) {
        std::vector<dayline::DayApp> apps;
        dayline::ReadDayFile(TheFiles().dayPath, apps);
        intervals = 0;
        for (const auto& app : apps)
            intervals += app.intervals.size();
    }
    state.counters["intervals"] = static_cast<double>(intervals);
}
BENCHMARK(BM_Dayline_ReadDay)->Unit(benchmark::kMillisecond);

void BM_Dayline_LoadDay(benchmark::State& state) {
    DuiLib::CVerticalLayoutUI list;
    list.SetFixedWidth(705);
    dayline::DayView view(TheFiles().appData, L"/nonexistent/");
    view.SetRowList(&list);
    for (auto _ : state) {
        view.LoadDay(TheFiles().dayPath);
        benchmark::DoNotOptimize(view.Bars().size());
    }
    state.counters["bars"] = static_cast<double>(view.Bars().size());
    state.counters["shown"] = static_cast<double>(view.ShownApps().size());
}
BENCHMARK(BM_Dayline_LoadDay)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (vt::bench::Init("dayline", &argc, argv)) {
        for (auto [what, ours, goal] :
             {std::tuple{"read a 10,000-interval day, time: day reader / XmlDocument parse",
                         "^BM_Dayline_ReadDay$", 1.5},
              std::tuple{"load the day with its bars, time: day view / XmlDocument parse",
                         "^BM_Dayline_LoadDay$", 2.0}}) {
            vt::bench::Comparison c;
            c.what = what, c.ours = ours, c.baseline = "^BM_XmlDocument_Parse$";
            c.ratio = vt::bench::Ratio::Cost, c.goal = goal;
            vt::bench::Compare(c);
        }
    }
    return vt::bench::Finish();
}
