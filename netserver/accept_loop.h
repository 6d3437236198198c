// tolvek's accept thread: one connection at a time, its handshake peeked
// for the database's name, the database's server found in the object list
// or registered (started when its start type is automatic), and the socket
// handed to it; a connection that cannot be handed over gets the reason in
// its handshake reply. A server that ends leaves the list.
#pragma once

#include <cstdint>
#include <string>

#include "netserver/hand_over.h"
#include "netserver/handshake.h"
#include "netserver/listener.h"
#include "netserver/object_list.h"

struct AcceptThreadState {
  TcpListener listener;
  HandOverContext context;
  ObjectList list;
  uint32_t served = 0;  // connections handed to a server
};

// The thread's loop until the stop event: 0 then, 1 after a failed wait
// (logged).
int tcpctr_accept_thread(AcceptThreadState* state);

// One accepted connection, from the peek to its hand-over or reply.
void tcpctr_serve_connection(AcceptThreadState* state, int socket);

// Makes entry `index` for the database of the handshake's name or leaves
// the refusal's code in its word 2; true when registered.
bool tcpctr_register_db(AcceptThreadState* state, PeekedHandshake* handshake, int32_t index);

// True when `name` is not empty and defined under SQLHosts.
bool sqlhosts_exists(const std::string& name);
