// Round trips through the running engine over a real loopback connection:
// from sipc_send until the bytes reach the peer, and from the peer's reply
// until the transaction handler runs. Reported as medians in microseconds.
#include "loopback_ops.h"

#include "engine/engine.h"
#include "engine/send_queue.h"
#include "engine/transactions.h"
#include "pellio/pellio.h"
#include "sipc/sipc_codec.h"
#include "util/own_number.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace pellio;

namespace {

using Clock = std::chrono::steady_clock;

// Reorders the caller's vector instead of sorting a copy. With an even count it takes the upper of
// the two middle values: 2000 samples give index 1000, the 1001st smallest.
double median_us(std::vector<double>& samples) {
    if (samples.empty()) {
        return 0;
    }
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    return samples[samples.size() / 2];
}

// One engine for the whole benchmark run.
LoopbackLink& running_engine() {
    // Built on the first call and never deleted, so the sockets outlast pl_terminate in main. The
    // link is installed before pl_init because the engine must find its platform calls already
    // replaced when it starts.
    static LoopbackLink* link = [] {
        own_service_number_set("123456789");
        auto* created = new LoopbackLink();
        created->install();
        if (pl_init() != 1) {
            abort();
        }
        return created;
    }();
    return *link;
}

void BM_SendUntilPeerHasTheBytes(benchmark::State& state) {
    LoopbackLink& link = running_engine();
    std::vector<double> samples;
    std::string received;
    for (auto _ : state) {
        SipcMessage* request =
            sipc_new_request("S", next_call_id(), 1, "<args><presence /></args>");
        char* wire = sipc_serialize(request);
        // peer_read stops by byte count, so the length is taken from a trial serialization,
        // outside the timed part.
        const size_t length = strlen(wire);
        free(wire);
        // peer_read counts what the string already holds; left-over bytes would end the next read
        // too early.
        received.clear();
        const auto start = Clock::now();
        sipc_send(request);
        if (!link.peer_read(received, length)) {
            state.SkipWithError("peer read failed");
            sipc_free(request);
            break;
        }
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        sipc_free(request);
    }
    state.counters["median_us"] = median_us(samples);
}

// Raised by the handler and watched by the benchmark loop; only a change of value matters, not the
// total.
std::atomic<int> handled{0};
int count_reply(SipcMessage*, void*) {
    handled.fetch_add(1, std::memory_order_release);
    return 0;
}

void BM_ReplyUntilHandlerRuns(benchmark::State& state) {
    LoopbackLink& link = running_engine();
    std::vector<double> samples;
    SipcMessage* request = sipc_new_request("S", 7777, 1, nullptr);
    transaction_register(request, count_reply, nullptr, nullptr);
    const std::string reply = "SIP-C/2.0 200 OK\r\nI: 7777\r\nQ: 1 S\r\nL: 4\r\n\r\n<ok>";
    for (auto _ : state) {
        // Read before the reply is written; read afterwards, it could already include this reply
        // and the loop below would wait for another.
        const int before = handled.load(std::memory_order_acquire);
        const auto start = Clock::now();
        link.peer_write(reply);
        // Spins instead of sleeping, so that no timer delay of this thread gets into the sample.
        while (handled.load(std::memory_order_acquire) == before) {
        }
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    transaction_remove(request);
    sipc_free(request);
    state.counters["median_us"] = median_us(samples);
}

} // namespace

// Wall time, since part of the work runs outside the benchmark's own thread.
BENCHMARK(BM_SendUntilPeerHasTheBytes)->UseRealTime()->Iterations(2000);
BENCHMARK(BM_ReplyUntilHandlerRuns)->UseRealTime()->Iterations(2000);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    pl_terminate();
    return 0;
}
