// The demo's app-use records, written for the day the demo runs. The demo's application data
// holds each user's days as templates beside the records, "AppTrajectory-today.xml" and
// "AppTrajectory-yesterday.xml" in appTrajectory/<user>/: day files as the desk writes them,
// with "00000000" where a run's id holds its date. WriteDemoDays turns them into the dated day
// files "AppTrajectory<yyyymmdd>.xml" of today and yesterday and removes the templates:
//
// - yesterday's runs keep their times;
// - today's runs all end before now: when the last of them would end later than ten minutes
//   before now, every run of today moves earlier by the same amount (so they keep their order
//   and gaps), and a run that would then begin before midnight is left out.
//
// A run's id ("<app>_<yyyymmdd><hhmmss>") follows its date and begin time. The templates are
// the demo's own: one element a line, the attributes id, begintime and endtime in that order.
//
// Thread safety: none needed (files only). Errors: false when a template cannot be read or a
// day file cannot be written; what was written stays.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>

namespace vt::demo {

// The day file text of a template for `date` (yyyymmdd) with today's runs moved as above to end
// before `nowSeconds` (seconds since local midnight); `today` false keeps the times.
std::string DemoDay(const std::string& templ, const std::string& date, bool today,
                    int nowSeconds);

// Every user's templates under `appData` (the folder holding "vantor"), for the local time
// `now`.
bool WriteDemoDays(const std::filesystem::path& appData, std::tm now);

}  // namespace vt::demo
