// A server of the test program on a loopback port, so that the client's
// TCP transport meets a real socket: it speaks the server's wire protocol
// frame for frame and runs each request on the started database of the
// test program through the in-process transport.
//
// Per connection a reader takes the frames off the socket: the handshake
// by the big-endian length in its bytes 2-3 (one over 999 is taken at once
// with the bytes received), then requests by their first little-endian word
// (negative taken as 0). An 8-byte message of code -184 is a cancel: it
// asks the request running (the last one received) to end, and is removed
// from the stream wherever it lies. A request under 12 bytes, shorter than
// its code's length, or over 10,000,000 bytes closes the connection. The
// reader reads on while a request runs; at the end of the stream it cancels
// the running request and the connection's sessions are ended.
//
// A few request threads (attached to the database on slots of their own)
// serve the connections with work, one request of a connection at a time;
// a handshake refused is answered and the connection closed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class LoopbackServer {
 public:
  // `threads` request threads on ENQ/DEQ slots first_slot, first_slot + 1, ...
  explicit LoopbackServer(int32_t threads = 4, int32_t first_slot = 12);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // The port listened on (127.0.0.1); 0 when the listener failed.
  int32_t port() const { return port_; }
  // Connections whose sessions have been ended and socket closed.
  int32_t connections_ended() const { return ended_.load(); }
  // Cancel messages taken.
  int32_t cancels() const { return cancels_.load(); }

 private:
  struct Connection;
  void AcceptLoop();
  void ReadLoop(Connection* c);
  void RequestThread(int32_t slot);
  // Hands a frame to the request threads (nullptr: the stream ended).
  void Post(Connection* c, std::vector<uint8_t>* frame);
  void Serve(Connection* c, std::vector<uint8_t> frame);

  int listener_ = -1;
  int32_t port_ = 0;
  std::thread acceptor_;
  std::vector<std::thread> threads_;
  std::mutex lock_;  // guards what follows and every connection's queue
  std::condition_variable work_, answered_;
  std::deque<Connection*> ready_;
  std::vector<std::unique_ptr<Connection>> connections_;
  bool stopping_ = false;
  std::atomic<int32_t> ended_{0}, cancels_{0};
};
