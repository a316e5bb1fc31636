// The per-user database under load: lines appended one by one as the chat
// window stores them (a connection and a commit each), the last page of a
// conversation of 100,000 lines among 100 others with its count, and the
// history search in a conversation of 100,000 lines among 1,000,000 (a
// common word, a rare one, one that is not there, and texts of one and two
// characters: common, rare, absent, only in other conversations, and a pair
// of common characters never side by side), each beside the plain scan of
// the same rows. Prints the file's growth from the search index.
//   build/bench/bench/local_store_bench
#include "store/local_store.h"
#include "text/text_codec.h"

#include <benchmark/benchmark.h>

#include <cstdio>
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

// 1,000,000 lines: 100,000 in one conversation, the rest over 900 others;
// "weekend" in every line, "罕见词" in one line of 10,000 of the big one,
// "只在别处" in 100,000 lines of the others only (the index's worst case:
// every one of them is a candidate to check).
std::filesystem::path search_database() {
    static const std::filesystem::path path = [] {
        const std::filesystem::path made = scratch("search.db");
        remove_database(made);
        CLocalStore store;
        store.init(made); // the tables, the counts and the index, with their triggers
        CppSQLite3DB db;
        db.open(utf8_to_utf16(made.string()));
        db.execDML(u"begin;");
        db.execDML(
            u"with recursive n(i) as (select 1 union all select i + 1 from n where i < 1000000) "
            u"insert into MsgLog select case when i % 10 = 0 then 7 else 1000 + i % 900 end, "
            u"'韩梅梅', 2026, 12, 13, 18, i % 60, i % 60, 'A line of chat about the weekend "
            u"plans, number ' || i || ', 我们周末去公园' || case when i % 100000 = 50000 then "
            u"' 罕见词' else '' end || case when i % 10 = 1 then ' 只在别处' else '' end from n;");
        db.execDML(u"commit;");
        const double total = db.execScalar(u"select sum(pgsize) / 1024 from dbstat;");
        const double index =
            db.execScalar(u"select sum(pgsize) / 1024 from dbstat where name like 'MsgLogWords%';");
        printf(
            "search file: %.0f MiB, of which the search index %.0f MiB (+%.0f%% over the rest)\n",
            total / 1024, index / 1024, 100 * index / (total - index));
        return made;
    }();
    return path;
}

void search(benchmark::State& state, std::u16string_view text, bool expect_hits) {
    CLocalStore store;
    store.init(search_database());
    for (auto _ : state) {
        std::vector<MsgLogRow> rows;
        if (store.search_history(kBigConversation, text, 50, &rows) != 1 ||
            rows.empty() == expect_hits) {
            state.SkipWithError("wrong answer");
            break;
        }
        benchmark::DoNotOptimize(rows);
    }
}

// The anchor beside each search: the plain scan, newest first, stopping at 50 hits.
void scan(benchmark::State& state, std::u16string_view text, bool expect_hits) {
    CppSQLite3DB db;
    db.open(utf8_to_utf16(search_database().string()));
    for (auto _ : state) {
        CppSQLite3Statement select = db.compileStatement(
            u"select Sender, Msg from MsgLog where ID=7 and Msg like ?1 order by rowid desc "
            u"limit 50;");
        std::u16string pattern(1, u'%');
        pattern.append(text);
        pattern.push_back(u'%');
        select.bind(1, pattern);
        int found = 0;
        while (select.step()) {
            ++found;
        }
        if ((found > 0) != expect_hits) {
            state.SkipWithError("wrong answer");
            break;
        }
    }
}

void BM_SearchCommonWord(benchmark::State& state) {
    search(state, u"weekend", true);
}
void BM_SearchRareWord(benchmark::State& state) {
    search(state, u"罕见词", true);
}
void BM_SearchAbsentWord(benchmark::State& state) {
    search(state, u"不存在的词", false);
}
void BM_SearchWordOnlyElsewhere(benchmark::State& state) {
    search(state, u"只在别处", false);
}
void BM_SearchTwoCharacters(benchmark::State& state) {
    search(state, u"周末", true);
}
void BM_SearchTwoAbsentCharacters(benchmark::State& state) {
    search(state, u"无有", false);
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
    for (auto _ : state) {
        // As the history viewer asks: the count, then the page.
        const int total = store.count_history(kBigConversation);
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
BENCHMARK_CAPTURE(scan, AnchorCommonWord, u"weekend", true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchCommonWord)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scan, AnchorRareWord, u"罕见词", true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchRareWord)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scan, AnchorAbsentWord, u"不存在的词", false)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchAbsentWord)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scan, AnchorWordOnlyElsewhere, u"只在别处", false)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchWordOnlyElsewhere)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scan, AnchorTwoCharacters, u"周末", true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchTwoCharacters)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scan, AnchorTwoAbsentCharacters, u"无有", false)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchTwoAbsentCharacters)->Unit(benchmark::kMillisecond);
// "末" and "我" are in every line, never side by side.
BENCHMARK_CAPTURE(scan, AnchorTwoCharactersApart, u"末我", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(search, TwoCharactersApart, u"末我", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scan, AnchorTwoRareCharacters, u"罕见", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(search, TwoRareCharacters, u"罕见", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scan, AnchorTwoCharactersElsewhere, u"别处", false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(search, TwoCharactersElsewhere, u"别处", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scan, AnchorTwoAbsentLatin, u"QZ", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(search, TwoAbsentLatin, u"QZ", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scan, AnchorOneCharacter, u"末", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(search, OneCharacter, u"末", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scan, AnchorOneRareCharacter, u"罕", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(search, OneRareCharacter, u"罕", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scan, AnchorOneAbsentCharacter, u"无", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(search, OneAbsentCharacter, u"无", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scan, AnchorOneCharacterElsewhere, u"只", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(search, OneCharacterElsewhere, u"只", false)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    remove_database(big_database());
    remove_database(search_database());
    return 0;
}
