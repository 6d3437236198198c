// The server side of the control area's requests, served on the control
// thread each time the area's request event is set: dump, cancel one
// connection, no-users notice, login mode, stop and abort, in that order;
// every request set before a wake-up is served in that pass.
#pragma once

#include <cstdint>

// One pass over the request words. An abort request (word 13 = 4) raises
// the server exception with reason 4 and does not return.
void ServeControlRequests();

// The no-users notice: when word 28 asks for it and no user is logged in,
// word 28 = 0 and word 29's response event is set (also called when a
// connection closes).
void ServeNoUsersRequest();
