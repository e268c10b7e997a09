#include "debug/Debugging.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

TW_LOG_CHANNEL("bench");

// A call below the threshold: one comparison, no formatting.
static void BM_LogBelowThreshold(benchmark::State& state)
{
    debugSetLevel(LOG_INFO_LEVEL);
    int i = 0;
    for (auto _ : state) {
        logDebug("value %d of %s", i++, "something");
    }
}
BENCHMARK(BM_LogBelowThreshold);

// A line written to a file destination (formatting, time stamp, write and flush).
static void BM_LogToFile(benchmark::State& state)
{
    QTemporaryDir dir;
    QsLogging::Logger::instance().clearDestinations();
    debugAddLogFile(dir.filePath("bench.log"));
    debugSetLevel(LOG_INFO_LEVEL);
    int i = 0;
    for (auto _ : state) {
        logInfo("prepared %d regions in %.3f s", i++, 0.125);
    }
    QsLogging::Logger::instance().clearDestinations();
}
BENCHMARK(BM_LogToFile)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
