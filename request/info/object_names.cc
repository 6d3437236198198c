// DSEscapeReq and DSObjectNames (see object_names.h).
#include "request/info/object_names.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dict/compiler_routines.h"
#include "kernel/catalog_queries.h"
#include "kernel/control_blocks.h"
#include "kernel/system_block.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "request/escape/escape_translate.h"

namespace {

constexpr int32_t kObjectNames = 26;
constexpr int32_t kTranslateBytes = 27;
constexpr int32_t kTranslateWide = 30;

std::string Trimmed(const uint8_t* s, int32_t n) {
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == 0)) --n;
  return std::string(reinterpret_cast<const char*>(s), static_cast<size_t>(n));
}

// A slot's text, or none when its look-up failed.
struct Text {
  bool found;
  std::string text;
};

// The two names of object `id` by look-up `kind`: {first, second}.
std::pair<Text, Text> Names(int32_t* base, int32_t kind, int32_t id) {
  uint8_t names[OBJECT_NAME_BYTES];
  if (DSGetObjectName(base, kind, id, names, OBJECT_NAME_BYTES) != 0)
    return {{false, ""}, {false, ""}};
  return {{true, Trimmed(names + OBJECT_NAME_FIRST, kSqlMaxNameBytes)},
          {true, Trimmed(names + OBJECT_NAME_SECOND, kSqlMaxNameBytes)}};
}

// The thread's column query for a table and a column number.
Text ColumnQuery(int32_t* base, int32_t usr, int32_t table, int32_t column) {
  int32_t request[4] = {0, usr, table, column};
  uint8_t name[kSqlMaxNameBytes];
  DSGetColumnName(base, request, name);
  if (request[COLREQ_STATUS] != 0) return {false, ""};
  return {true, Trimmed(name, kSqlMaxNameBytes)};
}

// The texts of one item by its whole header word, in slot order; an
// unknown header word gives none.
std::vector<Text> ItemTexts(int32_t* base, int32_t usr, int32_t header, const int32_t* args) {
  const auto table = [&] { return Names(base, OBJECT_KIND_TABLE, args[0]); };
  switch (header) {
    case 0x11000:
    case 0x21005:
      if (args[0] == 0) return {{true, ""}};
      return {table().second};
    case 0x11001:
      return {table().first};
    case 0x1100a:
      return {Names(base, -3, args[0]).first};
    case 0x12002: {
      auto [first, second] = table();
      if (args[0] == 0) second = {true, ""};
      return {first, second};
    }
    case 0x21003:
    case 0x31006:
      return {ColumnQuery(base, usr, args[0], args[1])};
    case 0x23004:
    case 0x33007: {
      const auto [first, second] = table();
      return {first, second, ColumnQuery(base, usr, args[0], args[1])};
    }
    case 0x24008:
    case 0x34009: {
      const auto [first, second] = table();
      return {{true, ""}, first, second, ColumnQuery(base, usr, args[0], args[1])};
    }
    default:
      return {};
  }
}

}  // namespace

void DSObjectNames(int32_t* base, int32_t usr, int32_t* block) {
  auto w = [block](int32_t k) -> int32_t& { return block[k - 1]; };
  const int64_t used = w(5), capacity = w(7);
  const auto fail = [&](int64_t need) {
    w(3) = ERR_DATA_AREA_FULL;
    if (need > 0) w(7) = static_cast<int32_t>(std::min<int64_t>(need, INT32_MAX));
    w(5) = 3;
    w(6) = 3;
  };
  if (used < 3 || used > capacity) return fail(0);
  // The item list, set aside: the slots and the texts are written over it.
  const std::vector<int32_t> list(&w(8), &w(8) + (used - 3));
  struct Item {
    int32_t header;
    size_t args;
    int32_t slots;
  };
  std::vector<Item> items;
  int64_t slots = 0;
  for (size_t at = 0; at < list.size();) {
    const int32_t header = list[at];
    const size_t args = static_cast<uint32_t>(header) >> 16;
    if (at + 1 + args > list.size()) return fail(0);
    items.push_back({header, at + 1, (header >> 12) & 15});
    slots += items.back().slots;
    at += 1 + args;
  }
  // The texts run from behind the slots up to where the list would lie at
  // the end of the data area.
  const int64_t text_words = capacity - 3 - slots - static_cast<int64_t>(list.size());
  if (text_words < 0) return fail(3 + slots + static_cast<int64_t>(list.size()));
  int32_t* slot = &w(8);
  char* area = reinterpret_cast<char*>(slot + slots);
  const int64_t room = text_words * 4;
  int64_t written = 0, wanted = 0;
  for (const Item& item : items) {
    // The served items read at most three arguments; missing ones are 0.
    int32_t args[3] = {};
    const size_t count = std::min<size_t>(static_cast<uint32_t>(item.header) >> 16, 3);
    for (size_t k = 0; k < count; ++k) args[k] = list[item.args + k];
    const std::vector<Text> texts = ItemTexts(base, usr, item.header, args);
    for (int32_t s = 0; s < item.slots; ++s, ++slot) {
      if (static_cast<size_t>(s) >= texts.size()) continue;  // an unknown item keeps its slots
      const Text& t = texts[static_cast<size_t>(s)];
      if (!t.found) {
        *slot = -1;
        continue;
      }
      wanted += static_cast<int64_t>(t.text.size());
      if (written + static_cast<int64_t>(t.text.size()) > room) {
        *slot = -1;
        continue;
      }
      std::memcpy(area + written, t.text.data(), t.text.size());
      written += static_cast<int64_t>(t.text.size());
      *slot = static_cast<int32_t>(written);
    }
  }
  if (wanted > room) return fail(3 + slots + (wanted + 3) / 4 + static_cast<int64_t>(list.size()));
  w(3) = 0;
  w(6) = static_cast<int32_t>(3 + slots);
  w(5) = static_cast<int32_t>((written + 3) / 4 + 3 + slots);
}

namespace {

// Kinds 27 and 30: the text from word 9 (word 8 bytes) translated in
// place, of one-byte or three-byte characters.
void Translate(int32_t* base, int32_t usr, int32_t* block, int32_t width) {
  auto w = [block](int32_t k) -> int32_t& { return block[k - 1]; };
  const int64_t room = (int64_t{w(7)} - 4) * 4;
  // Word 8 lies inside the data area only with a capacity of 4 or more.
  const int32_t bytes = room >= 0 ? w(8) : -1;
  if (bytes < 0 || bytes > room || bytes % width != 0) {
    w(3) = ERR_DATA_AREA_FULL;
    w(5) = 3;
    w(6) = 3;
    return;
  }
  uint8_t* text = reinterpret_cast<uint8_t*>(&w(9));
  // The translation is written over its input: it reads a copy.
  const std::vector<uint8_t> input(text, text + bytes);
  int32_t status = 0, length = 0;
  EscTranslate(&status, text, 0, static_cast<int32_t>(room / width), &length, input.data(), 0,
               bytes / width, width == 1 ? 0 : ESC_FLAG_WIDE, base);
  if (status != 0) {
    w(3) = status;
    w(5) = 3;
    w(6) = 3;
    if (status < 0) Wd(base, usr, USR_RVEC_RCODE) = status;
    return;
  }
  w(3) = 0;
  w(8) = length * width;
  // The reply ends at the text's last word: a text that fills the data
  // area to its last byte would otherwise be sent with a word past it.
  w(5) = (length * width + 3) / 4 + 4;
  w(6) = 4;
}

}  // namespace

void DSEscapeReq(int32_t* base, int32_t usr, int32_t* block) {
  const int32_t kind = block[2];
  if (kind == kObjectNames) return DSObjectNames(base, usr, block);
  if (kind == kTranslateBytes || kind == kTranslateWide)
    return Translate(base, usr, block, kind == kTranslateBytes ? 1 : 3);
  block[2] = ERR_UNSUPPORTED_ITEM_KIND;
  block[4] = 0;
  Wd(base, usr, USR_RVEC_OPCODE) = kind;
  Wd(base, usr, USR_RVEC_RCODE) = ERR_UNSUPPORTED_ITEM_KIND;
}

int32_t RequestObjectName(int32_t* base, int32_t usr, int32_t kind, int32_t id, int32_t second,
                          char* names) {
  if (kind == OBJECT_LOOKUP_PARAMETER) {
    int32_t pb[2] = {0, usr};
    DDParamDesc d;
    DDCmpParams(base, pb, id, second, &d);
    if (pb[0] != 0) return pb[0];
    std::memcpy(names, d.name, static_cast<size_t>(std::clamp(d.name_length, 0, kSqlMaxNameBytes)));
    return 0;
  }
  if (kind == OBJECT_LOOKUP_COLUMN) {
    int32_t request[4] = {0, usr, id, second};
    DSGetColumnName(base, request, reinterpret_cast<uint8_t*>(names));
    return request[COLREQ_STATUS] > 0 ? NAME_NOT_FOUND : request[COLREQ_STATUS];
  }
  return DSGetObjectName(base, kind, id, reinterpret_cast<uint8_t*>(names), OBJECT_NAME_BYTES);
}
