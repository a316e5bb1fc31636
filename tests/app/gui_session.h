// A client session for a window under test: its events reach the GUI thread
// through the event pump, and go to whatever the test routes them to.
#pragma once

#include "platform/event_pump.h"
#include "session/session.h"
#include "shell/login_dialog.h"

#include <functional>

struct GuiSession {
    GuiSession(const AppPaths& paths, const LoginServices& services)
        : session(paths, stream, services.session_services()),
          pump(stream, [this](client::SessionEvent& event) {
              if (route) {
                  route(event);
              }
          }) {}

    // Sends the session's events to the login window.
    void route_to(CLoginDlg& login) {
        route = [&login](client::SessionEvent& event) { login.session_event(event); };
    }

    client::EventStream stream;
    client::Session session;
    std::function<void(client::SessionEvent&)> route;
    EventPump pump;
};
