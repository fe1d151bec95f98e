/*
 * Turns the demo's day templates into dated day files. DemoDay rewrites one template's text line
 * by line: Attribute finds an attribute's value, Seconds reads "HH:MM:SS" times and Clock writes
 * them back. WriteDemoDays walks each user folder under appTrajectory, builds the yyyymmdd names
 * of today and yesterday with DateOf, and writes one day file for each template it finds.
 */
#include "demo/days/demo_days.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <tuple>
#include <vector>

namespace vt::demo {
namespace {

constexpr int kLeadSeconds = 10 * 60;  // today's last run ended this long before now
constexpr int kDay = 24 * 60 * 60;

// The value of `name="..."` in `line` and where it stands; npos when missing.
size_t Attribute(const std::string& line, const char* name, std::string& value) {
    // The leading space keeps a name from matching the end of a longer one, so " id=" does not
    // match inside appid. The position returned is where the value starts, so a caller can replace
    // exactly the value's characters.
    const std::string key = std::string(" ") + name + "=\"";
    const size_t at = line.find(key);
    if (at == std::string::npos)
        return std::string::npos;
    const size_t start = at + key.size();
    const size_t end = line.find('"', start);
    if (end == std::string::npos)
        return std::string::npos;
    value = line.substr(start, end - start);
    return start;
}

// "HH:MM:SS" as seconds; -1 when it is not one.
int Seconds(const std::string& clock) {
    int h = 0, m = 0, s = 0;
    char tail = 0;
    // The trailing %c is filled only when text follows the seconds, and then sscanf returns 4. So
    // "08:30:00" gives 30600, while "08:30:00Z" or "08:30" give -1.
    if (std::sscanf(clock.c_str(), "%2d:%2d:%2d%c", &h, &m, &s, &tail) != 3)
        return -1;
    return h * 3600 + m * 60 + s;
}

// With ":", 30600 gives "08:30:00"; with "", it gives "083000", the form a run id's stamp uses.
std::string Clock(int seconds, const char* separator) {
    char text[48];
    std::snprintf(text, sizeof text, "%02d%s%02d%s%02d", seconds / 3600, separator,
                  seconds / 60 % 60, separator, seconds % 60);
    return text;
}

// The year in std::tm counts from 1900 and the month from 0, so both are adjusted before printing.
std::string DateOf(const std::tm& day) {
    char text[48];
    std::snprintf(text, sizeof text, "%04d%02d%02d", day.tm_year + 1900, day.tm_mon + 1,
                  day.tm_mday);
    return text;
}

bool ReadFile(const std::filesystem::path& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    // Fails only when the file cannot be opened; an empty file reads as an empty text.
    if (!in)
        return false;
    std::stringstream s;
    s << in.rdbuf();
    text = s.str();
    return true;
}

}  // namespace

std::string DemoDay(const std::string& templ, const std::string& date, bool today,
                    int nowSeconds) {
    std::vector<std::string> lines;
    std::istringstream in(templ);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    int shift = 0;
    if (today) {
        // An unreadable end time gives -1, so it never raises the latest end above 0.
        int last = 0;
        for (const std::string& line : lines) {
            std::string end;
            if (line.find("<apptrac ") != std::string::npos &&
                Attribute(line, "endtime", end) != std::string::npos)
                last = std::max(last, Seconds(end));
        }
        // The shift is never positive. If the last run ends at 23:00:00 (82800) and now is
        // 14:00:00 (50400), then 50400 - 600 - 82800 = -33000, so every run moves 9 h 10 min
        // earlier. If the last run ends at 12:00:00, the difference is positive and the shift is
        // 0.
        shift = std::min(0, nowSeconds - kLeadSeconds - last);
    }
    std::string out;
    for (std::string& line : lines) {
        std::string id, begin, end;
        const size_t idAt = Attribute(line, "id", id);
        const size_t beginAt = Attribute(line, "begintime", begin);
        // Only run elements with an id and a valid begin time are moved; every other line passes
        // through unchanged.
        if (line.find("<apptrac ") != std::string::npos && idAt != std::string::npos &&
            beginAt != std::string::npos && Seconds(begin) >= 0) {
            const int from = Seconds(begin) + shift;
            // A run that would begin before midnight is dropped by never appending its line.
            if (from < 0)
                continue;
            // Back to front, so the earlier positions stay where they were found.
            const size_t endAt = Attribute(line, "endtime", end);
            if (endAt != std::string::npos && Seconds(end) >= 0)
                line.replace(endAt, end.size(), Clock(Seconds(end) + shift, ":"));
            line.replace(beginAt, begin.size(), Clock(from, ":"));
            // The id comes before the times, so its position found earlier still holds. The text
            // after the first '_' becomes the date followed by the new begin's hhmmss, so a begin
            // moved to 08:30:00 ends the id in 083000. An id without '_' keeps its text.
            const size_t stamp = id.find('_');
            if (stamp != std::string::npos)
                line.replace(idAt + stamp + 1, id.size() - stamp - 1, date + Clock(from, ""));
        }
        out += line + "\n";
    }
    return out;
}

bool WriteDemoDays(const std::filesystem::path& appData, std::tm now) {
    namespace fs = std::filesystem;
    const fs::path records = appData / "vantor" / "appTrajectory";
    std::error_code error;
    // A missing records folder means there is nothing to write, and that counts as success.
    if (!fs::is_directory(records, error))
        return true;
    std::tm yesterday = now;
    // Moving the day back by one and letting mktime normalise it handles the first of a month or
    // year. Setting tm_isdst to -1 lets mktime work out daylight saving itself.
    yesterday.tm_mday -= 1;
    yesterday.tm_isdst = -1;
    std::mktime(&yesterday);
    const int nowSeconds = now.tm_hour * 3600 + now.tm_min * 60 + now.tm_sec;
    bool ok = true;
    for (const fs::directory_entry& user : fs::directory_iterator(records, error)) {
        for (const auto& [name, day, isToday] :
             {std::tuple{"today", now, true}, std::tuple{"yesterday", yesterday, false}}) {
            const fs::path templ = user.path() / (std::string("AppTrajectory-") + name + ".xml");
            if (!fs::exists(templ, error))
                continue;
            std::string text;
            if (!ReadFile(templ, text)) {
                ok = false;
                continue;
            }
            const std::string date = DateOf(day);
            std::ofstream out(user.path() / ("AppTrajectory" + date + ".xml"), std::ios::binary);
            // A leap second can make nowSeconds 86400; clamping it to 86399 keeps the moved times
            // within the day.
            out << DemoDay(text, date, isToday, std::min(nowSeconds, kDay - 1));
            // The template is removed only after its day file flushes, so a failed write leaves
            // the template in place.
            if (!out.flush())
                ok = false;
            else
                fs::remove(templ, error);
        }
    }
    return ok;
}

}  // namespace vt::demo
