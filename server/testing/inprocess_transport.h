// The client's transport to a database run in this process: the
// connection's first message goes to DSHandshake with the served
// database's name, and an accepted handshake makes the connection's
// channel (DSNewCha at the level agreed); every later message goes to
// DSPMD4 on that channel, run again while it asks for a requeue, and its
// reply goes back. The words travel little-endian, as on the wire.
// Destroying the transport closes the connection: the channel's sessions
// are logged out and the channel freed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/transport.h"
#include "server/database_run.h"

class InProcessTransport : public client::Transport {
 public:
  // `channel_number` is the connection's number (any unique number).
  InProcessTransport(ServerDatabase* db, std::string served_name, int32_t channel_number);
  ~InProcessTransport() override;
  InProcessTransport(const InProcessTransport&) = delete;
  InProcessTransport& operator=(const InProcessTransport&) = delete;

  int32_t Exchange(std::vector<uint8_t>* message) override;

  int32_t cha() const { return cha_; }
  int32_t agreed_level() const { return agreed_level_; }
  // The number the next request will carry (CHA REQNO while it runs).
  int32_t next_request_number() const { return request_number_ + 1; }
  // The requests run again after a requeue, since the transport was made.
  int32_t requeues() const { return requeues_; }
  // The result DSPMD4 gave the last request (0 a reply, -16183 none).
  int32_t last_result() const { return last_result_; }
  // Runs of a request marked to give way at their first chance (as the
  // scheduler marks a long one): none, the first run of each request (as
  // the server's test seam marks them), or every run, a resumed one too,
  // so that a request the runtime may requeue yields after each record
  // step it makes.
  enum class Interrupt { kNone, kFirstRun, kEveryRun };
  void InterruptRuns(Interrupt which) { interrupt_ = which; }
  // Every other run of a request, counted over the connection's requests,
  // is made on a second thread of its own, attached on ENQ/DEQ slot
  // `slot`: a server's request, or a requeued one resumed, is taken by
  // whichever request thread is free.
  void AlternateThreads(int32_t slot);

 private:
  int32_t Handshake(std::vector<uint8_t>* message);

  ServerDatabase* db_;
  std::string served_name_;
  int32_t channel_number_;
  int32_t cha_ = 0;
  int32_t agreed_level_ = 0;
  int32_t request_number_ = 0;
  int32_t requeues_ = 0;
  int32_t last_result_ = 0;
  bool closed_ = false;
  Interrupt interrupt_ = Interrupt::kNone;
  int64_t runs_ = 0;
  struct OtherThread;
  std::unique_ptr<OtherThread> other_;
};
