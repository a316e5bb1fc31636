/*
 * Checks how deliver_event chooses between a call's own callback and the system callback, and that
 * event codes map to their names. Two recorders stand for the two receivers, and a table runs each
 * combination under a code of its own.
 */
#include "engine/events.h"
#include "support/event_recorder.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace pellio;

namespace {

class EventsTest : public ::testing::Test {
protected:
    // Takes the system callback away while the recorder it points to still exists; the members are
    // destroyed after TearDown.
    void TearDown() override { pl_set_system_msg_cb(nullptr, nullptr); }
    EventRecorder system;
    EventRecorder command;
};

TEST_F(EventsTest, EachKindFindsItsReceiver) {
    const EventTarget with_callback{EventRecorder::callback, &command};
    // A target with data but no function counts as no target: Call falls back to the system
    // callback, while CallOnly delivers nothing.
    const EventTarget without_callback{nullptr, &command};
    struct Case {
        EventTo to;
        const EventTarget* call;
        bool system_installed;
        int expected_command;
        int expected_system;
    };
    const Case cases[] = {
        {EventTo::Call, &with_callback, true, 1, 0},
        {EventTo::Call, &without_callback, true, 0, 1},
        {EventTo::Call, nullptr, true, 0, 1},
        {EventTo::Call, nullptr, false, 0, 0},
        {EventTo::CallOnly, &with_callback, true, 1, 0},
        {EventTo::CallOnly, &without_callback, true, 0, 0},
        {EventTo::System, &with_callback, true, 0, 1},
        {EventTo::System, nullptr, false, 0, 0},
    };
    // Raised before each use, so the eight cases get 501 to 508. The recorders are never emptied,
    // and separate codes keep one case from counting in another.
    int code = 500;
    for (const Case& c : cases) {
        ++code;
        pl_set_system_msg_cb(c.system_installed ? EventRecorder::callback : nullptr, &system);
        const bool delivered = deliver_event(c.to, c.call, code, 7, 8);
        EXPECT_EQ(delivered, c.expected_command + c.expected_system > 0) << code;
        EXPECT_EQ(command.count(code), c.expected_command) << code;
        EXPECT_EQ(system.count(code), c.expected_system) << code;
    }
    // 501 is the first case, which goes to the command recorder; 7 and 8 must arrive unchanged.
    const auto event = command.wait_for(501);
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->wparam, 7);
    EXPECT_EQ(event->lparam, 8);
}

TEST_F(EventsTest, CodesHaveTheirNames) {
    EXPECT_STREQ(event_name(PL_LOGIN_DONE), "PL_LOGIN_DONE");
    EXPECT_STREQ(event_name(14), "PL_LOGIN_DONE");
    EXPECT_STREQ(event_name(97), "PL_CONNECTION_LOST");
    EXPECT_STREQ(event_name(245), "PL_SCHEDULE_SMS_LIST_FAILED");
    // A number without an event gets a fixed name, not a null pointer.
    EXPECT_STREQ(event_name(13), "PL_UNKNOWN");
    EXPECT_STREQ(event_name(74), "PL_UNKNOWN"); // model states are never events
}

} // namespace
