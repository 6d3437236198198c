// The script of a typical SQL test file: a table of 30 rows and a seeded
// list of different small queries over it (point and range conditions on
// the key and on other columns, ORDER BY, GROUP BY with set functions,
// DISTINCT, IN lists, expressions, joins of the table with itself). The
// texts are plain SQL that harbound, PostgreSQL 15 and SQLite read alike;
// no two are the same, so no server answers one from a cache of texts.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace bench {

inline constexpr int32_t kScriptTableRows = 30;

inline std::string ScriptTableDefinition() {
  return "CREATE TABLE TB_SCRIPT (K INTEGER NOT NULL, A INTEGER, B INTEGER, D DECIMAL(8,2), "
         "S VARCHAR(20), PRIMARY KEY (K))";
}

// One INSERT a row; A, D and S are NULL in some rows.
inline std::vector<std::string> ScriptTableRows() {
  std::vector<std::string> rows;
  for (int32_t k = 1; k <= kScriptTableRows; ++k) {
    const std::string a = k % 5 == 0 ? "NULL" : std::to_string(k % 7);
    const std::string b = std::to_string((k * 13) % 11);
    const std::string d = k % 6 == 0 ? "NULL"
                                     : std::to_string(k * 125 / 100) + "." +
                                           std::to_string(k * 125 % 100 / 10) +
                                           std::to_string(k * 125 % 10);
    const std::string s = k % 8 == 0 ? "NULL" : "'n" + std::to_string(k % 9) + "'";
    rows.push_back("INSERT INTO TB_SCRIPT VALUES (" + std::to_string(k) + ", " + a + ", " + b +
                   ", " + d + ", " + s + ")");
  }
  return rows;
}

// `count` different queries, the same list for a seed on every run.
inline std::vector<std::string> ScriptQueries(int32_t count, uint32_t seed = 2463534242u) {
  uint32_t x = seed;
  auto next = [&x](uint32_t below) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return static_cast<int32_t>(x % below);
  };
  static const char* const kColumns[] = {"K", "A", "B", "D", "S"};
  // 1 to 4 columns of the five, in the table's order, K always first.
  // The last list's columns: ORDER BY names only select items.
  std::vector<std::string> chosen;
  auto columns = [&](const char* alias) {
    std::string list = std::string(alias) + "K";
    chosen.assign(1, "K");
    const int32_t mask = next(16);
    for (int32_t c = 1; c < 5; ++c)
      if (mask & (1 << (c - 1))) {
        list += std::string(", ") + alias + kColumns[c];
        chosen.push_back(kColumns[c]);
      }
    return list;
  };
  static const char* const kCompare[] = {"=", "<", "<=", ">", ">=", "<>"};
  static const char* const kSets[] = {"COUNT(*)", "SUM(B)", "MIN(D)", "MAX(D)",
                                      "MIN(S)",   "MAX(K)", "SUM(D)", "COUNT(A)"};
  std::set<std::string> seen;
  std::vector<std::string> out;
  while (static_cast<int32_t>(out.size()) < count) {
    const int32_t k1 = next(34) - 1, k2 = k1 + next(12);
    const char* cmp = kCompare[next(6)];
    std::string q;
    switch (next(12)) {
      case 0:
        q = "SELECT " + columns("") + " FROM TB_SCRIPT WHERE K = " + std::to_string(k1);
        break;
      case 1:
        q = "SELECT " + columns("") + " FROM TB_SCRIPT WHERE K BETWEEN " + std::to_string(k1) +
            " AND " + std::to_string(k2) + " ORDER BY K" + (next(2) ? " DESC" : "");
        break;
      case 2: {
        q = "SELECT " + columns("") + " FROM TB_SCRIPT WHERE A " + cmp + " " +
            std::to_string(next(8)) + " ORDER BY ";
        const std::string& first = chosen[static_cast<size_t>(next(static_cast<uint32_t>(chosen.size())))];
        q += first == "K" ? "K DESC" : first + ", K";
        break;
      }
      case 3:
        q = "SELECT " + columns("") + " FROM TB_SCRIPT WHERE B " + cmp + " " +
            std::to_string(next(11)) + " AND K " + (next(2) ? ">" : "<") + " " +
            std::to_string(k1);
        break;
      case 4:
        q = std::string("SELECT A, ") + kSets[next(8)] + ", " + kSets[next(8)] +
            " FROM TB_SCRIPT WHERE K <= " + std::to_string(k2) + " GROUP BY A ORDER BY A";
        break;
      case 5:
        q = std::string("SELECT B, ") + kSets[next(8)] + " FROM TB_SCRIPT WHERE D " + cmp + " " +
            std::to_string(next(40)) + "." + std::to_string(next(4) * 25) + " GROUP BY B";
        break;
      case 6:
        q = std::string("SELECT DISTINCT ") + kColumns[1 + next(4)] + " FROM TB_SCRIPT WHERE K " +
            cmp + " " + std::to_string(k1);
        break;
      case 7: {
        std::string in;
        for (int32_t n = 1 + next(6); n > 0; --n) in += (in.empty() ? "" : ", ") +
                                                        std::to_string(next(34) - 1);
        q = "SELECT " + columns("") + " FROM TB_SCRIPT WHERE " + (next(2) ? "K" : "B") +
            (next(3) == 0 ? " NOT IN (" : " IN (") + in + ")";
        break;
      }
      case 8:
        q = "SELECT K, A + B * " + std::to_string(next(9) + 1) + ", D * " +
            std::to_string(next(5) + 2) + " - B FROM TB_SCRIPT WHERE A + B " + cmp + " " +
            std::to_string(next(16));
        break;
      case 9:
        q = "SELECT " + columns("X.") + ", Y.K FROM TB_SCRIPT X, TB_SCRIPT Y WHERE X.A = Y.B AND X.K " +
            cmp + " " + std::to_string(k1) + " ORDER BY X.K, Y.K";
        break;
      case 10:
        q = "SELECT K, S FROM TB_SCRIPT WHERE " + std::string(kColumns[1 + next(4)]) +
            (next(2) ? " IS NULL" : " IS NOT NULL") + " AND K " + cmp + " " + std::to_string(k1);
        break;
      default:
        q = "SELECT COUNT(*), " + std::string(kSets[next(8)]) + " FROM TB_SCRIPT WHERE S " + cmp +
            " 'n" + std::to_string(next(10)) + "' OR K = " + std::to_string(k1);
        break;
    }
    if (seen.insert(q).second) out.push_back(q);
  }
  return out;
}

}  // namespace bench
