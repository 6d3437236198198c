// Test support of the SQL text printer: a table CHECK analysed and printed
// in the expression form, a query's WHERE condition printed as it is held,
// a view's analysed query printed in the query form.
#pragma once

#include <cstdint>
#include <string>

#include "ddl/tests/ddl_fixture.h"

namespace ddl_test {

// The columns of the table the printer tests' checks are written on.
extern const char* const kPrinterColumns;

struct Printed {
  Outcome run;
  std::string text;
  int32_t lost = 0;
  std::string dump;  // the analysed tree (TreeDump)
  int32_t bytes = 0;
};

// CREATE TABLE T (columns, CHECK (check)): the check analysed (mode 1) and
// printed in the expression form into `limit` bytes.
Printed PrintCheck(const std::string& check, int32_t limit = 90009,
                   const char* columns = kPrinterColumns);
// The WHERE condition of SELECT * FROM T WHERE condition, not analysed,
// printed in the expression form (the condition is held as written, so it
// prints complemented) or, with `query_form`, the whole query in the query
// form.
Printed PrintWhere(const std::string& condition, bool query_form = false);

// A query statement as parsed (not analysed) printed in the query form.
Printed PrintQueryAsParsed(const std::string& sql, int32_t limit = 90009);

}  // namespace ddl_test
