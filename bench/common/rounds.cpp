/*
 * Runs benchmark comparisons in rounds and reports how our case compares with a baseline. Init
 * sets the round count from VT_BENCH_ROUNDS or --rounds=, strips that flag and adds a default
 * minimum time. If a --benchmark_filter is given, it simply runs those benchmarks and returns
 * false. Each Compare alternates our case with the baseline through a silent reporter; the
 * baseline is another case, a counter of our own run or a fixed reference. Compare turns each
 * round into a ratio, prints medians and stores a Result in g_results. Finish prints one
 * tab-separated summary line per Result and returns 1 if any comparison failed.
 */
#include "bench/common/rounds.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace vt::bench {
namespace {

// ratios, ours and base gain one entry per completed round, so they stay the same length.
struct Result {
    Comparison comparison;
    std::vector<double> ratios;
    std::vector<double> ours;  // absolute figures per round, as the metric gives them
    std::vector<double> base;
    std::string error;
};

std::string g_bench;
// The value set by Init, at least 1, caps the rounds of every Compare.
int g_rounds = 10;
std::vector<Result> g_results;

// Keeps the runs of one RunSpecifiedBenchmarks call and prints nothing.
class Collector : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }
    // Only iteration runs are kept, so aggregate rows do not count as extra runs.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration)
                runs_.push_back(run);
    }
    std::vector<Run> Take() { return std::exchange(runs_, {}); }

private:
    std::vector<Run> runs_;
};

// The figure of one side in one round (the metric, or seconds per iteration),
// or NaN with `error` set. With `second_metric`, that counter of the same run
// goes to `second`.
double RunSide(const Comparison& c, const std::string& filter, std::string* error,
               const std::string& second_metric = {}, double* second = nullptr) {
    Collector collector;
    const size_t matched = benchmark::RunSpecifiedBenchmarks(&collector, filter);
    const auto runs = collector.Take();
    // The filter is a regular expression: "BM_A" also matches "BM_AB", which gives two cases and
    // an error here.
    if (matched != 1 || runs.size() != 1) {
        *error = "\"" + filter + "\" matched " + std::to_string(matched) + " cases";
        return NAN;
    }
    const auto& run = runs.front();
    if (run.error_occurred) {
        *error = run.benchmark_name() + ": " + run.error_message;
        return NAN;
    }
    // A missing counter sets the error and yields NaN. A value that is zero, negative or NaN also
    // sets the error, but the value is still returned.
    const auto counter = [&](const std::string& metric) -> double {
        auto it = run.counters.find(metric);
        if (it == run.counters.end()) {
            *error = run.benchmark_name() + " has no counter " + metric;
            return NAN;
        }
        if (!(it->second.value > 0))
            *error = run.benchmark_name() + " measured nothing";
        return it->second.value;
    };
    // The second counter is read before the main figure, so an error here makes the whole side
    // return NaN below.
    if (!second_metric.empty())
        *second = counter(second_metric);
    double figure;
    if (c.metric.empty())
        figure = run.iterations > 0 ? run.real_accumulated_time / run.iterations : NAN;
    else
        figure = counter(c.metric);
    // This catches a zero or NaN figure from the timing path, which never passes through the
    // counter check.
    if (error->empty() && !(figure > 0))
        *error = run.benchmark_name() + " measured nothing";
    return error->empty() ? figure : NAN;
}

// How a comparison prints its figures: multiply by `scale`, show `unit`.
struct Display {
    double scale;
    std::string unit;
};

// An explicit unit wins. Times of at least 1e-3 s are shown in ms, anything smaller in us, and a
// NaN sample falls through to us: 5e-4 s shows as 500 us.
Display DisplayOf(const Comparison& c, double sample) {
    if (!c.unit.empty())
        return {c.scale, c.unit};
    if (c.metric.empty())
        return sample >= 1e-3 ? Display{1e3, "ms"} : Display{1e6, "us"};
    if (c.metric == "bytes_per_second")
        return {1e-6, "MB/s"};
    if (c.metric.size() > 3 && c.metric.compare(c.metric.size() - 3, 3, "_us") == 0)
        return {1, "us"};
    if (c.metric == "packets_per_s")
        return {1, "packets/s"};
    return {1, c.metric};
}

std::string Figure(double value) {
    if (std::isnan(value))
        return "-";
    char text[32];
    const double a = std::fabs(value);
    // Examples: 1234.6 prints as "1235", 12.34 as "12.3" and 0.012345 as "0.0123".
    std::snprintf(text, sizeof text, a >= 100 ? "%.0f" : a >= 10 ? "%.1f" : "%.3g", value);
    return text;
}

// Callers pass at least one value. The vector is copied so the caller's order is kept: {3,1,2,4}
// gives (2+3)/2 = 2.5.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Our absolute figure, printed, meets the absolute goal.
bool AbsoluteMet(const Comparison& c, double ours_shown) {
    // Cost metrics must stay at or below the goal, others at or above it. The comparison uses
    // display units.
    return c.metric_is_cost ? ours_shown <= c.absolute_goal : ours_shown >= c.absolute_goal;
}

const char* Status(const Result& r, double median, double ours_shown) {
    if (!r.error.empty())
        return "failed";
    const Comparison& c = r.comparison;
    if (std::isnan(c.goal) && std::isnan(c.absolute_goal))
        return "-";
    bool met = true;
    // A speed ratio must reach the goal, and a time ratio must stay at or below it.
    if (!std::isnan(c.goal))
        met = c.ratio == Ratio::Speed ? median >= c.goal : median <= c.goal;
    if (!std::isnan(c.absolute_goal))
        met = met && AbsoluteMet(c, ours_shown);
    return met ? "met" : "short";
}

// The ratio's goal ("-" without one).
std::string GoalText(const Comparison& c) {
    if (std::isnan(c.goal))
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%s %g", c.ratio == Ratio::Speed ? ">=" : "<=", c.goal);
    return text;
}

// The absolute goal with its unit ("-" without one).
std::string AbsoluteGoalText(const Comparison& c, const std::string& unit) {
    if (std::isnan(c.absolute_goal))
        return "-";
    return std::string(c.metric_is_cost ? "<= " : ">= ") + Figure(c.absolute_goal) + " " + unit;
}

}  // namespace

bool Init(const char* bench, int* argc, char** argv) {
    g_bench = bench;
    // A --rounds= argument, read later, overrides this. Either value is raised to at least 1, so
    // text that is not a number gives 1.
    if (const char* env = std::getenv("VT_BENCH_ROUNDS"))
        g_rounds = std::max(1, std::atoi(env));
    bool filter = false, min_time = false;
    // kept starts at 1 so argv[0] stays. The loop compacts argv in place and drops each --rounds=
    // flag.
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
            g_rounds = std::max(1, std::atoi(argv[i] + 9));
            continue;
        }
        filter |= std::strncmp(argv[i], "--benchmark_filter", 18) == 0;
        min_time |= std::strncmp(argv[i], "--benchmark_min_time", 20) == 0;
        argv[kept++] = argv[i];
    }
    *argc = kept;
    // Static storage keeps this writable string alive after Init returns.
    static char default_min_time[] = "--benchmark_min_time=0.1";
    // The flags go into a copy, so the default flag never writes past the caller's argv. The copy
    // ends in nullptr like argv, but count leaves it out.
    std::vector<char*> args(argv, argv + *argc);
    if (!min_time)
        args.push_back(default_min_time);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    // With a filter the chosen benchmarks run as usual and no comparisons are made. Returning
    // false tells the caller the run is done.
    if (filter) {
        benchmark::RunSpecifiedBenchmarks();
        return false;
    }
    return true;
}

void Compare(const Comparison& c) {
    Result r{c, {}, {}, {}, {}};
    std::printf("%s: %s ...", g_bench.c_str(), c.what.c_str());
    std::fflush(stdout);
    // c.rounds can only lower the global count: c.rounds=3 with 10 global rounds gives 3, and
    // c.rounds=0 gives 10.
    const int rounds = c.rounds > 0 ? std::min(c.rounds, g_rounds) : g_rounds;
    for (int round = 0; round < rounds && r.error.empty(); ++round) {
        // Swapped every round so neither side always runs on the warmer machine.
        const bool ours_first = round % 2 == 0;
        double ours = NAN, base = NAN;
        for (int side = 0; side < 2 && r.error.empty(); ++side) {
            // In even rounds side 0 is ours; in odd rounds the baseline goes first.
            const bool is_ours = (side == 0) == ours_first;
            if (is_ours)
                ours = RunSide(c, c.ours, &r.error, c.baseline_metric, &base);
            else if (!c.baseline_metric.empty())
                continue;  // read from ours' run
            else if (!c.baseline.empty())
                base = RunSide(c, c.baseline, &r.error);
            else
                base = c.reference;
        }
        if (r.error.empty()) {
            // Speeds: higher is better on both sides.
            const double ours_speed = c.metric_is_cost ? 1.0 / ours : ours;
            const double base_speed = c.metric_is_cost ? 1.0 / base : base;
            r.ratios.push_back(c.ratio == Ratio::Speed ? ours_speed / base_speed
                                                       : base_speed / ours_speed);
            r.ours.push_back(ours);
            r.base.push_back(base);
        }
    }
    if (r.error.empty()) {
        // The ratios are non-empty here: with no error, every one of the at least one rounds added
        // a ratio.
        auto [lo, hi] = std::minmax_element(r.ratios.begin(), r.ratios.end());
        // The unit is chosen from our median, so both figures print in the same unit.
        const Display d = DisplayOf(c, Median(r.ours));
        std::printf(" median %.3f (%.3f-%.3f over %zu rounds); ours %s %s, baseline %s %s\n",
                    Median(r.ratios), *lo, *hi, r.ratios.size(),
                    Figure(Median(r.ours) * d.scale).c_str(), d.unit.c_str(),
                    Figure(Median(r.base) * d.scale).c_str(), d.unit.c_str());
    } else {
        std::printf(" FAILED: %s\n", r.error.c_str());
    }
    std::fflush(stdout);
    g_results.push_back(std::move(r));
}

int Finish() {
    int failed = 0;
    for (const Result& r : g_results) {
        const Comparison& c = r.comparison;
        double median = NAN, lo = NAN, hi = NAN, ours = NAN, base = NAN;
        // A Result with an error counts as failed and prints with NaN figures.
        if (r.error.empty() && !r.ratios.empty()) {
            median = Median(r.ratios);
            lo = *std::min_element(r.ratios.begin(), r.ratios.end());
            hi = *std::max_element(r.ratios.begin(), r.ratios.end());
            ours = Median(r.ours);
            base = Median(r.base);
        } else {
            ++failed;
        }
        const Display d = DisplayOf(c, ours);
        // bench, what, ratio kind, median, min, max, goal, status, rounds, then
        // our and the baseline's absolute figure (medians), their unit and the
        // absolute goal.
        std::printf("summary\t%s\t%s\t%s\t%.4f\t%.4f\t%.4f\t%s\t%s\t%zu\t%.6g\t%.6g\t%s\t%s\n",
                    g_bench.c_str(), c.what.c_str(), c.ratio == Ratio::Speed ? "speed" : "time",
                    median, lo, hi, GoalText(c).c_str(), Status(r, median, ours * d.scale),
                    r.ratios.size(), ours * d.scale, base * d.scale, d.unit.c_str(),
                    AbsoluteGoalText(c, d.unit).c_str());
    }
    // The exit status is 1 when any comparison failed, otherwise 0.
    benchmark::Shutdown();
    return failed ? 1 : 0;
}

}  // namespace vt::bench
