// The databases tolvek serves: for each, its server process (a pidfd that
// becomes readable when the process ends), the flags of its registration
// and its name in upper case. Touched by the accept thread only.
#pragma once

#include <cstdint>
#include <string>

// The most databases served at once (the wait set's 64 objects less the
// stop event, the listener and the two events kept for their places).
inline constexpr int32_t kMaxServed = 60;

class ObjectList {
 public:
  ObjectList() = default;
  ~ObjectList();
  ObjectList(const ObjectList&) = delete;
  ObjectList& operator=(const ObjectList&) = delete;

  int32_t count() const { return count_; }
  int pidfd(int32_t i) const { return pidfd_[i]; }
  int32_t flags(int32_t i) const { return flags_[i]; }
  const std::string& name(int32_t i) const { return name_[i]; }

  // The entry of `name` (compared without regard to case, the first
  // match), or -1.
  int32_t Find(const std::string& name) const;
  // The index a new database takes: the next one, or, with the list full,
  // entry 59, whose pidfd is closed and which is taken off the list.
  int32_t PlaceForNew();
  // Makes entry `i` (the count, as PlaceForNew gave it) the database's;
  // the list owns the pidfd.
  void Add(int32_t i, int pidfd, int32_t flags, const std::string& name);
  // The server of entry `i` ended: its pidfd is closed and the last entry
  // moves into its place.
  void Remove(int32_t i);

 private:
  int pidfd_[kMaxServed] = {};
  int32_t flags_[kMaxServed] = {};
  std::string name_[kMaxServed];
  int32_t count_ = 0;
};
