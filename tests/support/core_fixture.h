// The running engine with a scripted peer, for the command Parts.
#pragma once

#include "contacts/model.h"
#include "engine/engine.h"
#include "engine/transactions.h"
#include "support/event_recorder.h"
#include "support/scripted_peer.h"
#include "timer/timer_service.h"

#include <gtest/gtest.h>

#include <string>

using namespace pellio;

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        timer_use_manual_clock(true);
        pl_set_system_msg_cb(EventRecorder::callback, &events);
        ASSERT_EQ(pl_init(), 1);
        peer.connect();
        user_record_set_login("123456789", "secret");
        model_store(&user_record()->registered, 1); // as after a login

        reset_call_id();
    }
    void TearDown() override {
        pl_terminate();
        pl_set_system_msg_cb(nullptr, nullptr);
        transaction_clear_all();
        timer_use_manual_clock(false);
    }

    // The whole request the core wrote: "<method> pellio.test SIP-C/2.0" and headers.
    static std::string request_text(const std::string& method, int call_id, int cseq,
                                    const std::string& extra_headers, const std::string& body) {
        return method + " pellio.test SIP-C/2.0\r\nF: 123456789\r\nI: " + std::to_string(call_id) +
               " \r\nQ: " + std::to_string(cseq) + " " + method + "\r\n" + extra_headers +
               "L: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }

    // Returns once the network thread has handled everything injected so
    // far: it answers an N only after the messages before it.
    void sync_with_network() {
        peer.inject("N 123456789 SIP-C/2.0\r\nI: 424242\r\nQ: 1 N\r\n\r\n");
        EXPECT_EQ(peer.next_write(), "SIP-C/2.0 200 OK\r\nI: 424242\r\nQ: 1 N\r\n\r\n");
    }

    ScriptedPeer peer;
    EventRecorder events;  // the system callback
    EventRecorder command; // a command's own callback
};
