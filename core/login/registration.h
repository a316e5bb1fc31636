// Registration with digest authentication on call id 1: the REGISTER
// messages, the handling of every answer and notification on that call id,
// the keep-alive, deregistration and the fetch of offline messages.
#pragma once

#include "pellio/pellio.h"
#include "sipc/sipc_message.h"

namespace pellio {

constexpr int kRegistrationCallId = 1;

// Connects and sends the first REGISTER; false (and no event) without uid or password.
bool start_registration(const char* uid, const char* password, SystemMsgCallback callback,
                        void* user_data);
int handle_register_response(SipcMessage* message, void* context);
// The Authorization value answering a 401's challenge, or NULL.
char* compute_digest_response(const SipcMessage* challenge);
// One keep-alive REGISTER; returns 1 so that its timer repeats.
int send_keep_alive(void* unused = nullptr);
void send_deregister();
void request_offline_messages();
// The REGISTER body for the login presence.
char* registration_body();
// A lost connection ends the registration: not registered, own state offline.
void registration_connection_lost();

} // namespace pellio
