// The network operations through which the engine reaches the
// connection. pl_init installs the socket implementation; tests install a
// scripted one in its place. An absent table or entry reports failure.
#pragma once

namespace pellio {

struct PlatformOps {
    int (*init)(void);                         // start the socket layer: 1 or 0
    void (*cleanup)(void);                     // stop it
    int (*is_connected)(void);                 // 1 while the connection is usable
    int (*connect)(void);                      // open the connection to the SIP-C proxy
    int (*close)(void);                        // close it; always 1
    char* (*poll_receive)(int* length);        // wait up to 3 s; received bytes (malloc-ed,
                                               // *length of them, NULs and all) or NULL
    int (*send)(const char* data, int length); // bytes sent, 0 on failure
    int (*read)(char* buffer, int size);       // bytes read, 0 on failure
    // Writes what it can at once, never waiting: bytes written (0 when the
    // socket takes none now), -1 when there is no usable connection. It
    // reports nothing: a failure shows again on the next send or read.
    // NULL: every text is written by the network thread through `send`.
    int (*try_send)(const char* data, int length);
};

// The table pl_init installs: the socket layer hands in its own (the engine
// does not know it); tests and benchmarks override it (NULL: the default again).
void platform_ops_set_default(const PlatformOps* ops);
void platform_ops_override(const PlatformOps* ops);
// Called by pl_init: the override when one is set, else the default table.
void platform_ops_install();

// The wrappers below call the installed table. A connection opened through
// ops_connect counts as open until ops_close or ops_take_open_connection.
int ops_init();
void ops_cleanup();
int ops_is_connected();
int ops_connect();
int ops_close();
char* ops_poll_receive(int* length);
int ops_send(const char* data, int length);
int ops_read(char* buffer, int size);
bool ops_can_try_send();
int ops_try_send(const char* data, int length);
// True once for each opened connection: who takes it reports its loss.
bool ops_take_open_connection();

} // namespace pellio
