// The per-user database under load: lines appended one by one as the chat
// window stores them (a connection and a commit each), and the last page of
// a conversation of 100,000 lines among 100 others.
//   build/bench/bench/local_store_bench
#include "store/local_store.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

constexpr int kBigConversation = 7;
constexpr int kLines = 100000;
constexpr int kPage = 10;

MsgLogRow row(int id, int n) {
    return MsgLogRow{
        id,     u"韩梅梅", 2026,
        12,     13,        18,
        n % 60, n % 60,    u"A line of chat about the weekend plans, with some 中文 in it."};
}

std::filesystem::path scratch(const char* name) {
    return std::filesystem::temp_directory_path() /
           (std::string("pellio-bench-") + std::to_string(getpid()) + "-" + name);
}

void remove_database(const std::filesystem::path& path) {
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::filesystem::remove(path.string() + suffix);
    }
}

// 100,000 lines in one conversation and 100 lines in each of 100 others,
// stored the way the chat window stores them (a few seconds).
std::filesystem::path big_database() {
    static const std::filesystem::path path = [] {
        const std::filesystem::path made = scratch("big.db");
        remove_database(made);
        CLocalStore store;
        store.init(made);
        for (int n = 0; n < kLines + 100 * 100; ++n) {
            store.append_history(row(n < kLines ? kBigConversation : 1000 + n % 100, n));
        }
        return made;
    }();
    return path;
}

void BM_AppendHistoryLine(benchmark::State& state) {
    const std::filesystem::path path = scratch("append.db");
    remove_database(path);
    CLocalStore store;
    store.init(path);
    int n = 0;
    for (auto _ : state) {
        if (store.append_history(row(n % 101, n)) != 1) {
            state.SkipWithError("append failed");
            break;
        }
        ++n;
    }
    state.SetItemsProcessed(state.iterations());
    remove_database(path);
}

void BM_CountOf100000Lines(benchmark::State& state) {
    CLocalStore store;
    store.init(big_database());
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.count_history(kBigConversation));
    }
}

void BM_LastPageOf100000Lines(benchmark::State& state) {
    CLocalStore store;
    store.init(big_database());
    const int total = store.count_history(kBigConversation);
    for (auto _ : state) {
        std::u16string text;
        int rows = 0;
        store.history_page(kBigConversation, total - kPage + 1, kPage, &text, &rows);
        if (rows != kPage) {
            state.SkipWithError("wrong page");
            break;
        }
        benchmark::DoNotOptimize(text);
    }
}

void BM_FirstPageOf100000Lines(benchmark::State& state) {
    CLocalStore store;
    store.init(big_database());
    for (auto _ : state) {
        std::u16string text;
        int rows = 0;
        store.history_page(kBigConversation, 1, kPage, &text, &rows);
        benchmark::DoNotOptimize(text);
    }
}

} // namespace

BENCHMARK(BM_AppendHistoryLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CountOf100000Lines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LastPageOf100000Lines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPageOf100000Lines)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    remove_database(big_database());
    return 0;
}
