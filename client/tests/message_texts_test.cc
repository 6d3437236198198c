// The client's message table: a text for every code the server's sources
// raise, and the texts filled with a condition's parameter values.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "client/messages.h"
#include "platform/error_numbers.h"
#include "request/escape/escape_translate.h"
#include "test_paths.h"

namespace {

namespace fs = std::filesystem;

// The folders of the server's and tolvek's code.
const char* const kServerFolders[] = {"kernel", "platform", "dk",       "du",  "interp",
                                      "dict",   "sql",      "request",  "ddl", "routines",
                                      "server", "diag",     "netserver"};

// Numbers of the error ranges that are no codes: a case-mapping table's
// data, a test table of server information items, and the base the
// databank kernel begin's statuses are added to.
const std::set<int32_t> kNotCodes = {-28416, -28160, -20723, -19723, -18723, -18900};

// Every number from -10000 to -29999 written in the server's sources
// (tests left out) that is a whole token.
std::set<int32_t> RaisedCodes() {
  std::set<int32_t> codes;
  const std::regex number(R"((^|[^0-9A-Za-z_.])-([12][0-9]{4})\b)");
  for (const char* folder : kServerFolders) {
    for (const auto& e :
         fs::recursive_directory_iterator(fs::path(HARBOUND_SOURCE_ROOT) / folder)) {
      const std::string path = e.path().string();
      const std::string ext = e.path().extension().string();
      if (!e.is_regular_file() || (ext != ".cc" && ext != ".h" && ext != ".def")) continue;
      if (path.find("/tests/") != std::string::npos || path.find("/testing/") != std::string::npos)
        continue;
      std::ifstream in(e.path());
      std::stringstream text;
      text << in.rdbuf();
      const std::string s = text.str();
      for (std::sregex_iterator m(s.begin(), s.end(), number), end; m != end; ++m) {
        const int32_t code = -std::stoi((*m)[2]);
        if (!kNotCodes.count(code)) codes.insert(code);
      }
    }
  }
  return codes;
}

TEST(MessageTextsTest, EveryCodeTheServerRaisesHasAText) {
  const std::set<int32_t> codes = RaisedCodes();
  ASSERT_GT(codes.size(), 500u);  // the scan found the sources
  std::string missing;
  for (int32_t code : codes)
    if (client::MessageTemplate(code).empty()) missing += " " + std::to_string(code);
  EXPECT_EQ(missing, "") << "codes without a text in platform/error_numbers.def";
}

// The codes of a failed escape clause translation reach the client as a
// prepare's status: each has its text ({fn CONVERT(1, SQL_BIT) without its
// "}" printed "Code -155").
TEST(MessageTextsTest, EveryEscapeTranslationCodeHasAText) {
  for (int32_t code :
       {ERR_ESCAPE_SYNTAX, ERR_ESCAPE_NO_ROOM, ERR_ESCAPE_UNKNOWN_FUNCTION,
        ERR_ESCAPE_ARGUMENT_COUNT, ERR_ESCAPE_UNTERMINATED_STRING, ERR_ESCAPE_UNTERMINATED_NAME,
        ERR_ESCAPE_PREMATURE_END, ERR_ESCAPE_CONVERT_TYPE, ERR_ESCAPE_BAD_START,
        ERR_ESCAPE_NOT_LITERAL, ERR_ESCAPE_OTHER_VENDOR, ERR_ESCAPE_NO_NAME, ERR_ESCAPE_TOO_DEEP})
    EXPECT_FALSE(client::MessageTemplate(code).empty()) << code;
}

// A named error number (platform/error_numbers.def) has its text too. The
// names are a table the test walks: a check written out for each of them
// made one function of thousands of checks, which took a compiler under
// the sanitizers a quarter of an hour.
TEST(MessageTextsTest, EveryNamedErrorNumberHasAText) {
  struct Named {
    int32_t code, constant;
    const char* name;
  };
  static constexpr Named kNamed[] = {
#define E(code, name, text) {code, ERR_##name, #name},
#include "platform/error_numbers.def"
#undef E
  };
  EXPECT_GT(std::size(kNamed), 0u);
  for (const Named& n : kNamed) {
    EXPECT_FALSE(client::MessageTemplate(n.code).empty()) << n.name;
    EXPECT_EQ(n.constant, n.code) << n.name;
  }
}

TEST(MessageTextsTest, TextsTakeTheConditionsValuesInTheirPlaces) {
  struct Case {
    const char* name;
    int32_t code;
    std::string parameters;  // as the server's message text carries them
    std::string text;
  };
  const Case cases[] = {
      {"a table's name", -12200, "A\tHB_NONE", "Table or view HB_NONE does not exist"},
      {"items separated by the byte 0xFF", -12103, "N\tFROMM\xFFN\tFROM ",
       "Syntax error: FROMM replaced by FROM"},
      {"items separated by a blank", -12103, "N\tFROMM N\tFROM",
       "Syntax error: FROMM replaced by FROM"},
      {"a value beyond the places follows the text", -10101, "A\tT",
       "Duplicate key: the table holds a row with this primary key already: T"},
      {"a place without a value goes", -12200, "", "Table or view does not exist"},
      // A DROP of any missing object (table, view, index, routine,
      // constraint) names the object, whatever kind it is.
      {"a missing object's name", -12517, "A\tSYSADM.NOSUCH",
       "Object SYSADM.NOSUCH does not exist"},
      // What went wrong, and with which object.
      {"a privilege not held", -12270,
       "I\tCLERK\xFFM\tSELECT\xFF"
       "A\tSYSADM.DEPT",
       "Ident CLERK does not hold the SELECT privilege on SYSADM.DEPT"},
      {"an unknown ident", -12564, "I\tNOSUCH", "No ident or schema named NOSUCH exists"},
      {"incompatible operands", -12216, "",
       "The operands' data types are incompatible with each other or with the operation"},
      {"the communication table's place", -21004, "N\t1360",
       "Error when binding socket address for service 1360"},
      // A routine's data change or SELECT INTO beyond its declared data
      // access says which clause it lacks.
      {"a change without MODIFIES SQL DATA", -12777, "N\tINSERT",
       "The routine changes data without declaring MODIFIES SQL DATA: INSERT"},
      {"a SELECT INTO without READS SQL DATA", -12776, "N\tA SELECT INTO",
       "The routine reads data without declaring READS SQL DATA: A SELECT INTO"},
      {"a code without a text", 7, "", "Code 7"},
      // A packed decimal's overflow (status -2 and -3 from -10300) is no
      // division by zero (-4).
      {"a positive decimal overflow", -10302, "", "Numeric value out of range"},
      {"a negative decimal overflow", -10303, "", "Numeric value out of range"},
      {"a decimal division by zero", -10304, "", "Division by zero"},
      // Codes raised at more than one place say what is true at each:
      // -12544 for a table's columns as for an index's, -12230 for a float
      // or decimal literal as for an integer, -12639 for a large object in
      // a key or in a table with a primary key, -12634 for a table of the
      // wrong length or one that moves the blank.
      {"too many columns of a table", -12544, "N\tCREATE TABLE",
       "Too many columns in CREATE TABLE"},
      {"a numeric literal out of range", -12230, "", "The numeric literal is out of range"},
      {"a large object beside a primary key", -12639, "E\tDOC",
       "A large object column cannot be a key column nor be in a table with a primary key: DOC"},
      {"a collation's table", -12634, "A\tSYSADM.C1",
       "The table of collation SYSADM.C1 is not 256 bytes mapping a blank to a blank"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(client::MessageText(c.code, client::ParameterValues(c.parameters)), c.text);
  }
}

TEST(MessageTextsTest, AMessageTheServerFilledIsShownAsItIs) {
  client::Condition filled;
  filled.native_error = -16001;
  filled.message = "Table locked by other user";
  EXPECT_EQ(client::ConditionText(filled), "Table locked by other user");
  client::Condition items;
  items.native_error = -12540;
  items.message = "E\tNME";
  EXPECT_EQ(client::ConditionText(items), "Column NME does not exist");
  client::Condition blanked;  // the values without their keys, as the server sends them
  blanked.native_error = -12202;
  blanked.message = "NME ";
  EXPECT_EQ(client::ConditionText(blanked), "Column NME does not exist");
  client::Condition bare;
  bare.native_error = -16229;
  EXPECT_EQ(client::ConditionText(bare), "The statement was cancelled");
}

// Every code's text, walked: a bare value (the server's message without
// its key letters) fills the text's first place, and a message the server
// filled from the text stays as it is. A text that begins with its place
// ("<%> is not a table name in scope") showed the bare value alone.
TEST(MessageTextsTest, EveryTextTakesABareValueAndKeepsAFilledMessage) {
  const std::string value = "HB_VALUE";
  size_t value_first = 0;
  for (int32_t code : client::MessageCodes()) {
    SCOPED_TRACE(code);
    const std::string filled = client::MessageText(code, {value});
    client::Condition c;
    c.native_error = code;
    c.message = value;
    EXPECT_EQ(client::ConditionText(c), filled);
    c.message = filled;
    EXPECT_EQ(client::ConditionText(c), filled);
    if (client::MessageTemplate(code).rfind("<%>", 0) == 0) {
      ++value_first;
      EXPECT_EQ(filled.rfind(value + " ", 0), 0u) << filled;
    }
  }
  EXPECT_GT(value_first, 0u);
  client::Condition scope;
  scope.native_error = -12203;
  scope.message = "Z";
  EXPECT_EQ(client::ConditionText(scope), "Z is not a table name in scope");
  // A place the server left empty took its blank with it.
  scope.native_error = -12200;
  scope.message = "Table or view does not exist";
  EXPECT_EQ(client::ConditionText(scope), "Table or view does not exist");
}

// A databank kernel status s reaches the client as -16140 + s; its last,
// -59 (a bitmap page's write failed), is a refusal like its neighbours,
// not a bound's placeholder ("Databank kernel last").
TEST(MessageTextsTest, TheKernelsLastStatusReadsAsARefusal) {
  EXPECT_EQ(client::MessageTemplate(-16199), "The databank kernel refused the request");
  EXPECT_EQ(client::MessageTemplate(-16199), client::MessageTemplate(-16194));
}

TEST(MessageTextsTest, TheTableHoldsEachCodeOnce) {
  const std::vector<int32_t> codes = client::MessageCodes();
  EXPECT_EQ(std::set<int32_t>(codes.begin(), codes.end()).size(), codes.size());
}

}  // namespace
