// Rounds of ours against a baseline for the benchmarks.
//
// A ratio measured once, ours then the baseline, follows whatever else the
// machine is doing at that moment. Compare() runs the two registered Google
// Benchmark cases one after the other for a number of rounds, swapping which
// goes first each round, so a burst of load lands on both sides; it keeps one
// ratio per round and reports their median and spread (min-max).
//
// Every benchmark program calls Init() instead of benchmark::Initialize(),
// then Compare() for each ratio, then returns Finish(). Finish() prints the
// program's table and one tab-separated "summary" line per ratio, which
// scripts/bench gathers into the suite's summary. Given a --benchmark_filter,
// the program runs the matching cases once, as plain Google Benchmark does, and
// measures no ratio.
//
// Every line also carries the absolute figures of both sides (medians over the
// rounds) and their unit, so a ratio can be read against what it is made of.
//
// Options: --rounds=N (default 10, or VT_BENCH_ROUNDS); Google Benchmark's own
// flags pass through; --benchmark_min_time defaults to 0.1 s per run.
#pragma once

#include <limits>
#include <string>

namespace vt::bench {

// How a ratio reads: a speed ratio is ours / baseline in speed (higher is
// better), a cost ratio is ours / baseline in time or latency (lower is better).
enum class Ratio { Speed, Cost };

struct Comparison {
    std::string what;      // shown in the table: "64 B bodies: sockloom / plain asio"
    std::string ours;      // regex selecting exactly one registered case
    std::string baseline;  // likewise; empty: compare against `reference`
    // Non-empty: the baseline's figure is this counter of ours' own run (a case
    // that interleaves both sides, so that a burst of load lands on both even
    // within a round); `baseline` is then unused.
    std::string baseline_metric;
    Ratio ratio = Ratio::Speed;
    // The figure taken from each run: a user counter, or (empty) the real time
    // per iteration. `metric_is_cost` says a larger figure is worse (a time).
    std::string metric;
    bool metric_is_cost = true;
    double reference = 0;  // fixed baseline figure when `baseline` is empty
    double goal = std::numeric_limits<double>::quiet_NaN();  // NaN: no goal
    int rounds = 0;  // 0: the program's rounds; fewer for a long case against a fixed figure
    // How the absolute figures of both sides are printed: the figure times
    // `scale`, in `unit`. Empty unit: chosen from the metric (real time per
    // iteration in ms, "bytes_per_second" in MB/s, "..._us" in us, other
    // counters as they stand).
    std::string unit;
    double scale = 1;
    // A goal on our own absolute figure, in the printed unit (NaN: none); a
    // line meets its goals when the ratio and this figure both meet theirs.
    // Its direction follows the figure: at least for a speed, at most for a time.
    double absolute_goal = std::numeric_limits<double>::quiet_NaN();
};

// Parses the options; returns false when the program should only run cases
// once (a filter was given), after running them.
bool Init(const char* bench, int* argc, char** argv);

// Measures one ratio in alternating rounds and records it for Finish().
void Compare(const Comparison& comparison);

// Prints the table and summary lines; the exit code is non-zero when a ratio
// could not be measured.
int Finish();

}  // namespace vt::bench
