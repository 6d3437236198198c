// tolvek's settings and its listening socket: the TCP values of the
// installation's version key, the machine's one port for every database,
// the stop event the accept thread waits on beside it, and the log lines
// the program writes its failures as.
#pragma once

#include <cstdint>
#include <string>

// The sub-key of the version key that holds the TCP values.
inline constexpr char kTcpSubkey[] = "TCP";
// The port an empty Service names.
inline constexpr int32_t kDefaultTcpPort = 1360;
// The shortest handshake peek time-out.
inline constexpr uint32_t kMinPeekTimeoutMs = 10000;

// Messages of the network server.
inline constexpr uint32_t kMsgLogNotOpened = 0x8000042D;
inline constexpr uint32_t kMsgNoParameter = 0x80000440;
inline constexpr uint32_t kMsgCannotStart = 0x80000459;
inline constexpr uint32_t kMsgConnectionFailed = 0x8000045A;
inline constexpr uint32_t kMsgBadHandshake = 0x8000045B;
inline constexpr uint32_t kMsgStarted = 0x40000445;
inline constexpr uint32_t kMsgStopped = 0x40000446;
inline constexpr uint32_t kMsgStopEventFailed = 0xC0000431;
inline constexpr uint32_t kMsgWaitFailed = 0xC0000433;
inline constexpr uint32_t kMsgNoMonitorThread = 0xC0000441;

// Composite OS statuses of the listener's calls (class 4, the call's
// number above the error).
inline constexpr int32_t TOS_SOCKET = 0x40010000;
inline constexpr int32_t TOS_BIND = 0x40030000;
inline constexpr int32_t TOS_ACCEPT = 0x40040000;
inline constexpr int32_t TOS_LISTEN = 0x40050000;
inline constexpr int32_t TOS_RECV = 0x40070000;
inline constexpr int32_t TOS_SERVICE = 0x40120000;
inline constexpr int32_t TOS_EVENT_SELECT = 0x40140000;
inline constexpr int32_t TOS_ENUM_EVENTS = 0x40160000;
// Class 6: the operating system's calls.
inline constexpr int32_t TOS_DUPLICATE = 0x60290000;
inline constexpr int32_t TOS_WAIT = 0x603E0000;
inline constexpr int32_t TOS_CREATE_EVENT = 0x602C0000;

// The composite status of a failed call: its group and the error's low
// 16 bits.
constexpr int32_t TcpStatus(int32_t call, int error) {
  return call | (error & 0xFFFF);
}

struct TcpSettings {
  std::string service;   // port number or service name ("" is 1360)
  std::string protocol;  // must exist; not used
  uint32_t peek_timeout_ms = kMinPeekTimeoutMs;
  std::string address;  // "Address", optional: the IPv4 address bound ("" every one)
};

// PeekHandshakeTimeout in seconds as the peek's milliseconds: at least
// 10000, at most what a wait takes (2^31 - 1).
uint32_t PeekTimeoutOf(uint32_t seconds);

// The port of a Service text: 1360 for "", a number from 1 to 65535, else
// the port of that service name for "tcp"; 0 when it names none.
int32_t TcpPortOf(const std::string& service);

// Reads Service, Protocol and PeekHandshakeTimeout in that order. A value
// that cannot be read is logged (0x80000440, fatal title, with the value's
// name and the failed registry call) and answers false.
bool ReadTcpSettings(TcpSettings* settings);

// The listener: the socket, the stop event (an eventfd) and the time-out.
struct TcpListener {
  int socket = -1;
  int stop = -1;
  int32_t port = 0;
  uint32_t peek_timeout_ms = kMinPeekTimeoutMs;
  std::string address;  // "Address", optional: the IPv4 address bound ("" every one)
};

// Reads the settings and makes the stop event and the listening socket
// (every local address, the port of Service, non-blocking). True when the
// listener stands ("ZAVOR TCP/IP network server started." logged); false
// after the failure was logged, with nothing left open.
bool tcpctr_listen_init(TcpListener* listener);

// Sets the stop event (async-signal-safe).
void tcpctr_signal_stop(const TcpListener& listener);

// Writes message `message` under `title` with one insert: the text of the
// composite OS status, cut to 200 bytes.
void tcpctr_log_status(uint32_t title, uint32_t message, int32_t os_status);
