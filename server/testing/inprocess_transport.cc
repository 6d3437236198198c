// The in-process transport (inprocess_transport.h): the request thread's
// part of a connection, run on the calling thread.
#include "server/testing/inprocess_transport.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "client/status.h"
#include "kernel/control_blocks.h"
#include "kernel/sessions.h"
#include "kernel/word_storage.h"
#include "platform/bytes.h"
#include "request/request_dispatcher.h"
#include "request/sessions/connection_handshake.h"

namespace {

// A request asking for a requeue more often than this is taken as stuck:
// the connection fails instead of spinning for ever.
constexpr int32_t kMaxRequeues = 100000;

}  // namespace

// A thread attached to the database that runs one job at a time for the
// transport's caller, who waits for it.
struct InProcessTransport::OtherThread {
  OtherThread(ServerDatabase* db, int32_t slot) : thread([this, db, slot] { Loop(db, slot); }) {}
  ~OtherThread() {
    {
      std::lock_guard<std::mutex> hold(lock);
      stopping = true;
    }
    wake.notify_all();
    thread.join();
  }
  void Run(std::function<void()> f) {
    std::unique_lock<std::mutex> hold(lock);
    job = std::move(f);
    wake.notify_all();
    wake.wait(hold, [&] { return !job; });
  }
  void Loop(ServerDatabase* db, int32_t slot) {
    const bool attached = ServerAttachThread(db, slot) == 0;
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
      wake.wait(hold, [&] { return stopping || job; });
      if (!job) break;
      if (attached) job();
      job = nullptr;
      wake.notify_all();
    }
    hold.unlock();
    if (attached) ServerDetachThread(db);
  }

  std::mutex lock;
  std::condition_variable wake;
  std::function<void()> job;
  bool stopping = false;
  std::thread thread;
};

void InProcessTransport::AlternateThreads(int32_t slot) {
  other_ = std::make_unique<OtherThread>(db_, slot);
}

InProcessTransport::InProcessTransport(ServerDatabase* db, std::string served_name,
                                       int32_t channel_number)
    : db_(db), served_name_(std::move(served_name)), channel_number_(channel_number) {}

InProcessTransport::~InProcessTransport() {
  if (cha_ != 0) DSFreeChaUsers(db_->base, cha_);
}

int32_t InProcessTransport::Handshake(std::vector<uint8_t>* message) {
  int32_t result = 0, reply_length = 0, level = 0;
  DSHandshake(&result, channel_number_, message->data(), static_cast<int32_t>(message->size()),
              &reply_length, served_name_.data(), static_cast<int32_t>(served_name_.size()),
              &level);
  if (result < 0) {
    // No handshake: the server drops the connection without a reply.
    closed_ = true;
    return ERR_SERVER_NO_REPLY_CONNECTION;
  }
  message->resize(static_cast<size_t>(reply_length));
  if (result != 0) {
    // The refusal is sent, then the connection is closed.
    closed_ = true;
    return 0;
  }
  int32_t status = 0;
  DSNewCha(db_->base, &status, channel_number_, level, &cha_);
  if (status != 0) {
    cha_ = 0;
    closed_ = true;
    return ERR_SERVER_NO_REPLY_CONNECTION;
  }
  agreed_level_ = level;
  return 0;
}

int32_t InProcessTransport::Exchange(std::vector<uint8_t>* message) {
  if (closed_) return ERR_SERVER_NO_REPLY_CONNECTION;
  if (cha_ == 0) return Handshake(message);
  // The block in host order, exactly the bytes received (a last partial
  // word is kept, its missing bytes zero).
  const int32_t received = static_cast<int32_t>(message->size());
  std::vector<int32_t> block((message->size() + 3) / 4, 0);
  for (size_t k = 0; k < message->size() / 4; ++k)
    block[k] = static_cast<int32_t>(load_le32(message->data() + 4 * k));
  for (size_t i = message->size() / 4 * 4; i < message->size(); ++i)
    block.back() |= static_cast<int32_t>((*message)[i]) << (8 * (i % 4));
  const int32_t number = ++request_number_;
  int32_t result = 0, reply_length = 0;
  for (int32_t n = 0;; ++n) {
    if (interrupt_ == Interrupt::kEveryRun || (interrupt_ == Interrupt::kFirstRun && n == 0))
      std::atomic_ref<int32_t>(sqlpool_word(db_->base, cha_ + CHA_INTERRUPT_REQNO)).store(number);
    auto run = [&] {
      DSPMD4(db_->base, &result, cha_, number, block.data(), received, &reply_length);
    };
    if (other_ != nullptr && runs_++ % 2 == 1)
      other_->Run(run);
    else
      run();
    if (result != DISPATCH_REQUEUE) break;
    if (n == kMaxRequeues) {
      closed_ = true;
      return ERR_SERVER_NO_REPLY_CONNECTION;
    }
    ++requeues_;
  }
  last_result_ = result;
  if (reply_length <= 0) {
    // No reply at all (a block under 12 bytes): the connection is dropped.
    closed_ = true;
    return ERR_SERVER_NO_REPLY_CONNECTION;
  }
  message->resize(static_cast<size_t>(reply_length));
  for (int32_t k = 0; k < reply_length / 4; ++k)
    store_le32(message->data() + 4 * k, static_cast<uint32_t>(block[k]));
  for (int32_t i = reply_length / 4 * 4; i < reply_length; ++i)
    (*message)[i] = static_cast<uint8_t>(block[i / 4] >> (8 * (i % 4)));
  return 0;
}
