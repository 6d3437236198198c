// The databases tolvek serves.
#include "netserver/object_list.h"

#include <unistd.h>

#include <utility>

#include "server/server_parameters.h"

// Closes only the first count_ pidfds, since entries past the count were already closed or moved
// down.
ObjectList::~ObjectList() {
  for (int32_t i = 0; i < count_; ++i) close(pidfd_[i]);
}

int32_t ObjectList::Find(const std::string& name) const {
  for (int32_t i = 0; i < count_; ++i)
    if (SameTextNoCase(name_[i], name)) return i;
  return -1;
}

int32_t ObjectList::PlaceForNew() {
  // With 60 entries, entry 59's pidfd is closed and the count drops to 59, so 59 is returned for
  // the newcomer.
  if (count_ < kMaxServed) return count_;
  // A full list gives up its last entry; the others stay as they are.
  close(pidfd_[kMaxServed - 1]);
  --count_;
  return count_;
}

void ObjectList::Add(int32_t i, int pidfd, int32_t flags, const std::string& name) {
  // The list takes the pidfd either way: a refused one is closed here.
  if (i != count_ || count_ >= kMaxServed) {
    close(pidfd);
    return;
  }
  pidfd_[i] = pidfd;
  flags_[i] = flags;
  name_[i] = name;
  ++count_;
}

void ObjectList::Remove(int32_t i) {
  if (i < 0 || i >= count_) return;
  close(pidfd_[i]);
  --count_;
  // Removing entry 3 of 60 moves entry 59 into slot 3, so indices kept from before a Remove are
  // stale.
  if (i != count_) {
    pidfd_[i] = pidfd_[count_];
    flags_[i] = flags_[count_];
    name_[i] = std::move(name_[count_]);
  }
}
