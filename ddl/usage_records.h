// Usage records of new definitions: that a table, view, constraint or
// routine uses another object, checked against the definer's privilege and
// kept in the catalog, so that DROP finds what depends on an object.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

// Object kinds of a usage.
inline constexpr int32_t kUsageTable = 6, kUsageView = 7, kUsageConstraint = 16;
inline constexpr int32_t kUsageDomain = 2, kUsageProcedure = 11, kUsageFunction = 12;
inline constexpr int32_t kUsageSequence = 14, kUsageCollation = 18;

struct DDUsage {
  int32_t user_id = 0, user_kind = 0;  // the using object
  int32_t used_id = 0, used_kind = 0;  // the used object
  // A column of the used table or view (or, for a used domain, sequence or
  // collation, of the using table), or none.
  const char* column = nullptr;
  int32_t column_length = 0;
  int32_t column_number = 0;
  // The use of a used table or view, as the table privileges number it:
  // 1 SELECT (a read), 2 INSERT, 3 DELETE, 4 UPDATE, 5 REFERENCES. The
  // privilege the definer must hold and the one the usage row keeps, so
  // that a revoke of it finds what rests on it.
  int32_t privilege = 1;
};

// DDRegUsage: the definer's privilege on the used object (the use's
// privilege of a table's or view's column; USAGE of a domain or sequence,
// EXECUTE of a routine; none for a collation): 2 without it; then the usage
// rows (a row there already counts as written): the object-level row, and
// with a column the column-level row besides: a used table's or view's
// named column in the privilege-usage row of a using view, routine,
// trigger, check or statement, under the use's privilege; the using
// table's column of a domain, sequence or collation in the type-usage row.
// A routine, trigger or statement using a table as a whole (DELETE FROM T)
// keeps a privilege-usage row without column besides the object-level
// one. -19075 without work block, -19089 for a kind without usage or a
// privilege outside 1-5.
void DDRegUsage(int32_t* base, int32_t* pb, const DDUsage& usage);

// The objects whose usage rows name object `id` of kind `id_kind` (not
// its own row, which the dictionary's cursor also gives): their ids and
// kinds. A table's own triggers are left out: they go with the table, and
// one whose body reads the table, or whose UPDATE OF list names its
// columns, neither makes the table used for a new trigger nor keeps it
// from being dropped. pb = {status, session}; 0 or a negative status.
void DDUsersOf(int32_t* base, int32_t* pb, int32_t id, int32_t id_kind,
               std::vector<std::pair<int32_t, int32_t>>* users);
