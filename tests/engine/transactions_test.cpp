/*
 * Exercises the table of pending transactions directly, without a network: registering, finding,
 * dispatching and removing by call id, and the CSeq counter kept with each call. Releases are
 * written to one shared list, from which the tests read which transaction was released and when.
 * The table is shared by the process, so it is cleared after each test.
 */
#include "engine/transactions.h"
#include "support/sipc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

using namespace pellio;

namespace {

// Sets just the two numbers these tests need. Most callers pass a temporary that dies at the end
// of the statement, so a transaction may not keep the message pointer.
Message request_on(int call_id, int cseq) {
    Message message(sipc_new());
    message->call_id = call_id;
    message->cseq = cseq;
    return message;
}

std::vector<int> released;
void note_release(Transaction* transaction) {
    // Packs both facts into one number: call id 12 with data 1 gives 1201. The user data must
    // still be alive when the release runs.
    released.push_back(transaction->call_id * 100 + *static_cast<int*>(transaction->user_data));
}

class TransactionsTest : public ::testing::Test {
protected:
    void SetUp() override { released.clear(); }
    // Runs after the test's locals are gone. A transaction left until here must therefore have no
    // release function that reads its user data.
    void TearDown() override { transaction_clear_all(); }
};

TEST_F(TransactionsTest, ReplacingACallIdReleasesTheOldTransaction) {
    int first = 1;
    int second = 2;
    transaction_register(request_on(12, 1).get(), nullptr, &first, note_release);
    transaction_register(request_on(12, 1).get(), nullptr, &second, note_release);
    EXPECT_EQ(released, (std::vector<int>{1201}));
    ASSERT_NE(transaction_find(12), nullptr);
    EXPECT_EQ(transaction_find(12)->user_data, &second);
    // Only the call id counts for removal: the transaction was registered with CSeq 1 and the
    // message carries 5.
    transaction_remove(request_on(12, 5).get());
    EXPECT_EQ(released, (std::vector<int>{1201, 1202}));
    EXPECT_EQ(transaction_find(12), nullptr);
    transaction_remove(request_on(12, 5).get()); // nothing left: nothing happens
    EXPECT_EQ(released.size(), 2u);
}

TEST_F(TransactionsTest, CSeqTrackingOnlyMovesForward) {
    // A call without a transaction starts at 1. Registering with CSeq 1 makes the next one 2, and
    // tracking 7 makes it 8; the lower values 3 and 0 change nothing.
    EXPECT_EQ(next_cseq(7), 1);
    int data = 0;
    transaction_register(request_on(7, 1).get(), nullptr, &data, nullptr);
    EXPECT_EQ(next_cseq(7), 2);
    track_cseq(request_on(7, 7).get());
    EXPECT_EQ(next_cseq(7), 8);
    track_cseq(request_on(7, 3).get());
    EXPECT_EQ(next_cseq(7), 8);
    track_cseq(request_on(7, 0).get());
    EXPECT_EQ(next_cseq(7), 8);
    track_cseq(request_on(8, 50).get()); // another call id
    EXPECT_EQ(next_cseq(7), 8);
    // Tracking 50 on call 8 left no trace, because that call has no transaction to hold the
    // counter.
    EXPECT_EQ(next_cseq(8), 1);
}

// Two threads sending on one call (a timer's retry and the application)
// never get the same CSeq.
TEST_F(TransactionsTest, TakingACSeqIsOneStep) {
    int data = 0;
    transaction_register(request_on(7, 1).get(), nullptr, &data, nullptr);
    constexpr int kEach = 20000;
    std::vector<int> taken[2];
    auto take = [](std::vector<int>* into) {
        for (int i = 0; i < kEach; ++i) {
            const int cseq = take_cseq(7);
            into->push_back(cseq);
            // By now the other thread may have taken higher numbers; tracking this older one must
            // not set the counter back, or a number would be given out twice.
            track_cseq(request_on(7, cseq).get()); // as sending it does
        }
    };
    std::thread other(take, &taken[1]);
    take(&taken[0]);
    other.join();
    std::vector<int> all = taken[0];
    all.insert(all.end(), taken[1].begin(), taken[1].end());
    std::sort(all.begin(), all.end());
    // 40000 numbers without a repeat, the lowest 2 and the highest 40001, leave no gap either.
    // Counting starts at 2 because the registered request used 1.
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_EQ(all.front(), 2);
    EXPECT_EQ(all.back(), 2 * kEach + 1);
    EXPECT_EQ(take_cseq(99), 1); // no transaction: nothing to advance
    EXPECT_EQ(take_cseq(99), 1);
}

TEST_F(TransactionsTest, ClearAllReleasesEveryTransaction) {
    int a = 1;
    int b = 2;
    transaction_register(request_on(3, 1).get(), nullptr, &a, note_release);
    transaction_register(request_on(4, 1).get(), nullptr, &b, note_release);
    transaction_clear_all();
    // The order is that of registration and also that of the call ids, 3 before 4.
    EXPECT_EQ(released, (std::vector<int>{301, 402}));
    EXPECT_EQ(transaction_find(3), nullptr);
}

// A handler that removes its own transaction, as every command handler does.
int remove_own(SipcMessage* message, void* user_data) {
    EXPECT_TRUE(released.empty()) << "released while its handler runs";
    *static_cast<int*>(user_data) += 1;
    transaction_remove(message);
    return 0;
}

TEST_F(TransactionsTest, AHandlerRemovingItsTransactionReleasesItAfterReturning) {
    int calls = 0;
    Message request = request_on(9, 1);
    transaction_register(request.get(), remove_own, &calls, note_release);
    Message answer = request_on(9, 4);
    EXPECT_TRUE(transaction_dispatch(answer.get()));
    EXPECT_EQ(calls, 1);
    // 9 * 100 plus the counter, which the handler has already raised to 1. The second dispatch
    // finds no transaction and returns false.
    EXPECT_EQ(released, (std::vector<int>{901}));
    EXPECT_FALSE(transaction_dispatch(answer.get()));
}

} // namespace
