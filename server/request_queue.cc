// The request queue's operations. Lock order: the queue lock is never held
// while the free-list lock is taken, nor the other way round; a server
// sleeps only on its own wait slot, with no lock held.
#include "server/request_queue.h"

#include <atomic>
#include <cstdio>

#include "kernel/word_storage.h"
#include "platform/enqdeq.h"

namespace {

// The area's view: word n of the area and the entry at a byte offset.
class RqView {
 public:
  // Every word and byte offset below is counted from word `area` of the storage, which
  // sqlpool_word locates.
  RqView(int32_t* base, int32_t area) : words_(&sqlpool_word(base, area)) {}
  int32_t& word(int32_t n) const { return words_[n]; }
  int32_t* lock(int32_t n) const { return words_ + n; }
  // Entry offsets are in bytes, so the word index is offset/4 plus the field: the state of the
  // entry at byte 96 is word 26.
  int32_t& entry(int32_t offset, int32_t field) const { return words_[offset / 4 + field]; }
  std::atomic_ref<int32_t> idle(int32_t server) const {
    // Servers count from 1, and the flag array starts at the byte offset kept in header word
    // RQ_IDLE_FLAGS.
    return std::atomic_ref<int32_t>(words_[word(RQ_IDLE_FLAGS) / 4 + server - 1]);
  }
  int32_t* wait_slot(int32_t server) const {
    return words_ + RQ_WAIT_SLOTS + RQ_WAIT_SLOT_WORDS * (server - 1);
  }
  int32_t first_entry() const {
    const int32_t flags_end = word(RQ_IDLE_FLAGS) + 4 * word(RQ_SERVERS);
    // Entries start at the flag array's end, rounded up to 8 bytes. With three servers the flags
    // start at byte 104 and end at 116, so the entries start at 120.
    return (flags_end + 7) / 8 * 8;
  }

 private:
  int32_t* words_;
};

void PushFree(const RqView& rq, int32_t offset) {
  EnqdeqGuard hold(rq.lock(RQ_FREE_LOCK));
  rq.entry(offset, RQE_STATE) = 0;
  rq.entry(offset, RQE_NEXT) = rq.word(RQ_FREE_HEAD);
  rq.word(RQ_FREE_HEAD) = offset;
}

// Clears the flag of the lowest idle server and releases its wait slot once.
void WakeOneIdle(const RqView& rq) {
  const int32_t servers = rq.word(RQ_SERVERS);
  // Servers are tried lowest first. The compare-exchange from 1 to 0 lets only one producer claim
  // a given idle flag and give its slot. When no flag is 1, nobody is woken, and the key waits for
  // a server's next look at the queue.
  for (int32_t server = 1; server <= servers; ++server) {
    int32_t expected = 1;
    while (rq.idle(server).load() == 1) {
      if (rq.idle(server).compare_exchange_strong(expected, 0)) {
        enqdeq_give(rq.wait_slot(server));
        return;
      }
      expected = 1;  // lost to another producer: read it again
    }
  }
}

}  // namespace

int32_t RqInit(int32_t* base, int32_t area, int32_t capacity, int32_t servers) {
  RqView rq(base, area);
  for (int32_t n = 0; n < RQ_WAIT_SLOTS; ++n) rq.word(n) = 0;
  rq.word(RQ_IDLE_FLAGS) = 4 * (RQ_WAIT_SLOTS + RQ_WAIT_SLOT_WORDS * servers);
  rq.word(RQ_ENTRIES) = capacity + RQ_SPARE_ENTRIES;
  rq.word(RQ_SERVERS) = servers;
  // The locks start with one unit and act as mutexes. Each wait slot starts with none, so a take
  // blocks until a give.
  enqdeq_init_semaphore(rq.lock(RQ_FREE_LOCK), 1);
  enqdeq_init_semaphore(rq.lock(RQ_QUEUE_LOCK), 1);
  for (int32_t server = 1; server <= servers; ++server) {
    int32_t* slot = rq.wait_slot(server);
    for (int32_t n = 0; n < RQ_WAIT_SLOT_WORDS; ++n) slot[n] = 0;
    enqdeq_init_semaphore(slot, 0);
    rq.idle(server).store(0);
  }
  const int32_t first = rq.first_entry();
  // Pushing from the last entry down leaves the free list in ascending order, with the first entry
  // at its head.
  for (int32_t i = rq.word(RQ_ENTRIES) - 1; i >= 0; --i) {
    const int32_t offset = first + 4 * RQE_WORDS * i;
    rq.entry(offset, RQE_KEY) = 0;
    PushFree(rq, offset);
  }
  return 0;
}

int32_t RqPut(int32_t* base, int32_t area, int32_t key, int32_t /*word*/) {
  const RqView rq(base, area);
  int32_t offset = 0;
  {
    EnqdeqGuard hold(rq.lock(RQ_FREE_LOCK));
    offset = rq.word(RQ_FREE_HEAD);
    if (offset == 0) return 1;
    rq.word(RQ_FREE_HEAD) = rq.entry(offset, RQE_NEXT);
  }
  // The entry is on neither list now, so it is filled without a lock.
  rq.entry(offset, RQE_NEXT) = 0;
  rq.entry(offset, RQE_KEY) = key;
  rq.entry(offset, RQE_STATE) = 1;
  {
    EnqdeqGuard hold(rq.lock(RQ_QUEUE_LOCK));
    const int32_t tail = rq.word(RQ_QUEUE_TAIL);
    if (tail == 0)
      rq.word(RQ_QUEUE_HEAD) = offset;
    else
      rq.entry(tail, RQE_NEXT) = offset;
    rq.word(RQ_QUEUE_TAIL) = offset;
  }
  // The wake comes after the queue lock is let go, so no lock is held while flags and slots
  // change.
  WakeOneIdle(rq);
  return 0;
}

void RqGet(int32_t* base, int32_t area, int32_t server, int32_t* key) {
  const RqView rq(base, area);
  for (;;) {
    int32_t offset = 0;
    {
      EnqdeqGuard hold(rq.lock(RQ_QUEUE_LOCK));
      offset = rq.word(RQ_QUEUE_HEAD);
      if (offset != 0) {
        rq.word(RQ_QUEUE_HEAD) = rq.entry(offset, RQE_NEXT);
        // Emptying the queue also clears the tail; otherwise the next put would link onto an entry
        // already back on the free list.
        if (rq.word(RQ_QUEUE_HEAD) == 0) rq.word(RQ_QUEUE_TAIL) = 0;
        *key = rq.entry(offset, RQE_KEY);
      }
    }
    if (offset != 0) {
      // The entry goes back to the free list only after the queue lock is released, so the two
      // locks are never held together.
      PushFree(rq, offset);
      return;
    }
    // A producer that clears the flag before this thread sleeps leaves its
    // release in the slot, so the take below returns at once.
    int32_t expected = rq.idle(server).load();
    // On failure the exchange reloads expected, so the loop ends once the flag is stored as 1,
    // whatever it held before.
    while (!rq.idle(server).compare_exchange_strong(expected, 1)) {
    }
    // A key put between the look above and the flag found no idle server:
    // look again, and take the flag back unless a producer took it first.
    bool queued = false;
    {
      EnqdeqGuard hold(rq.lock(RQ_QUEUE_LOCK));
      queued = rq.word(RQ_QUEUE_HEAD) != 0;
    }
    expected = 1;
    // If the flag cannot be taken back, a producer cleared it and gave the slot a unit. The take
    // then returns at once, and the loop looks again.
    if (queued && rq.idle(server).compare_exchange_strong(expected, 0)) continue;
    enqdeq_take(rq.wait_slot(server));
  }
}

void RqDump(int32_t* base, int32_t area, char* text, int32_t* length, int32_t* resume) {
  const int32_t room = *length;
  int32_t used = 0;
  auto add = [&](const char* format, auto... values) {
    used += std::snprintf(text + used, static_cast<size_t>(room - used), format, values...);
  };
  if (area == 0) {
    if (room >= 160) add("RQ area not initiated\n");
    *length = used;
    *resume = 0;
    return;
  }
  const RqView rq(base, area);
  const int32_t entries = rq.word(RQ_ENTRIES);
  const int32_t servers = rq.word(RQ_SERVERS);
  const int32_t first_entry_line = 7;
  const int32_t server_title_line = first_entry_line + entries;
  const int32_t last_line = server_title_line + servers;
  int32_t line = *resume;
  for (; line <= last_line; ++line) {
    // Stopping when fewer than 160 bytes are left keeps room for a whole line, and the next call
    // resumes at this same line.
    if (room - used < 160) break;
    if (line == 0) {
      add("\nDUMP OF RQ AREA:\n\n");
    } else if (line == 1) {
      add("Capacity:  %d\n", entries);
    } else if (line == 2) {
      add("Servers:   %d\n", servers);
    } else if (line == 3) {
      add("%5d: %10d    (free head)\n", 4 * RQ_FREE_HEAD, rq.word(RQ_FREE_HEAD));
    } else if (line == 4) {
      add("%5d: %10d %10d   (queue head)\n", 4 * RQ_QUEUE_HEAD, rq.word(RQ_QUEUE_HEAD),
          rq.word(RQ_QUEUE_TAIL));
    } else if (line == 5 || line == 6) {
      const int32_t lock = line == 5 ? RQ_FREE_LOCK : RQ_QUEUE_LOCK;
      add("%5d: %10d %10d   (%s semaphore)\n", 4 * lock, rq.word(lock), rq.word(lock + 1),
          line == 5 ? "free" : "queue");
    } else if (line < server_title_line) {
      const int32_t offset = rq.first_entry() + 4 * RQE_WORDS * (line - first_entry_line);
      add("%5d: %10d    %10d  %s\n", offset, rq.entry(offset, RQE_NEXT), rq.entry(offset, RQE_KEY),
          rq.entry(offset, RQE_STATE) == 0 ? "Free" : "Queued");
    } else if (line == server_title_line) {
      add("\nServer     Wait semaphore        State\n");
    } else {
      const int32_t server = line - server_title_line;
      int32_t* slot = rq.wait_slot(server);
      const int32_t flag = rq.idle(server).load();
      add("%3d, %5d: %10d %10d %s\n", server,
          4 * (RQ_WAIT_SLOTS + RQ_WAIT_SLOT_WORDS * (server - 1)),
          std::atomic_ref<int32_t>(slot[0]).load(), std::atomic_ref<int32_t>(slot[1]).load(),
          flag == 0   ? "Executing"
          : flag == 1 ? "Waiting"
                      : "Error");
    }
  }
  *length = used;
  *resume = line > last_line ? 0 : line;
}
