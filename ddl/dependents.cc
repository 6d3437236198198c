// DDListDeps (see dependents.h). The dictionary's cursor over an object's
// users deletes each user's tree as it hands the user back; the ids are
// kept and walked in turn, newest first, since a second walk of the cursor
// reopens its one statement.
#include "ddl/dependents.h"

#include <set>
#include <vector>

#include "dict/dictionary_cursors.h"

namespace {

constexpr int32_t kCursorOpen = 1, kCursorOn = 0, kCursorEnd = 1;
constexpr int32_t kCursorEveryUser = 2;  // the open over every usage row

}  // namespace

void DDListDeps(int32_t* base, int32_t* pb, int32_t object_id) {
  const int32_t usr = pb[1];
  if (pb[0] == kEveryDependent) {
    // Every usage row hands back its user, whose tree goes with it.
    int32_t cursor[2] = {kCursorEveryUser, usr};
    for (;;) {
      int32_t user = 0;
      DDCurDeps(base, cursor, 0, &user);
      if (cursor[0] == kCursorEnd) break;
      if (cursor[0] != 0) {
        pb[0] = cursor[0];
        return;
      }
      cursor[0] = kCursorOn;
    }
    pb[0] = 0;
    return;
  }
  std::vector<int32_t> pending{object_id};
  // Each object is walked once: two users of one object that one further
  // object uses both reach it.
  std::set<int32_t> walked;
  while (!pending.empty()) {
    const int32_t id = pending.back();
    pending.pop_back();
    if (!walked.insert(id).second) continue;
    int32_t cursor[2] = {kCursorOpen, usr};
    for (;;) {
      int32_t user = 0;
      DDCurDeps(base, cursor, id, &user);
      if (cursor[0] == kCursorEnd) break;
      if (cursor[0] != 0) {
        pb[0] = cursor[0];
        return;
      }
      pending.push_back(user);
      cursor[0] = kCursorOn;
    }
  }
  pb[0] = 0;
}
