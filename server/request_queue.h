// The request queue (RQ area): a block of the kernel word storage that
// carries channel keys to the request threads on the communication-thread
// road. A fixed pool of entries with a free list and a FIFO queue, each
// guarded by an ENQ/DEQ semaphore, and per request thread a wait slot (a
// semaphore of no units) and an idle flag, so that a put wakes exactly one
// idle thread. Addresses inside the area are byte offsets from its start
// (0 = none), so the area holds no pointer.
#pragma once

#include <cstdint>

// Word offsets of the area's header.
inline constexpr int32_t RQ_FREE_HEAD = 0;    // byte offset of the first free entry
inline constexpr int32_t RQ_QUEUE_HEAD = 1;   // byte offset of the oldest queued entry
inline constexpr int32_t RQ_QUEUE_TAIL = 2;   // byte offset of the newest queued entry
inline constexpr int32_t RQ_IDLE_FLAGS = 3;   // byte offset of the idle-flag array
inline constexpr int32_t RQ_ENTRIES = 4;      // number of entries: capacity + 5
inline constexpr int32_t RQ_SERVERS = 5;      // number of request threads
inline constexpr int32_t RQ_FREE_LOCK = 6;    // semaphore {1, 0}, then two words 0
inline constexpr int32_t RQ_QUEUE_LOCK = 10;  // semaphore {1, 0}, then two words 0
inline constexpr int32_t RQ_WAIT_SLOTS = 14;  // four words a server: semaphore {0, 0}, 0, 0
inline constexpr int32_t RQ_WAIT_SLOT_WORDS = 4;

// Words of an entry, which lies at a multiple of 8 bytes from the start.
inline constexpr int32_t RQE_NEXT = 0;   // byte offset of the next entry, 0 at the end
inline constexpr int32_t RQE_KEY = 1;    // the channel key
inline constexpr int32_t RQE_STATE = 2;  // 1 queued, 0 free
inline constexpr int32_t RQE_WORDS = 3;

// Entries beyond the capacity asked for.
inline constexpr int32_t RQ_SPARE_ENTRIES = 5;

// Bytes of an area for `capacity` entries and `servers` request threads.
constexpr int64_t RqAreaSize(int32_t capacity, int32_t servers) {
  return 20 * int64_t{servers} + 12 * int64_t{capacity} + 124;
}

// Lays out the area at word index `area` of the storage at `base`
// (RqAreaSize(capacity, servers) bytes) with every entry on the free list;
// returns 0.
int32_t RqInit(int32_t* base, int32_t area, int32_t capacity, int32_t servers);

// Queues `key` and wakes one idle server, if any. 0, or 1 when no entry is
// free (nothing queued, nobody woken). `word` is the caller's word of the
// I/O record that asked for the key; the entry keeps only the key.
int32_t RqPut(int32_t* base, int32_t area, int32_t key, int32_t word = 0);

// The oldest key into *key, for server `server` (1..servers); sleeps on the
// server's own wait slot while the queue is empty. The calling thread is
// attached to the process's ENQ/DEQ area.
void RqGet(int32_t* base, int32_t area, int32_t server, int32_t* key);

// The area's text dump, resumable: `length` is the buffer size in and the
// bytes written out; `resume` is the line to start from in and the next one
// out (0 when complete). A call stops while fewer than 160 bytes are left.
// area 0 writes "RQ area not initiated".
void RqDump(int32_t* base, int32_t area, char* text, int32_t* length, int32_t* resume);
