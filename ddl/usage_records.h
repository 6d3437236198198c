// Usage records of new definitions: that a table, view, constraint or
// routine uses another object, checked against the definer's privilege and
// kept in the catalog, so that DROP finds what depends on an object.
#pragma once

#include <cstdint>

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
};

// DDRegUsage: the definer's privilege on the used object (SELECT of a
// table's or view's column; USAGE of a domain or sequence, EXECUTE of a
// routine; none for a collation): 2 without it; then the usage rows (a row
// there already counts as written): the object-level row, and with a
// column the column-level row besides: a used table's or view's named
// column in the privilege-usage row of a using view, routine, trigger,
// check or statement; the using table's column of a domain, sequence or
// collation in the type-usage row. -19075 without work block, -19089 for a
// kind without usage.
void DDRegUsage(int32_t* base, int32_t* pb, const DDUsage& usage);
