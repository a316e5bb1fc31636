// A contact model filled from a contact-list document, as a 200 reply would.
#pragma once

#include "contacts/contact_list_request.h"
#include "contacts/model.h"
#include "engine/events.h"
#include "support/sipc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pellio;

inline std::string contact_document(const std::string& buddies, const std::string& rest = "") {
    return "<results><contacts version=\"1\"><buddy-lists><buddy-list id=\"1\" name=\"Friends\" />"
           "<buddy-list id=\"2\" name=\"Work\" /></buddy-lists><buddies>" +
           buddies + "</buddies>" + rest + "</contacts></results>";
}

// Feeds a GetContactList reply with this status and body to the handler.
inline void answer_contact_list(int status, const std::string& body,
                                EventTarget* target = nullptr) {
    Message reply(sipc_new());
    reply->status = status;
    reply->call_id = 999;
    sipc_set_body(reply.get(), body.c_str());
    EventTarget none{nullptr, nullptr};
    handle_gcl(reply.get(), target != nullptr ? target : &none);
}

// The identifiers of all accounts, in the order the accessors walk them.
inline std::vector<int32_t> account_ids() {
    std::vector<int32_t> ids;
    for (Account* a = pl_get_first_account(); a != nullptr; a = pl_get_next_account(a)) {
        ids.push_back(a->id);
    }
    return ids;
}

class ModelTest : public ::testing::Test {
protected:
    void SetUp() override { user_record_set_login("123456789", "secret"); }
    void TearDown() override {
        pl_set_system_msg_cb(nullptr, nullptr);
        user_record_free();
    }
};
