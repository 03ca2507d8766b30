#pragma once
// The console reporter of the Google Benchmark programs that print ratios: it reports as usual and
// keeps each benchmark's fastest time per iteration (in the benchmark's unit) for the ratios that
// main() prints after the run.

#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

class FastestTimeReporter: public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for(const Run& run: runs) {
            if(run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            const double time = run.GetAdjustedRealTime();
            const auto found = times.find(run.benchmark_name());
            if(found == times.end() || time < found->second) times[run.benchmark_name()] = time;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Benchmark name to its fastest time per iteration
    std::map<std::string, double> times;
};

// Runs the benchmarks the command line selects, reporting through `reporter`; false when the command
// line holds arguments the library does not know (the program then exits with 1).
inline bool runBenchmarks(int argc, char** argv, FastestTimeReporter& reporter) {
    benchmark::Initialize(&argc, argv);
    if(benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return true;
}
