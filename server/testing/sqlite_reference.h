// SQLite as the outside reference of the tests that compare harbound's
// answers with another database's: an in-memory SQLite database, the
// outcome of a statement there, and the rules by which two outcomes are
// compared. The in-process comparison (sql_compare.h) and the comparison
// over a real TCP/IP session (tests/system) both compare through here.
//
// Rows compare as a multiset, in order when the statement ends with ORDER
// BY; values compare as text: numbers in their shortest exact form,
// rounded to nine fraction digits (half away from zero, on the digits);
// characters without trailing blanks;
// "NULL". A refusal compares by its SQLSTATE class alone.
#pragma once

#include <string>
#include <vector>

struct sqlite3;

struct SqlOutcome {
  // "" when the statement ran; else the first two characters of its
  // SQLSTATE.
  std::string state_class;
  std::string error;  // the refusal's code or message
  std::vector<std::vector<std::string>> rows;
};

class SqliteReference {
 public:
  // An empty database with a second one attached as SYSADM, so that the
  // harbound administrator's qualified names serve as they are; LIKE tells
  // cases apart as SQL's does.
  SqliteReference();
  ~SqliteReference();
  SqliteReference(const SqliteReference&) = delete;
  SqliteReference& operator=(const SqliteReference&) = delete;

  // Runs `sql` as it is (no ORDER BY rewritten); its rows written as
  // text. Kinds() then holds the kind (SQLITE_TEXT, ...) of each column's
  // first value that is not null, SQLITE_NULL for a column of nulls only.
  SqlOutcome Run(const std::string& sql);
  const std::vector<int>& Kinds() const { return kinds_; }
  // Runs `sql` whatever it is; "" or SQLite's message.
  std::string Exec(const std::string& sql);

  // Whether the rows must come in their order: `sql` ends with an ORDER BY
  // of its own (outside parentheses and quotes).
  static bool Ordered(const std::string& sql);
  // The text SQLite runs: an own ORDER BY's keys with NULLS LAST (NULLS
  // FIRST when descending), where harbound places its nulls.
  static std::string OrderedText(const std::string& sql);
  // The outcomes, side by side; "" when they agree. `reference` names the
  // other side in the text.
  static std::string Difference(const SqlOutcome& harbound, const SqlOutcome& sqlite, bool ordered,
                                const std::string& reference = "SQLite");
  // A number written by harbound (digits, a point, fraction digits) in the
  // form compared: no trailing fraction zeros, "0" for a negative zero, at
  // most nine fraction digits (rounded). "" stays "".
  static std::string ComparedNumber(std::string text);
  // A floating value in the form compared: the fewest digits that read
  // back as the same double, then as ComparedNumber.
  static std::string ComparedReal(double value);

 private:
  sqlite3* sqlite_ = nullptr;
  std::vector<int> kinds_;
};
