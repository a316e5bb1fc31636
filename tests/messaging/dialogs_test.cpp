/*
 * Follows dialogs with a contact from invitation to end, with the scripted peer acting as the
 * service and the other client. A dialog starts with our I, which is acknowledged with an A once
 * accepted, or with the contact's I, which the core answers itself. It ends by a B from either
 * side or when the contact goes offline. Inside it travel nudges, messages, file offers and shared
 * content, all tied to the dialog by its call id. Events for a dialog we began go to the callback
 * given to pl_begin_dialog, and what the contact starts goes to the system callback. The last test
 * runs two threads against each other on the same contact.
 */
#include "contacts/model_fixture.h"
#include "contacts/presence.h"
#include "engine/transactions.h"
#include "messaging/chat.h"
#include "messaging/dialogs.h"
#include "sipc/sipc_codec.h"
#include "support/core_fixture.h"
#include "support/heap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace pellio;

namespace {

using namespace std::chrono_literals;

// The number is the user part of kLiUri, and events carry it in lparam.
constexpr int32_t kLi = 100000001;
constexpr int32_t kWang = 100000002; // offline
const std::string kLiUri = "sip:100000001@pellio.test;p=1";
const std::string kNudge = "<is-composing><state>nudge</state></is-composing>";

// Loads two contacts before each test and brings only the first one online.
class DialogsTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        // Both contacts come from the list, but only Li gets a presence event, so Wang stays
        // offline.
        answer_contact_list(
            200, contact_document("<b uri=\"" + kLiUri +
                                  "\" relation-status=\"1\" />"
                                  "<b uri=\"sip:100000002@pellio.test\" relation-status=\"1\" />"));
        // Value 400 makes the contact online; the same event with 0 is used further down to take
        // the contact offline again.
        xml_paser_presence(("<events><event type=\"PresenceChanged\"><presence uri=\"" + kLiUri +
                            "\"><basic value=\"400\" /></presence></event></events>")
                               .c_str());
    }
    void TearDown() override {
        // Drops this file's own state first and leaves the common parts to the base class, the
        // reverse of SetUp.
        dialogs_clear();
        CoreTest::TearDown();
    }
    std::string sdp() { return take_text(dialog_sdp_body()); }

    // Opens a dialog with Li and answers it 200; returns the invitation.
    Message open_with_li() {
        // Reads both the invitation and the ACK from the peer, so the next write a test sees is
        // its own. The ACK may be out before the network thread has finished, which is why callers
        // sync before they check the dialog's state.
        EXPECT_EQ(pl_begin_dialog(kLi, EventRecorder::callback, &command), 1);
        Message invite = peer.next_message();
        EXPECT_NE(invite, nullptr);
        if (invite != nullptr) {
            peer.inject(ScriptedPeer::response_to(*invite, 200));
            EXPECT_NE(peer.next_message(), nullptr); // the ACK
        }
        return invite;
    }
};

TEST_F(DialogsTest, InvitationTryingThenAcceptedWithAnAck) {
    // The whole path of an invitation: pending once sent, trying on a 100, open on a 200.
    ASSERT_EQ(pl_begin_dialog(kLi, EventRecorder::callback, &command), 1);
    EXPECT_EQ(sdp(),
              "v=0\r\no=-0 0 IN 127.0.0.1:5555\r\ns=session\r\nc=IN IP4 127.0.0.1:5555\r\nt=0 0\r\n"
              "m=message 5555 sip sip:123456789@pellio.test");
    EXPECT_EQ(
        peer.next_write(),
        request_text("I", 1, 1,
                     "T: " + kLiUri + "\r\nC: text/html-fragment\r\nK: multiparty\r\nK: nudge\r\n",
                     sdp()));
    // The dialog exists from the moment the invitation is sent, which is how a second begin can
    // recognise it.
    EXPECT_EQ(dialog_state(kLi), DialogState::Pending);
    // A second begin while pending: 49 at once, nothing sent.
    EventRecorder second;
    // The second caller is told at once through its own callback, with 0 in wparam where a call id
    // would stand, and the first invitation goes on undisturbed.
    EXPECT_EQ(pl_begin_dialog(kLi, EventRecorder::callback, &second), 1);
    ASSERT_EQ(second.events().size(), 1u);
    EXPECT_EQ(second.events()[0].code, PL_DIALOG_READY);
    EXPECT_EQ(second.events()[0].wparam, 0);

    // A 100 only reports progress and is not acknowledged: the next write is already the ACK of
    // the 200.
    peer.inject("SIP-C/2.0 100 Trying\r\nI: 1\r\nQ: 1 I\r\n\r\n");
    peer.inject("SIP-C/2.0 200 OK\r\nI: 1\r\nQ: 1 I\r\nT: sip:100000001@pellio.test;p=77\r\n\r\n");
    // T repeats the address from the accepting answer, which ends in p=77, and not the contact's
    // stored one with p=1.
    EXPECT_EQ(peer.next_write(), "A pellio.test SIP-C/2.0\r\nF: 123456789\r\nI: 1 \r\nQ: 1 A\r\n"
                                 "T: sip:100000001@pellio.test;p=77\r\n\r\n");
    ASSERT_EQ(command.events().size(), 2u);
    EXPECT_EQ(command.events()[0].code, PL_DIALOG_TRYING);
    // Here wparam is the call id of our invitation and lparam the contact.
    EXPECT_EQ(command.events()[0].wparam, 1);
    EXPECT_EQ(command.events()[0].lparam, kLi);
    EXPECT_EQ(command.events()[1].code, PL_DIALOG_READY);
    EXPECT_EQ(dialog_state(kLi), DialogState::Open);
    EXPECT_EQ(events.count(PL_DIALOG_READY), 0);
}

TEST_F(DialogsTest, OfflineContactsAndRefusedInvitations) {
    // An offline contact is not invited. The callback has run by the time the call returns, so no
    // wait is needed.
    EXPECT_EQ(pl_begin_dialog(kWang, EventRecorder::callback, &command), 1);
    ASSERT_EQ(command.events().size(), 1u);
    EXPECT_EQ(command.events()[0].code, PL_DIALOG_READY);
    EXPECT_EQ(command.events()[0].lparam, kWang);
    EXPECT_EQ(pl_begin_dialog(kWang, nullptr, nullptr), 1); // without a callback: nothing anywhere
    EXPECT_EQ(peer.next_write(100ms), std::nullopt);

    pl_begin_dialog(kLi, EventRecorder::callback, &command);
    Message invite = peer.next_message();
    peer.inject(ScriptedPeer::response_to(*invite, 486));
    ASSERT_TRUE(command.wait_for(PL_DIALOG_FAILED).has_value());
    // The failure may be reported before the dialog is removed, so the state is read only after
    // the network thread is done.
    sync_with_network();
    EXPECT_EQ(dialog_state(kLi), DialogState::None);
}

TEST_F(DialogsTest, ByeBothWaysAndOfflineEndsTheDialog) {
    Message invite = open_with_li();
    sync_with_network();
    ASSERT_EQ(dialog_state(kLi), DialogState::Open);
    // The contact ends the dialog with a B on our call.
    peer.inject("B 123456789 SIP-C/2.0\r\nF: " + kLiUri + "\r\nI: 1\r\nQ: 2 B\r\n\r\n");
    // The answer to a B has no F line although the request had one. Answers to IN, M and O do
    // repeat it.
    EXPECT_EQ(peer.next_write(), "SIP-C/2.0 200 OK\r\nI: 1\r\nQ: 2 B\r\n\r\n");
    EXPECT_EQ(dialog_state(kLi), DialogState::None);
    // Nothing is left to end, so 0 comes back.
    EXPECT_EQ(pl_end_dialog(kLi), 0);

    open_with_li();
    sync_with_network();
    int call = 0;
    // The second argument receives the dialog's call id, which the B must then carry.
    ASSERT_EQ(dialog_state(kLi, &call), DialogState::Open);
    EXPECT_EQ(pl_end_dialog(kLi), 1);
    Message bye = peer.next_message();
    ASSERT_NE(bye, nullptr);
    EXPECT_STREQ(bye->method, "B");
    EXPECT_EQ(bye->call_id, call);
    EXPECT_STREQ(sipc_get_header(bye.get(), "T"), kLiUri.c_str());
    EXPECT_EQ(bye->body, nullptr);
    // Our own goodbye removes the dialog at once, without waiting for the service to answer the B.
    EXPECT_EQ(dialog_state(kLi), DialogState::None);

    open_with_li();
    sync_with_network();
    // Presence value 0 ends an open dialog although neither side sent a B.
    xml_paser_presence(("<events><event type=\"PresenceChanged\"><presence uri=\"" + kLiUri +
                        "\"><basic value=\"0\" /></presence></event></events>")
                           .c_str());
    EXPECT_EQ(dialog_state(kLi), DialogState::None);
}

TEST_F(DialogsTest, AContactInvitesUs) {
    // The invitation is accepted without asking the application, which hears of it through the
    // system callback because it never gave one for this dialog.
    peer.inject("I 123456789 SIP-C/2.0\r\nF: " + kLiUri +
                "\r\nI: 55\r\nQ: 1 I\r\nK: nudge\r\n\r\n");
    Message answer = peer.next_message();
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->status, 200);
    EXPECT_STREQ(sipc_get_header(answer.get(), "F"), kLiUri.c_str());
    EXPECT_EQ(std::string(answer->body), sdp());
    const auto invited = events.wait_for(PL_DIALOG_INVITED);
    ASSERT_TRUE(invited.has_value());
    EXPECT_EQ(invited->lparam, kLi);
    int call = 0;
    EXPECT_EQ(dialog_state(kLi, &call), DialogState::Open);
    // The dialog takes over the contact's call id, so what we send later must use 55 and not a
    // number of our own.
    EXPECT_EQ(call, 55);

    // A nudge inside the dialog is answered and reported; other notices are not.
    peer.inject("IN 123456789 SIP-C/2.0\r\nF: " + kLiUri + "\r\nI: 55\r\nQ: 2 IN\r\nL: " +
                std::to_string(kNudge.size()) + "\r\n\r\n" + kNudge);
    EXPECT_EQ(peer.next_write(),
              "SIP-C/2.0 200 OK\r\nF: " + kLiUri + "\r\nI: 55\r\nQ: 2 IN\r\n\r\n");
    ASSERT_TRUE(events.wait_for(PL_NUDGE_ARRIVED).has_value());
    const std::string typing = "<is-composing><state>active</state></is-composing>";
    peer.inject("IN 123456789 SIP-C/2.0\r\nF: " + kLiUri + "\r\nI: 55\r\nQ: 3 IN\r\nL: " +
                std::to_string(typing.size()) + "\r\n\r\n" + typing);
    sync_with_network();
    EXPECT_EQ(events.count(PL_NUDGE_ARRIVED), 1);
}

// Li invites us on `call`; returns once the invitation is answered.
void accept_invitation_from_li(ScriptedPeer& peer, int call) {
    peer.inject("I 123456789 SIP-C/2.0\r\nF: " + kLiUri + "\r\nI: " + std::to_string(call) +
                "\r\nQ: 1 I\r\n\r\n");
    Message answer = peer.next_message();
    // A failed ASSERT only leaves this helper. The test that called it carries on.
    ASSERT_NE(answer, nullptr);
    ASSERT_EQ(answer->status, 200);
}

// Builds a text from Li on a given call. L is counted from the text in bytes, so any body can be
// passed.
std::string message_from_li(int call, int cseq, const std::string& text) {
    return "M 123456789 SIP-C/2.0\r\nF: " + kLiUri + "\r\nI: " + std::to_string(call) +
           "\r\nQ: " + std::to_string(cseq) + " M\r\nL: " + std::to_string(text.size()) +
           "\r\n\r\n" + text;
}

// A text in the call of a dialog that has ended (we said goodbye; the
// contact went offline, came back and invited us again) is still a message:
// answered, queued and reported. A dialog's transaction ends with it.
TEST_F(DialogsTest, AMessageOnTheCallOfAnEndedDialogStillArrives) {
    // Kept as a baseline, since the fixture may already have transactions of its own.
    const size_t transactions = transaction_count();
    accept_invitation_from_li(peer, 55);
    EXPECT_EQ(pl_end_dialog(kLi), 1);
    ASSERT_NE(peer.next_message(), nullptr); // our B
    // The invitation added a transaction for call 55, and ending the dialog has to take it away
    // again. What follows therefore reaches the core without one.
    EXPECT_EQ(transaction_count(), transactions);
    peer.inject(message_from_li(55, 3, "after bye"));
    EXPECT_EQ(peer.next_write(),
              "SIP-C/2.0 200 OK\r\nF: " + kLiUri + "\r\nI: 55\r\nQ: 3 M\r\n\r\n");
    ASSERT_TRUE(events.wait_for(PL_MESSAGE_ARRIVED).has_value());

    accept_invitation_from_li(peer, 56);
    xml_paser_presence(("<events><event type=\"PresenceChanged\"><presence uri=\"" + kLiUri +
                        "\"><basic value=\"0\" /></presence></event></events>")
                           .c_str());
    xml_paser_presence(("<events><event type=\"PresenceChanged\"><presence uri=\"" + kLiUri +
                        "\"><basic value=\"400\" /></presence></event></events>")
                           .c_str());
    accept_invitation_from_li(peer, 57);
    // Call 56 ended when the contact went offline, and 57 is the open dialog now. The text on 56
    // must not be lost, nor be refused for coming on another call than the current one.
    peer.inject(message_from_li(56, 2, "old call"));
    ASSERT_NE(peer.next_message(), nullptr); // answered
    sync_with_network();
    EXPECT_EQ(events.count(PL_MESSAGE_ARRIVED), 2);
    // Messages of one contact are handed out in order of arrival, whichever call brought them.
    // Each belongs to the caller, who destroys it.
    for (const char* expected : {"after bye", "old call"}) {
        Msg* message = pl_get_msg(kLi);
        ASSERT_NE(message, nullptr);
        EXPECT_STREQ(message->text, expected);
        pl_destroy_msg(message);
    }
    // Empties both tables, so the count after the loop can be compared with zero instead of a
    // baseline.
    dialogs_clear();
    transaction_clear_all();

    // Invitations and goodbyes coming and going leave nothing behind.
    for (int call = 100; call < 200; ++call) {
        accept_invitation_from_li(peer, call);
        peer.inject("B 123456789 SIP-C/2.0\r\nF: " + kLiUri + "\r\nI: " + std::to_string(call) +
                    "\r\nQ: 2 B\r\n\r\n");
        ASSERT_NE(peer.next_message(), nullptr);
    }
    EXPECT_EQ(transaction_count(), 0u);
}

// Our invitation and the contact's cross: the contact's dialog serves, our
// callback hears it is ready, and our own call is acknowledged and ended
// when the service accepts it after all.
TEST_F(DialogsTest, CrossingInvitationsEndWithOneDialogAndEveryCallbackTold) {
    ASSERT_EQ(pl_begin_dialog(kLi, EventRecorder::callback, &command), 1);
    Message ours = peer.next_message();
    ASSERT_NE(ours, nullptr);
    // The contact's invitation on call 77 is accepted while ours is still unanswered.
    accept_invitation_from_li(peer, 77);
    const auto ready = command.wait_for(PL_DIALOG_READY);
    ASSERT_TRUE(ready.has_value());
    // Our callback is told of the contact's call, not of the one it asked for.
    EXPECT_EQ(ready->wparam, 77);
    EXPECT_EQ(ready->lparam, kLi);
    // The late 200 to our own call has to be acknowledged and then ended with a B, both on our
    // call id. Otherwise the service would keep a second dialog that nobody uses.
    peer.inject(ScriptedPeer::response_to(*ours, 200));
    Message ack = peer.next_message();
    ASSERT_NE(ack, nullptr);
    EXPECT_STREQ(ack->method, "A");
    EXPECT_EQ(ack->call_id, ours->call_id);
    Message bye = peer.next_message();
    ASSERT_NE(bye, nullptr);
    EXPECT_STREQ(bye->method, "B");
    EXPECT_EQ(bye->call_id, ours->call_id);
    int call = 0;
    EXPECT_EQ(dialog_state(kLi, &call), DialogState::Open);
    // Ending our call must not touch the contact's dialog, which is still open on 77.
    EXPECT_EQ(call, 77);
    EXPECT_EQ(command.count(PL_DIALOG_READY), 1);
    EXPECT_EQ(command.count(PL_DIALOG_FAILED), 0);
}

// A contact's client offers a file and shares content inside the dialog.
TEST_F(DialogsTest, FileOffersAndContentSharing) {
    peer.inject("I 123456789 SIP-C/2.0\r\nF: " + kLiUri + "\r\nI: 56\r\nQ: 1 I\r\n\r\n");
    ASSERT_NE(peer.next_message(), nullptr); // our answer to the invitation
    // Sends a notice from Li on call 56, with the length taken from the body.
    const auto in = [&](int cseq, const std::string& body) {
        peer.inject("IN 123456789 SIP-C/2.0\r\nF: " + kLiUri +
                    "\r\nI: 56\r\nQ: " + std::to_string(cseq) +
                    " IN\r\nL: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    };
    const std::string offer =
        "<action><transmit type=\"tcp\" session-id=\"s-9\" /><file id=\"f-1\" "
        "name=\"photo.jpg\" size=\"2048\" url=\"http://x/f-1\" md5=\"abc\" /></action>";
    in(2, offer);
    EXPECT_EQ(peer.next_write(),
              "SIP-C/2.0 200 OK\r\nF: " + kLiUri + "\r\nI: 56\r\nQ: 2 IN\r\n\r\n");
    const auto offered = events.wait_for(PL_FILE_OFFERED);
    ASSERT_TRUE(offered.has_value());
    EXPECT_EQ(offered->lparam, kLi);
    // The event passes a pointer in wparam, and the receiver owns the record with all its strings.
    auto* record = reinterpret_cast<FileOffer*>(offered->wparam);
    EXPECT_EQ(record->sender, kLi);
    EXPECT_STREQ(record->file_id, "f-1");
    EXPECT_STREQ(record->transfer_id, "s-9");
    EXPECT_STREQ(record->url, "http://x/f-1");
    EXPECT_STREQ(record->file_name, "photo.jpg");
    EXPECT_EQ(record->size, 2048);
    EXPECT_STREQ(record->md5, "abc");
    EXPECT_STREQ(record->transfer_type, "tcp");
    // The strings are separate allocations and are released before the record that holds their
    // pointers.
    for (char* text : {record->file_id, record->transfer_id, record->url, record->file_name,
                       record->md5, record->transfer_type}) {
        free(text);
    }
    free(record);

    // Nothing may be written for this one. The next write checked below has CSeq 4, so an answer
    // to CSeq 3 would show up there.
    in(3, "<action><transmit type=\"tcp\" /></action>"); // no file: no answer, no event
    const std::string shared = "<share>board</share>";
    peer.inject("O 123456789 SIP-C/2.0\r\nF: " + kLiUri +
                "\r\nI: 56\r\nQ: 4 O\r\nL: " + std::to_string(shared.size()) + "\r\n\r\n" + shared);
    // Shared content is answered with the same body, 20 bytes in this case: 7 for the opening tag,
    // 5 for "board" and 8 for the closing tag.
    EXPECT_EQ(peer.next_write(),
              "SIP-C/2.0 200 OK\r\nF: " + kLiUri + "\r\nI: 56\r\nQ: 4 O\r\nL: 20\r\n\r\n" + shared);
    pl_set_system_msg_cb(nullptr, nullptr); // still answered; the record goes unreported
    // Without a callback nobody can take over the record, yet the contact still gets its answer.
    in(5, offer);
    EXPECT_EQ(peer.next_write(),
              "SIP-C/2.0 200 OK\r\nF: " + kLiUri + "\r\nI: 56\r\nQ: 5 IN\r\n\r\n");
    EXPECT_EQ(events.count(PL_FILE_OFFERED), 1);
}

TEST_F(DialogsTest, NudgesAreGatedAndWaitForTheirDialog) {
    // The gate is one for all contacts: the refused nudge to Wang also blocks the one to Li that
    // follows.
    EXPECT_EQ(pl_send_nudge(kWang), 0); // offline, but the gate is taken
    EXPECT_EQ(pl_send_nudge(kLi), 0);   // within 10 s of the last one
    // A tick is 10 ms, so 1001 ticks are 10.01 s, just past the gate.
    timer_run_ticks(1001);
    EXPECT_EQ(pl_send_nudge(kLi), 1); // no dialog yet: one is opened, the nudge waits
    Message invite = peer.next_message();
    ASSERT_NE(invite, nullptr);
    EXPECT_STREQ(invite->method, "I");
    timer_run_ticks(300); // still pending: keeps waiting
    EXPECT_EQ(peer.next_write(100ms), std::nullopt);
    // Opening the dialog does not send the nudge by itself. It waits for a timer, so the ACK comes
    // first and the nudge only after the clock moves on.
    peer.inject(ScriptedPeer::response_to(*invite, 200));
    Message ack = peer.next_message();
    ASSERT_NE(ack, nullptr);
    EXPECT_STREQ(ack->method, "A");
    timer_run_ticks(300);
    Message nudge = peer.next_message();
    ASSERT_NE(nudge, nullptr);
    EXPECT_STREQ(nudge->method, "IN");
    // The nudge travels in the call that was opened for it.
    EXPECT_EQ(nudge->call_id, invite->call_id);
    EXPECT_EQ(std::string(nudge->body), kNudge);
    EXPECT_STREQ(sipc_get_header(nudge.get(), "T"), kLiUri.c_str());

    // Six seconds after the accepted nudge: refused; past ten, sent at once in the open dialog.
    EXPECT_EQ(pl_send_nudge(kLi), 0);
    // 300, 300 and 401 ticks add up to 10.01 s since the accepted nudge. The refusal at six
    // seconds did not start the gate again, or only 4.01 s would have passed.
    timer_run_ticks(401);
    EXPECT_EQ(pl_send_nudge(kLi), 1);
    Message direct = peer.next_message();
    ASSERT_NE(direct, nullptr);
    EXPECT_STREQ(direct->method, "IN");
    // Both nudges belong to one call, so the later one must have the higher CSeq.
    EXPECT_GT(direct->cseq, nudge->cseq);
}

// A nudge whose answer a lost connection took goes again, the same, once the
// login is back; one that was answered does not.
TEST_F(DialogsTest, AnUnansweredNudgeGoesAgainAfterARelogin) {
    timer_run_ticks(1001); // past the set-up's gate
    open_with_li();
    ASSERT_EQ(pl_send_nudge(kLi), 1);
    // The exact bytes are kept, because the repeat has to match them, call id and CSeq included.
    const auto first = peer.next_write();
    ASSERT_TRUE(first.has_value());
    // Plays a lost connection and the new login by direct calls: sending is held, the transactions
    // are dropped, and then messaging resumes.
    const auto relogin = [] {
        messaging_hold(); // the connection is lost (the answer with it)
        transaction_clear_all();
        chat_login_resumed(); // and the login is back
    };
    relogin();
    EXPECT_EQ(peer.next_write(), first);
    Message again(sipc_parse(first->c_str()));
    ASSERT_NE(again, nullptr);
    // This time the nudge is answered. The sync makes sure the answer is handled before the second
    // relogin, or the nudge would still count as unanswered and go out again.
    peer.inject(ScriptedPeer::response_to(*again, 200));
    sync_with_network();
    relogin();
    EXPECT_EQ(peer.next_write(100ms), std::nullopt);
}

// The contact going offline (network thread) while an invitation is being
// made (application): the new dialog is whole or gone, never half there.
TEST_F(DialogsTest, AnInvitationRacesTheContactGoingOffline) {
    std::atomic<bool> inviting{true};
    // Does what the network thread does when a contact goes offline, over and over, while the loop
    // below keeps inviting.
    std::thread network([&] {
        while (inviting.load()) {
            dialog_remove_by_contact(kLi);
        }
    });
    for (int i = 0; i < 3000; ++i) {
        // Must return 1 whether it makes a new dialog or finds one still pending from the round
        // before, at whatever point the other thread removes it.
        ASSERT_EQ(dialog_invite(kLi, nullptr, nullptr), 1);
    }
    // The flag lets the thread finish, and after the join nothing else changes the dialog, so the
    // state read next is settled.
    inviting = false;
    network.join();
    const DialogState state = dialog_state(kLi);
    // Which of the two it is depends on who came last. Open cannot occur, since no invitation was
    // answered.
    EXPECT_TRUE(state == DialogState::None || state == DialogState::Pending);
}

} // namespace
