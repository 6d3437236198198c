// The databank kernel's in-place rewrite of a table's records (DKALR1) for
// an alteration (alter_rows.h): the request block, its field list and the
// new row's image behind it.
#include <cstring>

#include "ddl/alter_rows.h"
#include "dk/request.h"
#include "dk/table_alter.h"
#include "dk/table_entries.h"
#include "platform/record_conversion.h"

namespace {

constexpr int32_t kInPlace = -1;   // the table rebuilt into itself
constexpr int32_t kKeepKind = -1;  // the table's kind and method stay

}  // namespace

int32_t KernelAlterInPlace(int32_t opened, int32_t table, int32_t old_key, int32_t old_record,
                           int32_t new_key, int32_t new_record, int32_t conversion,
                           std::span<const int32_t> steps, const std::vector<uint8_t>& image) {
  const auto step_words = static_cast<int32_t>(steps.size());
  const auto image_words = static_cast<int32_t>((image.size() + 3) / 4);
  const int32_t total = ALR_HEADER + step_words + image_words;
  if (total > kAlterMaxWords) return -43;
  std::vector<int32_t> q(static_cast<size_t>(total), 0);
  q[RQ_STATUS] = kInPlace;
  q[RQ_TABLE] = opened;
  q[RQ_TBL] = table;
  q[RQ_KEY_LENGTH] = old_key;
  q[RQ_RECORD_LENGTH] = old_record;
  q[ALR_CONVERSION] = conversion;
  q[ALR_TOTAL_WORDS] = total;
  q[ALR_HEADER_WORDS] = ALR_HEADER;
  q[ALR_STEP_WORDS] = LAY_ENTRY_WORDS;
  q[ALR_TYPE] = kKeepKind;
  q[ALR_NEW_KEY] = new_key;
  q[ALR_NEW_LENGTH] = new_record;
  std::copy(steps.begin(), steps.end(), q.begin() + ALR_HEADER);
  if (!image.empty()) {
    q[ALR_IMAGE] = ALR_HEADER + step_words;
    std::memcpy(q.data() + ALR_HEADER + step_words, image.data(), image.size());
  }
  DKALR1(q.data());
  return q[RQ_STATUS];
}
