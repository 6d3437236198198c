// The EXAMPLES of PostgreSQL's CREATE PROCEDURE, CREATE FUNCTION, CREATE
// TRIGGER and CALL manual pages (postgresql-client-15, read from the
// installed pages at test time by sql/front's pg_examples.py) against a
// committed table of reviewed outcomes: accepted, accepted with text after
// the routine, or rejected at the first construct outside the dialect.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>

#include "routines/tests/parse_support.h"
#include "sql/front/tests/pg_examples.h"
#include "test_paths.h"

namespace {

using pgtest::kManDir;
using pgtest::RunCommand;
using pgtest::WordAt;

// Outcome reduces one parse to the string the reviewed table holds. A diagnostic with code -12740
// wins first, as "rejects " and the word it points at, even when the status is also nonzero.
// Otherwise a nonzero status gives "error N". A positive routine_end gives "ok before " and the
// next word after any spaces. Anything else gives "ok".
std::string Outcome(const std::string& text) {
  ParseOutcome p = ParseRoutine(text);
  // Every parse, whatever its outcome, must leave arena_blocks_left at zero.
  EXPECT_EQ(p.arena_blocks_left, 0) << text;
  for (const RoutineDiagnostic& d : p.diagnostics) {
    if (d.error == -12740) return "rejects " + WordAt(text, d.position - 1);
  }
  if (p.status != 0) return "error " + std::to_string(p.status);
  if (p.routine_end > 0) {
    size_t next = static_cast<size_t>(p.routine_end);
    while (next < text.size() && text[next] == ' ') ++next;
    return "ok before " + WordAt(text, static_cast<int32_t>(next));
  }
  return "ok";
}

TEST(RoutinePgExamples, OutcomesMatchTheReviewedTable) {
  std::ifstream probe(std::string(kManDir) + "/CREATE_FUNCTION.7.gz");
  // The test skips rather than fails when the manual pages are missing, since the examples are
  // read from them.
  if (!probe) GTEST_SKIP() << "postgresql-client-15's manual pages are not installed";
  std::string listing = RunCommand("python3 " HB_PG_EXAMPLES_SCRIPT " " + std::string(kManDir));
  ASSERT_FALSE(listing.empty());
  std::map<std::string, std::string> reviewed;
  std::ifstream table(HARBOUND_TEST_DATA "/pg_routine_outcomes.txt");
  std::string line;
  while (std::getline(table, line)) {
    if (line.empty() || line[0] == '#') continue;
    // The key is the first two tab-separated fields and the outcome is the third, cut at an
    // optional fourth note field. For example, "A\tB\tok\tsee" maps "A\tB" to "ok". With no note,
    // npos as the length takes the rest of the line.
    size_t tab2 = line.find('\t', line.find('\t') + 1);
    size_t note = line.find('\t', tab2 + 1);
    reviewed[line.substr(0, tab2)] =
        line.substr(tab2 + 1, note == std::string::npos ? note : note - tab2 - 1);
  }
  int32_t checked = 0;
  size_t pos = 0;
  while (pos < listing.size()) {
    size_t end = listing.find('\n', pos);
    if (end == std::string::npos) end = listing.size();
    std::string entry = listing.substr(pos, end - pos);
    pos = end + 1;
    size_t tab1 = entry.find('\t');
    size_t tab2 = entry.find('\t', tab1 + 1);
    // A listing line with fewer than two tabs, such as an empty last line, is skipped.
    if (tab2 == std::string::npos) continue;
    std::string page = entry.substr(0, tab1);
    if (page != "CREATE_PROCEDURE" && page != "CREATE_FUNCTION" && page != "CREATE_TRIGGER" &&
        page != "CALL") {
      continue;
    }
    std::string key = entry.substr(0, tab2);
    std::string text = entry.substr(tab2 + 1);
    std::string got = Outcome(text);
    auto it = reviewed.find(key);
    // An example missing from the table fails and prints its computed outcome, and the loop goes
    // on.
    if (it == reviewed.end()) {
      ADD_FAILURE() << "no reviewed outcome for " << key << ": " << got << "\n  " << text;
      continue;
    }
    EXPECT_EQ(got, it->second) << key << ": " << text;
    ++checked;
  }
  // Counting matches against the table's size makes a reviewed row that no listed example reached
  // show up as a shortfall.
  EXPECT_EQ(checked, static_cast<int32_t>(reviewed.size()));
}

}  // namespace
