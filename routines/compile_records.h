// The routine compiler's shared frame: one compilation's context (the word
// storage its records live in, the compile arena, the descriptor), the word
// numbers of the routine compile descriptor, and the numberings every pass
// shares (attribute types, symbol kinds, parse-tree entry types, statuses).
// A record is a 1-based word index into the word storage; word k of record r
// is base[r - 1 + k].
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "platform/error_numbers.h"
#include "sql/front/analysis/catalog_access.h"
#include "sql/front/compile_arena.h"
#include "sql/front/engine/statement_prescan.h"

// One compilation. `base` is the word storage the arena's chunks come from
// (the kernel word storage, or the arena's local storage in tools and tests);
// `desc` names the routine compile descriptor; `text` is the routine text in
// the three-bytes-a-character form, `text_length` its characters.
struct BlockCacheEntry;

// The dictionary's answers one compile has had, so that a name read again
// is not asked again (the dictionary does not change while a routine is
// compiled): a column of a table by its name (the look-up's result, 0
// found, 1 not), a table by its schema and name (the result and the two
// words it gave the symbol).
struct DictionaryAnswers {
  std::map<std::pair<int32_t, std::string>, int32_t> columns;
  std::map<std::pair<std::string, std::string>, std::array<int32_t, 3>> tables;
};

struct RoutineCompile {
  int32_t* base = nullptr;
  CompileArena* arena = nullptr;
  int32_t desc = 0;
  const uint8_t* text = nullptr;
  int32_t text_length = 0;
  // Set while a parse records the actions not built instead of running them.
  bool recording = false;
  // The number of symbols of the rule being reduced.
  int32_t rule_length = 0;
  // When set, the embedded statements' records whose compile waits until
  // the parse is done; else each is compiled as it closes.
  std::vector<int32_t>* deferred = nullptr;
  // When set, a program generated to run hands its embedded statements'
  // compiled programs over here (the place of each one's call row).
  std::vector<RoutineStatementProgram>* statements = nullptr;
  // After the parse: the records of the embedded statements it compiled,
  // and an anonymous block's entry in the statement cache.
  const std::vector<int32_t>* embedded = nullptr;
  BlockCacheEntry* block_cache = nullptr;
  // When set, the functions of the routine's module that its SQL
  // statements find by an unqualified name before the path does: the
  // look-ups of a routine compiled to run add each one they find there.
  std::vector<SqlTextRoutine>* text_routines = nullptr;
  // When set, the dictionary resolver keeps its answers here.
  DictionaryAnswers* answers = nullptr;
};

inline int32_t& Word(const RoutineCompile& rc, int32_t record, int32_t k) {
  return rc.base[static_cast<int64_t>(record) - 1 + k];
}
inline int32_t& Desc(const RoutineCompile& rc, int32_t k) {
  return rc.base[static_cast<int64_t>(rc.desc) - 1 + k];
}
// Byte i of record r's words from word k on.
inline uint8_t* RecordBytes(const RoutineCompile& rc, int32_t record, int32_t k) {
  return reinterpret_cast<uint8_t*>(&Word(rc, record, k));
}

// A character of a text in three bytes a character (big-endian code point)
// as one byte; a character above 255 becomes 191.
inline uint8_t NarrowChar(const uint8_t* c) {
  int32_t code = (c[0] << 16) | (c[1] << 8) | c[2];
  return code > 255 ? 191 : static_cast<uint8_t>(code);
}

// Pieces of a literal ('ab' 'cd') whose joined value is longer than a
// statement's literal holds.
inline constexpr int32_t kRcFailed = -1;  // failed, with diagnostics recorded
inline constexpr int32_t kRcCached = 5;   // an anonymous block's program found ready

// Words of the routine compile descriptor (780 bytes, words 0 to 194). The
// pairs (2k, 2k + 1), k = 1 .. 28, are the owned areas the compile state's
// release walks: an area word and the kind of what it holds.
namespace rcd {
inline constexpr int32_t kBytes = 780;
inline constexpr int32_t SYMBOL_TABLE = 2;  // kind word 3: 1
inline constexpr int32_t CURRENT_ADT = 4;   // pending data type attribute
inline constexpr int32_t DIAGNOSTICS = 16;  // diagnostic table; word 17 set to 4
inline constexpr int32_t PROGRAM = 18;
inline constexpr int32_t TABLE_REFERENCES = 26;  // the statement's table references
inline constexpr int32_t COLLECTED_NAMES = 28;   // names of the open embedded statement
inline constexpr int32_t MARKER_SYMBOLS = 30;    // parameter-marker symbols
// Word stacks (holder, then its marker word).
inline constexpr int32_t SCOPE_STACK = 32;
inline constexpr int32_t END_JUMP_STACK = 34;
inline constexpr int32_t LOOP_LABEL_STACK = 36;
inline constexpr int32_t JUMP_STACK = 38;
inline constexpr int32_t OPEN_STATEMENT_STACK = 40;  // embedded statements, construct lists
inline constexpr int32_t SAVED_ENTRY_STACK = 42;     // statement entries saved by a block
inline constexpr int32_t OPEN_BLOCK_STACK = 44;
inline constexpr int32_t LIST_BOUNDS_STACK = 46;
inline constexpr int32_t WALK_STACK = 48;
inline constexpr int32_t VALUE_STACK = 50;    // also the open atomic blocks
inline constexpr int32_t PENDING_NAMES = 52;  // name parts; kind word 53: 2
inline constexpr int32_t WORK_BLOCK_1 = 54;
inline constexpr int32_t WORK_BLOCK_2 = 56;
inline constexpr int32_t RESULT_WORD = 59;
// Words of our own choosing (the descriptor names them, not their place).
inline constexpr int32_t WALK_COUNTER = 60;
inline constexpr int32_t NAME_COUNTER = 61;  // generated temporaries
inline constexpr int32_t BLOCK_LIST = 62;    // nested block names, innermost first
inline constexpr int32_t BLOCK_LIST_DEPTH = 63;
inline constexpr int32_t BLOCK_LABEL = 64;
inline constexpr int32_t CURRENT_IS_LIST = 65;    // word 74 names a statement list attribute
inline constexpr int32_t CONDITION_ITEMS = 66;    // condition items of GET DIAGNOSTICS waiting
inline constexpr int32_t DIAGNOSTICS_ITEMS = 67;  // items of the open GET DIAGNOSTICS read
inline constexpr int32_t ROUTINE_SYMBOL = 69;
inline constexpr int32_t SCHEMA_SYMBOL = 70;
inline constexpr int32_t SECOND_SCHEMA_SYMBOL = 71;
inline constexpr int32_t USER_BLOCK = 72;
inline constexpr int32_t CURRENT_ENTRY = 74;
inline constexpr int32_t CURSOR_ATTRIBUTE = 80;
inline constexpr int32_t TRIGGER_ATTRIBUTE = 81;
inline constexpr int32_t TRIGGER_TABLE = 177;      // the trigger's table symbol (ON)
inline constexpr int32_t OLD_TABLE_USED = 183;     // a statement names the old transition table
inline constexpr int32_t NEW_TABLE_USED = 184;     // ... the new one
inline constexpr int32_t DEBUG = 185;              // debug information wanted
inline constexpr int32_t DEBUG_INFORMATION = 186;  // the program's, for the caller
inline constexpr int32_t COMPOUND_ATTRIBUTE = 82;
inline constexpr int32_t HANDLER_TYPE_ATTRIBUTE = 83;
inline constexpr int32_t LINE = 84;
inline constexpr int32_t SYMBOL_ROOT = 88;
inline constexpr int32_t CONSTRUCT_LIST = 89;
inline constexpr int32_t CURSOR_TEXT_START = 90;
inline constexpr int32_t NAME_START = 91;
inline constexpr int32_t NAME_END = 92;
inline constexpr int32_t LABEL_COUNTER = 93;
inline constexpr int32_t LIST_COUNTER = 96;
inline constexpr int32_t SCOPE_COUNTER = 97;
inline constexpr int32_t LIST_START = 99;
inline constexpr int32_t OUTER_LIST_START = 100;
inline constexpr int32_t DECLARED_DEPTH = 101;
inline constexpr int32_t NAME_PARTS = 105;
inline constexpr int32_t ANDOR_COUNT = 106;
inline constexpr int32_t ANDOR_CURRENT = 107;
inline constexpr int32_t NOT_DEPTH = 108;
inline constexpr int32_t FALSE_LABEL_AT = 109;
inline constexpr int32_t TRUE_LABEL_AT = 110;
inline constexpr int32_t OPEN_DEPTH = 111;
inline constexpr int32_t QUERY_COUNTER = 112;
inline constexpr int32_t OFFSET = 113;  // offset of the current token of the actions
inline constexpr int32_t LENGTH = 114;  // its length; after the parse, the routine's end
inline constexpr int32_t REDUCTION = 116;
inline constexpr int32_t CURRENT_LABEL = 117;
inline constexpr int32_t DATA_ESTIMATE = 119;
inline constexpr int32_t LIST_SIZE = 120;
inline constexpr int32_t LITERAL_SIZE = 121;
inline constexpr int32_t HANDLER_COUNT = 124;
inline constexpr int32_t ACTIVE_HANDLERS = 125;
inline constexpr int32_t GREATEST_NESTING = 126;
inline constexpr int32_t NESTING = 127;
inline constexpr int32_t CONDITION_COUNT = 128;
inline constexpr int32_t NESTING_LEVELS = 129;
inline constexpr int32_t CALL_COUNT = 131;  // the body's calls and fetches
inline constexpr int32_t CALL_SIZE = 132;   // and the words their calls need
inline constexpr int32_t ANONYMOUS = 146;
inline constexpr int32_t GENERATE = 147;
inline constexpr int32_t MARKER_COUNT = 149;
inline constexpr int32_t CONDITION_START = 156;
inline constexpr int32_t CONDITION_FLAG = 157;
inline constexpr int32_t PENDING_ATOMIC = 151;  // ATOMIC read before its block's attribute
// The pass flags: 16 (kPassCursor) while the routine is compiled for a
// cursor, whose rows it gives back one a fetch (program type 85).
inline constexpr int32_t PASS_FLAGS = 160;
inline constexpr int32_t kPassCursor = 16;
inline constexpr int32_t STATEMENT_MARKER = 161;
inline constexpr int32_t ATOMIC = 164;
inline constexpr int32_t ROW_QUALIFIED = 179;
inline constexpr int32_t KEEP_SCOPE = 180;
inline constexpr int32_t ROUTINE_ID_WORD = 181;
inline constexpr int32_t SELF_CALLS = 182;
inline constexpr int32_t CLOSING_STATEMENT = 192;
inline constexpr int32_t ROUTINE_ATTRIBUTE = 193;
}  // namespace rcd

// Attribute record types and their sizes in words.
enum AttributeType : int32_t {
  kAttrAdt = 1,     // data type
  kAttrAsy = 2,     // reference to a symbol
  kAttrExtent = 3,  // compound statement extent
  kAttrAds = 4,     // embedded SQL statement
  kAttrApt = 5,     // parameter mode
  kAttrCursor = 6,  // cursor declaration
  kAttrLabel = 7,   // label number (the messages call it APO)
  kAttrFetch = 8,   // FETCH orientation
  kAttrStatementList = 9,
  kAttrAht = 10,  // handler type
  kAttrGeneralCondition = 11,
  kAttrFlag = 12,
  kAttrAro = 13,  // routine
  kAttrArgumentCount = 14,
  kAttrOperandCount = 15,
  kAttrTypeDeduction = 16,
  kAttrAch = 17,  // compound statement
  kAttrTrigger = 18,
  kAttr19 = 19,
};
inline constexpr int32_t kAttributeWords[20] = {0, 14, 8, 6,  27, 6, 13, 5,  4,  6,
                                                6, 4,  4, 27, 5,  4, 4,  13, 21, 6};

// Words of an attribute record.
namespace attr {
inline constexpr int32_t NEXT = 0;
inline constexpr int32_t TYPE = 1;
inline constexpr int32_t OWNER = 2;  // source position for the parser's records
// ASY
inline constexpr int32_t ASY_LENGTH = 3;  // a collected reference: the name's length
inline constexpr int32_t ASY_KIND = 4;    // reference kind
inline constexpr int32_t ASY_DEPTH = 5;
inline constexpr int32_t ASY_QUERY = 6;
inline constexpr int32_t ASY_SYMBOL = 7;
// ADT
inline constexpr int32_t ADT_ORIGIN = 4;
inline constexpr int32_t ADT_CODE = 6;
inline constexpr int32_t ADT_LENGTH = 7;
inline constexpr int32_t ADT_SCALE = 8;
// 1: declared REAL, a DOUBLE PRECISION whose values keep REAL's range
inline constexpr int32_t ADT_REAL = 9;
// A type named by a domain: the domain's symbol, whose checks a value
// given to the type keeps; 0 for any other type.
inline constexpr int32_t ADT_DOMAIN = 11;
inline constexpr int32_t ADT_FIELDS = 12;  // a row's field list
// The single value word of the small types.
inline constexpr int32_t VALUE = 3;
// ADS
inline constexpr int32_t ADS_START = 2;
inline constexpr int32_t ADS_LENGTH = 3;
inline constexpr int32_t ADS_NEGATED = 5;     // 1: the text rewrite writes NOT before the test
inline constexpr int32_t ADS_SCROLLABLE = 6;  // 1: a SCROLL cursor's query
// A condition over a query: how far before the query the condition begins.
inline constexpr int32_t ADS_CONDITION_LEAD = 7;
inline constexpr int32_t ADS_INTO_START = 9;
inline constexpr int32_t ADS_INTO_LENGTH = 10;
inline constexpr int32_t ADS_PREFIX = 11;  // written before the statement's text
inline constexpr int32_t ADS_TEXT_BLOCK = 12;
inline constexpr int32_t ADS_TEXT_LENGTH = 13;
inline constexpr int32_t ADS_FORM = 14;
inline constexpr int32_t ADS_VARIABLES = 15;
inline constexpr int32_t ADS_DONE = 17;         // compiled, or never to be
inline constexpr int32_t ADS_DESCRIPTION = 18;  // the compiled statement's (a kernel block)
inline constexpr int32_t ADS_TABLE = 19;        // the id of the statement's first table
inline constexpr int32_t ADS_RESULT_CODE = 20;
inline constexpr int32_t ADS_OLD_TABLE = 21;  // 1: the statement names the old transition table
inline constexpr int32_t ADS_NEW_TABLE = 22;  // ... the new one
// A statement compiled for a program (mode 9): the SQL compiler's blocks
// (program, shared program, cursor records) until the routine's program
// takes them for its run-time link; the record's release gives them back.
inline constexpr int32_t ADS_PROGRAM = 23;
inline constexpr int32_t ADS_SHARED_PROGRAM = 24;
inline constexpr int32_t ADS_CURSORS = 25;
// A program found ready in the statement cache: the storage it gave this
// holder (the program is the shared one of word 24), else 0.
inline constexpr int32_t ADS_CACHED_STORAGE = 26;
}  // namespace attr

// Words of the routine attribute (ARO).
namespace aro {
inline constexpr int32_t SORT = 3;
inline constexpr int32_t PARAMETERS = 4;
inline constexpr int32_t OUT_PARAMETERS = 5;
inline constexpr int32_t IN_PARAMETERS = 6;
inline constexpr int32_t NAME_TOTAL = 7;
inline constexpr int32_t RESULTS = 8;
inline constexpr int32_t RESULT_NAMES = 9;
inline constexpr int32_t ACCESS = 21;
inline constexpr int32_t DETERMINISTIC = 22;
}  // namespace aro

// The trigger attribute's words as the parser fills them: the action time
// (1 BEFORE, 2 INSTEAD OF, 3 AFTER), the event (1 INSERT, 2 DELETE,
// 3 UPDATE), the granularity (1 FOR EACH ROW), the positions of the
// clauses (0 when absent) and the WHEN condition's text range.
namespace trg {
inline constexpr int32_t TIME = 3;
inline constexpr int32_t EVENT = 4;
inline constexpr int32_t GRANULARITY = 5;
inline constexpr int32_t GRANULARITY_AT = 6;
inline constexpr int32_t OLD_ROW = 7;
inline constexpr int32_t NEW_ROW = 8;
inline constexpr int32_t OLD_TABLE = 9;
inline constexpr int32_t NEW_TABLE = 10;
inline constexpr int32_t OLD_TABLE_NAME = 13;  // the transition names' symbols
inline constexpr int32_t NEW_TABLE_NAME = 14;
inline constexpr int32_t TABLE_AT = 16;  // the ON clause's table name
inline constexpr int32_t CONDITION_START = 19;
inline constexpr int32_t CONDITION_LENGTH = 20;
inline constexpr int32_t kBefore = 1, kInsteadOf = 2;
inline constexpr int32_t kInsert = 1, kDelete = 2;
inline constexpr int32_t kRow = 1;
}  // namespace trg

// Words of a compound statement's attribute (ACH): its number, the
// enclosing one's number (0 outermost), 1 for a handler's body, and the
// savepoint word of an ATOMIC block.
namespace ach {
inline constexpr int32_t ID = 3;
inline constexpr int32_t OWNER = 4;
inline constexpr int32_t HANDLER = 5;
inline constexpr int32_t SAVEPOINT = 11;
}  // namespace ach

// The data type code of a row type.
inline constexpr int32_t kRowTypeCode = 38;

// Reference kinds of an ASY.
inline constexpr int32_t kRefValue = 1;
inline constexpr int32_t kRefTarget = 2;
inline constexpr int32_t kRefQualifier = 14;
// A column a cursor's FOR UPDATE OF names, or one an UPDATE CURRENT sets.
inline constexpr int32_t kRefUpdateColumn = 18;

// Symbol entries.
namespace sym {
inline constexpr int32_t NEXT = 0;
inline constexpr int32_t PREV = 1;  // previous entry, or the chain head's slot
inline constexpr int32_t USE = 2;
inline constexpr int32_t MARK = 3;
inline constexpr int32_t KIND = 4;
inline constexpr int32_t Q1 = 5;
inline constexpr int32_t Q2 = 6;
inline constexpr int32_t ATTRIBUTES = 7;
inline constexpr int32_t DUPLICATE = 8;
inline constexpr int32_t NAME_LENGTH = 10;
inline constexpr int32_t NAME = 11;
inline constexpr int32_t FIXED_BYTES = 168;
}  // namespace sym

// Symbol kinds.
enum SymbolKind : int32_t {
  kSymTemporary = 1,
  kSymCharLiteral = 2,
  kSymIntLiteral = 3,
  kSymDecLiteral = 4,
  kSymFloatLiteral = 5,
  kSymHexLiteral = 6,
  kSymNationalLiteral = 7,
  kSymDateLiteral = 8,
  kSymTimeLiteral = 9,
  kSymTimestampLiteral = 10,
  kSymTypedLiteral = 11,
  kSymSchemaQualifier = 14,
  kSymParameter = 15,
  kSymVariable = 16,
  kSymAnonymousIn = 17,
  kSymAnonymousTyped = 18,
  kSymAnonymousHost = 19,
  kSymVariable20 = 20,
  kSymCursor = 21,
  kSymTrigger = 22,
  kSymProcedure = 23,
  kSymFunction = 24,
  kSymModule = 25,
  kSymIndex = 26,
  kSymCondition = 27,
  kSymBlockLabel = 28,
  kSymLoopLabel = 29,
  kSymSchema = 30,
  kSymDomain = 31,
  kSymCollation = 32,
  kSymTable = 33,
  kSymTableName = 34,
  kSymColumn = 35,
  kSymHandler = 36,
  kSymPlaceholder = 37,
  kSymBlock = 38,
  kSymOldNew = 40,
  kSymTransition = 41,
  kSymCorrelation = 42,
  kSymSequence = 43,
  kSymRoutine44 = 44,
  kSymAlias = 46,
  kSymUnclassified = 48,
};

// Parse-tree entries: 7 words.
namespace pte {
inline constexpr int32_t NEXT = 0;
inline constexpr int32_t OP1 = 1;
inline constexpr int32_t OP2 = 2;
inline constexpr int32_t TYPE = 3;
inline constexpr int32_t ATTRIBUTES = 4;
inline constexpr int32_t OFFSET = 5;
inline constexpr int32_t LINE = 6;
inline constexpr int32_t kBytes = 28;
}  // namespace pte

// Parse-tree entry types, each named once in entry_types.def.
enum PteType : int32_t {
#define X(type, name, expression_class) kPte##name = type,
#include "routines/entry_types.def"
#undef X
};
