// The assembler: one pass collects fields, lists and instructions with their
// positions, a second resolves field names and labels and lays the program
// down as descriptor, lists, code and storage image. Every line that cannot
// be read is reported with file and line.
#include <algorithm>
#include <cstring>
#include <sstream>

#include "interp/opcode_table.h"
#include "interp/program_layout.h"
#include "platform/sql_limits.h"
#include "tools/zasm/zasm.h"

namespace zasm {
namespace {

using interp::kOpcodes;

// Upper bound on the storage image in bytes; Take rejects any allocation that would end past it.
constexpr int32_t kMaxStorageBytes = 64 << 20;

struct Failure {
  int line;
  std::string message;
};

// Splits on spaces, tabs and commas outside single quotes, and stops at a ';' outside quotes, so
// "a, 'b c' ;x" gives {"a", "'b c'"}. Quote characters stay in the token, and separators inside
// quotes are kept as text. Empty tokens are never produced.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false;
  for (char c : line) {
    // The toggle runs before the separator test, so the quote character itself is appended to the
    // current token.
    if (c == '\'') quoted = !quoted;
    if (!quoted && (c == ' ' || c == '\t' || c == ',')) {
      if (!cur.empty()) out.push_back(cur), cur.clear();
      continue;
    }
    if (!quoted && c == ';') break;
    cur += c;
  }
  if (quoted) throw Failure{0, "unterminated quote"};
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// Accepts an optional sign followed by at least one decimal digit and nothing else; empty, "+" or
// "-" alone fail. The result must fit int32, so "2147483648" fails, though *v is still written in
// that case.
bool Number(const std::string& s, int64_t* v) {
  if (s.empty()) return false;
  size_t i = s[0] == '-' || s[0] == '+' ? 1 : 0;
  if (i == s.size()) return false;
  for (size_t k = i; k < s.size(); ++k)
    if (s[k] < '0' || s[k] > '9') return false;
  // Twelve characters hold at most a sign and eleven digits, which fits int64, so stoll cannot
  // throw here.
  if (s.size() > 12) return false;
  *v = std::stoll(s);
  return *v >= INT32_MIN && *v <= INT32_MAX;
}

// Stores the whole number v (0 <= v <= 32000) as a packed decimal of as
// many digits as `maximum` has, the form in which a varying value's length
// field holds its current length: zero is 128 and zeros; else the exponent
// field 3072 + (digits of v) in 12 bits, then v's digits in nibbles.
void PutLength(uint8_t* field, int32_t maximum, int32_t v) {
  // Precision is the digit count of maximum, and the field takes (precision + 4) / 2 bytes. For
  // example, maximum 250 gives 3 digits and 3 bytes, and maximum 32000 gives 5 digits and 4 bytes.
  int32_t precision = 1;
  for (int32_t m = maximum; m >= 10; m /= 10) ++precision;
  const int32_t bytes = (precision + 4) / 2;
  std::memset(field, 0, static_cast<size_t>(bytes));
  if (v == 0) {
    field[0] = 128;
    return;
  }
  const std::string digits = std::to_string(v);
  const int32_t exponent_field = 3072 + static_cast<int32_t>(digits.size());
  field[0] = static_cast<uint8_t>(exponent_field >> 4);
  // Trace for v = 42: the exponent field is 3074, so field[0] = 3074 >> 4 = 192 and field[1] = (2
  // << 4) | 4 = 36. The loop then puts digit 2 in the high nibble of field[2], since j = 1 maps to
  // index 1 + 1 = 2 with shift 4.
  field[1] = static_cast<uint8_t>((exponent_field & 15) << 4 | (digits[0] - '0'));
  for (size_t j = 1; j < digits.size(); ++j)
    field[1 + (j + 1) / 2] |= static_cast<uint8_t>((digits[j] - '0') << (j % 2 == 1 ? 4 : 0));
}

// A named byte range of the storage image: offset counts from the image start, which includes the
// kMachineStateBytes prefix, and bytes is its size.
struct Field {
  int32_t offset;
  int32_t bytes;
};

// The kind is an operand letter from the opcode table, or 't', 'w' or 'n' for list words. Resolve
// turns the token into a number according to that kind.
struct Pending {  // an operand or list word resolved in the second pass
  size_t index;   // into words
  std::string token;
  char kind;
  int32_t position;  // instruction position for displacements
  int line;
};

class Assembler {
 public:
  // Only a view of the text is kept, so the text must outlive Run.
  Assembler(std::string_view text) : text_(text) {}
  void Run(Assembly* out);

 private:
  void Line(const std::vector<std::string>& t);
  void DeclareField(const std::vector<std::string>& t);
  void Instruction(const std::vector<std::string>& t);
  int32_t Resolve(const Pending& p);
  // Rounds storage_bytes_ up to align, then claims bytes. image_ grows, zero-filled, to the next
  // multiple of 4, so it can be emitted as whole words. Example: at 10, Take(4, 4) rounds to 12,
  // returns 12 and leaves 16 bytes used. At 13, Take(3, 1) returns 13 and also ends at 16.
  int32_t Take(int32_t bytes, int32_t align) {
    storage_bytes_ = (storage_bytes_ + align - 1) / align * align;
    // The limit test is written as a subtraction so the sum cannot overflow int32.
    if (storage_bytes_ > kMaxStorageBytes - bytes)
      throw Failure{line_, "storage larger than 64 MB"};
    const int32_t at = storage_bytes_;
    storage_bytes_ += bytes;
    image_.resize(static_cast<size_t>(storage_bytes_ + 3) / 4 * 4, 0);
    return at;
  }
  void ListWords(const std::vector<std::string>& t, size_t from, char kind);

  std::string_view text_;
  int line_ = 0;
  // Lines "code" and "storage" switch the section from any section. After "code", every other line
  // is an instruction; after "storage", only "words" is allowed.
  enum class Section { kHeader, kCode, kStorage } section_ = Section::kHeader;
  // Set by a "descriptor" line. Run then emits the descriptor exactly as given, with raw_storage_
  // in place of the field image.
  bool raw_descriptor_ = false;
  // List words are placed right after the descriptor, so every list position below is
  // kDescriptorWords + lists_.size().
  std::vector<int32_t> descriptor_ = std::vector<int32_t>(interp::kDescriptorWords, 0);
  std::vector<int32_t> lists_, code_, raw_storage_;
  std::vector<Pending> list_pending_, code_pending_;
  // The image starts with kMachineStateBytes of zeros, and allocation begins after them, so no
  // field overlaps that prefix.
  std::vector<uint8_t> image_ = std::vector<uint8_t>(interp::kMachineStateBytes, 0);
  int32_t storage_bytes_ = interp::kMachineStateBytes;
  std::map<std::string, Field> fields_;
  // A label holds the 1-based position in code_ of the instruction that follows it, which is the
  // same numbering used for Pending::position.
  std::map<std::string, int32_t> labels_;       // code positions
  std::map<std::string, int32_t> data_labels_;  // list positions from descriptor word 0
  // Pushed in source order, so the vector is ascending, which the binary_search in Run relies on.
  std::vector<int32_t> starts_;                 // instruction positions
  struct Variable {
    int32_t position, length;
    int line;
  };
  // The recorded length is given + 1, the whole instruction counting its opcode.
  std::vector<Variable> variable_;  // RP2 instructions and their lengths
  struct ListInfo {
    int32_t start = 0, count = 0;
  };
  // Keyed by perm, temp, dynamic, input or output. start is an absolute word position and count is
  // the number of names on the line; the terminator is not counted.
  std::map<std::string, ListInfo> lists_at_;
  // A start stays -1 when no csd or csh row was given, and Run copies it into the descriptor as
  // is.
  int32_t csd_start_ = -1, csh_start_ = -1;
  bool csd_open_ = false, csh_open_ = false;
};

// Lookup order: a numeric literal is returned unchanged for any kind. For 'd', a code label is
// returned relative to the instruction: a label at 10 from an instruction at 4 gives 6. Otherwise
// a data label wins, then a field, and last a code label as an absolute position. A field
// therefore shadows a code label of the same name.
int32_t Assembler::Resolve(const Pending& p) {
  int64_t v = 0;
  if (Number(p.token, &v)) return static_cast<int32_t>(v);
  if (p.kind == 'd') {
    auto l = labels_.find(p.token);
    if (l == labels_.end()) throw Failure{p.line, "unknown label '" + p.token + "'"};
    return l->second - p.position;
  }
  auto d = data_labels_.find(p.token);
  if (d != data_labels_.end()) return d->second;
  std::string name = p.token;
  bool length_field = false;
  // A token ending in ".len" names the length field that DeclareField registers beside a varchar.
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".len") == 0) {
    name.resize(name.size() - 4);
    length_field = true;
  }
  auto f = fields_.find(length_field ? name + ".len" : name);
  if (f == fields_.end()) {
    auto l = labels_.find(p.token);
    if (l != labels_.end()) return l->second;
    throw Failure{p.line, "unknown name '" + p.token + "'"};
  }
  // Position is 1-based, so code_[position] is the word right after the opcode. Because
  // code_pending_ is resolved in order, that word already holds its final value.
  const int32_t off = f->second.offset;
  // CC2's op1 (resolved before its op3) says what its op3 names.
  const char kind = p.kind == 'p'
                        ? (interp::IsLevel2Like(code_[static_cast<size_t>(p.position)]) ? 'x' : 'v')
                        : p.kind;
  // Field kinds convert byte offsets. 't' and 'w' give a 1-based word number (offset 8 gives 3),
  // 'x' gives a 0-based word index (offset 8 gives 2), and every other kind keeps the byte offset.
  switch (kind) {
    case 't':
    case 'w':
      if (off % 4 != 0) throw Failure{p.line, "'" + p.token + "' is not word aligned"};
      return off / 4 + 1;
    case 'x':
      if (off % 4 != 0) throw Failure{p.line, "'" + p.token + "' is not word aligned"};
      return off / 4;
    default:
      return off;
  }
}

// Expects "field NAME TYPE ...". Storage is taken at once, so the image follows declaration order,
// and a name containing '.' is refused so it cannot clash with the ".len" names.
void Assembler::DeclareField(const std::vector<std::string>& t) {
  if (t.size() < 3) throw Failure{line_, "field needs a name and a type"};
  const std::string& name = t[1];
  if (fields_.count(name) || name.find('.') != std::string::npos)
    throw Failure{line_, "field '" + name + "' declared twice or badly named"};
  const std::string& type = t[2];
  int64_t n = 0;
  size_t init = 0;  // index of the token after '='
  // A later '=' overwrites init, so the last '=' on the line supplies the value.
  for (size_t k = 3; k < t.size(); ++k)
    if (t[k] == "=") init = k + 1;
  // Returns false when there is no '=', and throws when '=' is the last token.
  auto value = [&](std::string* s) {
    if (init == 0) return false;
    if (init >= t.size()) throw Failure{line_, "'=' without a value"};
    *s = t[init];
    return true;
  };
  std::string v;
  // char and varchar take one extra leading byte (ind) before their n text bytes, while bytes has
  // none. A char 5 takes 6 bytes, with its text in the last 5 bytes.
  if (type == "char" || type == "varchar" || type == "bytes") {
    if (t.size() < 4 || !Number(t[3], &n) || n < 0 || n > 32000)
      throw Failure{line_, "length of '" + name + "' missing or out of range"};
    const int32_t ind = type == "bytes" ? 0 : 1;
    const int32_t at = Take(static_cast<int32_t>(n) + ind, 1);
    fields_[name] = {at, static_cast<int32_t>(n) + ind};
    int32_t len_at = -1;
    if (type == "varchar") {
      // PutLength writes (digits of n + 4) / 2 bytes, which is at most 4 for n up to 32000. For
      // smaller maxima the remaining bytes stay zero.
      len_at = Take(4, 1);  // room for a packed decimal of 5 digits
      fields_[name + ".len"] = {len_at, 4};
      PutLength(&image_[len_at], static_cast<int32_t>(n), 0);  // empty until given a value
    }
    // Text is blank-filled, but the leading byte stays zero; a bytes field stays all zero.
    if (type != "bytes") std::memset(&image_[at + 1], ' ', static_cast<size_t>(n));
    if (value(&v)) {
      if (v == "null") {
        // A null value fills the field, and a varchar's length field, with 255 bytes; the length
        // is then not written as a packed number.
        std::memset(&image_[at], 255, static_cast<size_t>(n) + 1);
        if (len_at >= 0) std::memset(&image_[len_at], 255, 4);
        return;
      }
      if (v.size() < 2 || v.front() != '\'' || v.back() != '\'')
        throw Failure{line_, "text value of '" + name + "' must be quoted"};
      // The quotes are stripped. A shorter value keeps the blank padding set above, and a
      // varchar's length becomes the text length, so 'ab' in a varchar 10 records 2.
      const std::string s = v.substr(1, v.size() - 2);
      if (static_cast<int64_t>(s.size()) > n)
        throw Failure{line_, "value longer than '" + name + "'"};
      std::memcpy(&image_[at + ind], s.data(), s.size());
      if (len_at >= 0)
        PutLength(&image_[len_at], static_cast<int32_t>(n), static_cast<int32_t>(s.size()));
    }
  } else if (type == "decimal") {
    if (t.size() < 4 || !Number(t[3], &n) || n < 1 || n > kSqlMaxDecimalDigits)
      throw Failure{line_, "precision of '" + name + "' missing or out of range"};
    // The same byte count as PutLength uses, so precision 7 takes 5 bytes. There is no alignment,
    // and the content stays zero unless the value is null.
    const int32_t bytes = static_cast<int32_t>((n + 4) / 2);
    const int32_t at = Take(bytes, 1);
    fields_[name] = {at, bytes};
    if (value(&v)) {
      if (v != "null") throw Failure{line_, "a decimal field takes only 'null' as initial value"};
      std::memset(&image_[at], 255, static_cast<size_t>(bytes));
    }
  } else if (type == "word") {
    // Four-byte aligned and stored little-endian; -1 goes through the uint32 cast and is stored as
    // four 255 bytes.
    const int32_t at = Take(4, 4);
    fields_[name] = {at, 4};
    if (value(&v)) {
      int64_t w = 0;
      if (!Number(v, &w)) throw Failure{line_, "word value must be a number"};
      const uint32_t u = static_cast<uint32_t>(w);
      for (int k = 0; k < 4; ++k) image_[at + k] = static_cast<uint8_t>(u >> (8 * k));
    }
  } else if (type == "table") {
    // field NAME table TNAME key K reclen R
    int64_t tname = 0, key = 0, reclen = 0;
    // Every keyword and number must sit at its exact token position, and key and reclen must both
    // lie within kSqlMaxRecordBytes.
    if (t.size() < 8 || !Number(t[3], &tname) || t[4] != "key" || !Number(t[5], &key) ||
        t[6] != "reclen" || !Number(t[7], &reclen) || key < 0 || reclen < 0 ||
        key > kSqlMaxRecordBytes || reclen > kSqlMaxRecordBytes)
      throw Failure{line_, "table field needs: table TNAME key K reclen R"};
    // The block is sized for the larger of key and reclen and aligned to 4.
    const int32_t bytes = interp::RecordBlockBytes(static_cast<int32_t>(std::max(key, reclen)));
    const int32_t at = Take(bytes, 4);
    fields_[name] = {at, bytes};
    // Writes a little-endian word at word index `word` counted from the block start.
    auto put = [&](int word, int32_t value) {
      const uint32_t u = static_cast<uint32_t>(value);
      for (int k = 0; k < 4; ++k) image_[at + 4 * word + k] = static_cast<uint8_t>(u >> (8 * k));
    };
    put(interp::kRecTable, static_cast<int32_t>(tname));
    put(interp::kRecKeyLength, static_cast<int32_t>(key));
    put(interp::kRecRowLength, static_cast<int32_t>(reclen));
  } else if (type == "alias") {
    // field NAME alias BASE OFFSET LENGTH [= null | = 'text' | = x'hex' | = n]
    // names LENGTH bytes at OFFSET inside field BASE (a column of a record
    // block's row, say) and may give them a first value.
    auto b = t.size() >= 6 ? fields_.find(t[3]) : fields_.end();
    // An alias takes no storage of its own. It overlaps its base, which must already be declared,
    // and any value it gives overwrites the base's bytes there. Example: base at 100 with 20
    // bytes, "alias base 4 8" names 104..111, and offset + length may not exceed 20.
    int64_t off = 0, len = 0;
    if (b == fields_.end() || !Number(t[4], &off) || !Number(t[5], &len) || off < 0 || len < 1 ||
        off + len > b->second.bytes)
      throw Failure{line_, "alias needs: alias BASE OFFSET LENGTH inside BASE"};
    const int32_t at = b->second.offset + static_cast<int32_t>(off);
    fields_[name] = {at, static_cast<int32_t>(len)};
    if (!value(&v)) return;
    uint8_t* p = &image_[at];
    const size_t n = static_cast<size_t>(len);
    int64_t w = 0;
    if (v == "null") {
      std::memset(p, 255, n);
    } else if (v.size() >= 3 && v[0] == 'x' && v[1] == '\'' && v.back() == '\'') {
      const std::string h = v.substr(2, v.size() - 3);
      if (h.size() != 2 * n) throw Failure{line_, "hex value of '" + name + "' must fill it"};
      for (size_t k = 0; k < n; ++k) {
        const std::string byte = h.substr(2 * k, 2);
        if (byte.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
          throw Failure{line_, "bad hex value of '" + name + "'"};
        p[k] = static_cast<uint8_t>(std::stoi(byte, nullptr, 16));
      }
    } else if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') {
      const std::string s = v.substr(1, v.size() - 2);
      if (s.size() > n) throw Failure{line_, "value longer than '" + name + "'"};
      // Text is blank-padded to the full length; unlike char fields, there is no leading byte.
      std::memset(p, ' ', n);
      std::memcpy(p, s.data(), s.size());
    } else if (Number(v, &w) && n == 4) {
      const uint32_t u = static_cast<uint32_t>(w);
      for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(u >> (8 * k));
    } else {
      throw Failure{line_, "bad value of '" + name + "'"};
    }
  } else {
    throw Failure{line_, "unknown field type '" + type + "'"};
  }
}

// Appends one zero placeholder per token and a Pending entry with position 0; Run resolves them
// before the code.
void Assembler::ListWords(const std::vector<std::string>& t, size_t from, char kind) {
  for (size_t k = from; k < t.size(); ++k) {
    list_pending_.push_back({lists_.size(), t[k], kind, 0, line_});
    lists_.push_back(0);
  }
}

// Leading "name:" tokens bind to the position of the next instruction, even when it is on a later
// line. Each operand becomes a zero placeholder plus a Pending entry that carries the
// instruction's position.
void Assembler::Instruction(const std::vector<std::string>& t) {
  size_t k = 0;
  while (k < t.size() && t[k].back() == ':') {
    const std::string label = t[k].substr(0, t[k].size() - 1);
    // A bare ":" gives an empty label and is refused.
    if (label.empty() || labels_.count(label))
      throw Failure{line_, "label '" + label + "' defined twice"};
    labels_[label] = static_cast<int32_t>(code_.size()) + 1;
    ++k;
  }
  if (k == t.size()) return;
  const int32_t op = interp::OpcodeByName(t[k]);
  // OpcodeByName returns 0 for a name it does not know.
  if (op == 0) throw Failure{line_, "unknown opcode '" + t[k] + "'"};
  const auto& info = kOpcodes[op];
  // An opcode of length L takes exactly L - 1 operands. RP2 may take more, and the extra ones
  // resolve with kind 'n'.
  const size_t given = t.size() - k - 1, fixed = static_cast<size_t>(info.length - 1);
  // RP2 carries its key items behind its fixed operands.
  if (given != fixed && (op != interp::kOpRP2 || given < fixed))
    throw Failure{line_, std::string(info.name) + " takes " + std::to_string(fixed) +
                             (op == interp::kOpRP2 ? " or more" : "") + " operands, not " +
                             std::to_string(given)};
  const int32_t position = static_cast<int32_t>(code_.size()) + 1;
  starts_.push_back(position);
  if (op == interp::kOpRP2) variable_.push_back({position, static_cast<int32_t>(given + 1), line_});
  code_.push_back(op);
  for (size_t i = 0; i < given; ++i) {
    code_pending_.push_back(
        {code_.size(), t[k + 1 + i], i < fixed ? info.operands[i] : 'n', position, line_});
    code_.push_back(0);
  }
}

// Dispatches one tokenized line according to the section. In the header, the order of lines
// matters: "input" and "output" need their fields declared earlier.
void Assembler::Line(const std::vector<std::string>& t) {
  const std::string& key = t[0];
  if (key == "code") return void(section_ = Section::kCode);
  if (key == "storage") return void(section_ = Section::kStorage);
  if (section_ == Section::kCode) return Instruction(t);
  if (key == "words") {
    for (size_t k = 1; k < t.size(); ++k) {
      int64_t v = 0;
      if (!Number(t[k], &v)) throw Failure{line_, "words takes numbers only"};
      (section_ == Section::kStorage ? raw_storage_ : lists_).push_back(static_cast<int32_t>(v));
    }
    return;
  }
  if (section_ == Section::kStorage) throw Failure{line_, "only 'words' may follow 'storage'"};
  if (key == "descriptor") {
    if (t.size() != 1 + interp::kDescriptorWords) throw Failure{line_, "descriptor takes 21 words"};
    for (int k = 0; k < interp::kDescriptorWords; ++k) {
      int64_t v = 0;
      if (!Number(t[k + 1], &v)) throw Failure{line_, "descriptor takes numbers only"};
      descriptor_[k] = static_cast<int32_t>(v);
    }
    // From here on, Run leaves descriptor_ as given and does not fill in positions or sizes.
    raw_descriptor_ = true;
    return;
  }
  int64_t v = 0;
  if (key == "type" || key == "constants") {
    if (t.size() != 2 || !Number(t[1], &v)) throw Failure{line_, key + " takes one number"};
    // When constants stays 0, Run substitutes kStateWords.
    descriptor_[key == "type" ? interp::kDescType : interp::kDescConstantSize] =
        static_cast<int32_t>(v);
    return;
  }
  if (key == "field") return DeclareField(t);
  if (key == "perm" || key == "temp" || key == "dynamic") {
    if (lists_at_.count(key)) throw Failure{line_, key + " list given twice"};
    if (t.size() > 1) {
      // A line with no names records nothing and takes no words, leaving its descriptor pair at 0.
      lists_at_[key] = {interp::kDescriptorWords + static_cast<int32_t>(lists_.size()),
                        static_cast<int32_t>(t.size() - 1)};
      // dynamic words resolve with kind 'w', and perm and temp with kind 't'. Both turn
      // word-aligned field offsets into 1-based word numbers.
      ListWords(t, 1, key == "dynamic" ? 'w' : 't');
      lists_.push_back(interp::kListEnd);
    }
    return;
  }
  if (key == "input" || key == "output") {
    if (lists_at_.count(key)) throw Failure{line_, key + " list given twice"};
    if (t.size() > 1) {
      lists_at_[key] = {interp::kDescriptorWords + static_cast<int32_t>(lists_.size()),
                        static_cast<int32_t>(t.size() - 1)};
      // Each field adds an offset and byte-size pair, resolved now rather than in the second pass,
      // so the words before the terminator number twice the count.
      for (size_t k = 1; k < t.size(); ++k) {
        auto f = fields_.find(t[k]);
        if (f == fields_.end()) throw Failure{line_, "unknown field '" + t[k] + "'"};
        lists_.push_back(f->second.offset);
        lists_.push_back(f->second.bytes);
      }
      lists_.push_back(interp::kListEnd);
    }
    return;
  }
  // The label gets the absolute position of the next list word. The rest of the line is handled as
  // its own line, so "x: csd ..." labels that row.
  if (key.back() == ':') {  // a data label on its own line
    data_labels_[key.substr(0, key.size() - 1)] =
        interp::kDescriptorWords + static_cast<int32_t>(lists_.size());
    if (t.size() > 1) Line(std::vector<std::string>(t.begin() + 1, t.end()));
    return;
  }
  if (key == "csd" || key == "csh" || key == "ehd") {
    // csd and csh rows need their exact word counts, while ehd needs at least 5. Only the first
    // csd and csh row positions are kept, so later rows must follow until "end". All words resolve
    // with kind 'n'.
    const size_t need = key == "csd" ? interp::kCsdWords : key == "csh" ? interp::kCshWords : 0;
    if (need != 0 && t.size() != need + 1)
      throw Failure{line_, key + " takes " + std::to_string(need) + " words"};
    if (key == "ehd" && t.size() < 6) throw Failure{line_, "ehd takes at least 5 words"};
    const int32_t here = interp::kDescriptorWords + static_cast<int32_t>(lists_.size());
    if (key == "csd" && csd_start_ < 0) csd_start_ = here;
    if (key == "csh" && csh_start_ < 0) csh_start_ = here;
    ListWords(t, 1, 'n');
    return;
  }
  // Only appends the terminator word; it does not check that a table is open.
  if (key == "end") {  // ends a csd or csh table with its -1 row
    lists_.push_back(interp::kListEnd);
    return;
  }
  throw Failure{line_, "unknown directive '" + key + "'"};
}

// The first pass reads every line, then line_ is reset so later errors carry either a Pending line
// or 0. Lists are resolved before code, and code in order, which kind 'p' needs. No Failure is
// thrown after the output is first written.
void Assembler::Run(Assembly* out) {
  std::istringstream in{std::string(text_)};
  std::string line;
  while (std::getline(in, line)) {
    ++line_;
    std::vector<std::string> t;
    try {
      t = Split(line);
    } catch (Failure f) {
      throw Failure{line_, f.message};
    }
    if (!t.empty()) Line(t);
  }
  line_ = 0;
  if (code_.empty() || code_[0] != interp::kOpBEG)
    throw Failure{line_, "the code must start with BEG"};
  // List words are not range-checked with OperandFits.
  for (const auto& p : list_pending_) lists_[p.index] = Resolve(p);
  for (const auto& p : code_pending_) {
    code_[p.index] = Resolve(p);
    if (!interp::OperandFits(p.kind, code_[p.index]))
      throw Failure{p.line, "operand '" + p.token + "' out of range (" +
                                std::to_string(code_[p.index]) + ")"};
    // A displacement, whether a literal or a label, must land on an instruction start. Example:
    // from 5, -3 must reach a start at 2, so a label after the last instruction is refused.
    if (p.kind == 'd') {
      const int32_t target = p.position + code_[p.index];
      if (!std::binary_search(starts_.begin(), starts_.end(), target))
        throw Failure{p.line, "branch target " + std::to_string(target) + " is not an instruction"};
    }
  }
  // The opcode is at index position - 1, so this reads the RP2 operand at kRp2LengthOperand.
  for (const Variable& v : variable_)
    if (code_[static_cast<size_t>(v.position - 1 + interp::kRp2LengthOperand)] != v.length)
      throw Failure{v.line, "RP2's operand 7 must be its length, " + std::to_string(v.length)};
  std::vector<int32_t>& w = out->words;
  // Lays out the descriptor, then the lists, then the code, then storage, with every start given
  // as an absolute word position.
  const int32_t code_start = interp::kDescriptorWords + static_cast<int32_t>(lists_.size());
  const int32_t storage_start = code_start + static_cast<int32_t>(code_.size());
  if (!raw_descriptor_) {
    auto& d = descriptor_;
    d[interp::kDescSectionId] = 1;
    d[interp::kDescProgramStart] = code_start;
    d[interp::kDescStorageOffset] = storage_start;
    // The storage size is counted in words, as image_.size() / 4.
    d[interp::kDescStorageSize] = static_cast<int32_t>(image_.size() / 4);
    if (d[interp::kDescConstantSize] == 0) d[interp::kDescConstantSize] = interp::kStateWords;
    const char* names[] = {"perm", "temp", "dynamic", "input", "output"};
    // The five descriptor pairs are read as kDescPermStart + 2k and kDescPermSize + 2k, in the
    // order perm, temp, dynamic, input, output. An absent list leaves its pair at 0.
    for (int k = 0; k < 5; ++k) {
      auto it = lists_at_.find(names[k]);
      if (it != lists_at_.end()) {
        d[interp::kDescPermStart + 2 * k] = it->second.start;
        d[interp::kDescPermSize + 2 * k] = it->second.count;
      }
    }
    d[interp::kDescCompoundStack] = -1;
    d[interp::kDescCompoundHierarchy] = csh_start_;
    d[interp::kDescCallStatus] = csd_start_;
    d[interp::kDescCurrentUser] = -1;
  }
  // This replaces whatever out->words held.
  w = descriptor_;
  w.insert(w.end(), lists_.begin(), lists_.end());
  w.insert(w.end(), code_.begin(), code_.end());
  if (raw_descriptor_) {
    w.insert(w.end(), raw_storage_.begin(), raw_storage_.end());
  } else {
    // Every four image bytes form one little-endian word, matching how word, table and alias
    // values were written.
    for (size_t k = 0; k < image_.size(); k += 4)
      w.push_back(static_cast<int32_t>(image_[k] | image_[k + 1] << 8 | image_[k + 2] << 16 |
                                       static_cast<uint32_t>(image_[k + 3]) << 24));
  }
  // Only offsets are exported, including ".len" and alias names. out->labels is replaced with the
  // 1-based code positions.
  for (const auto& [name, f] : fields_) out->fields[name] = f.offset;
  out->labels = labels_;
}

}  // namespace

// On success, returns true with out filled. On Failure, returns false with error set to
// "file:line: message" and out untouched. Exceptions other than Failure propagate.
bool Assemble(std::string_view text, const std::string& file, Assembly* out, std::string* error) {
  try {
    Assembler a(text);
    a.Run(out);
    return true;
  } catch (const Failure& f) {
    *error = file + ":" + std::to_string(f.line) + ": " + f.message;
    return false;
  }
}

}  // namespace zasm
