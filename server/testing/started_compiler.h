// Statements compiled by the compiler the server's start installed, over the
// program's started database (started_database.h), stopped after analysis
// (compile mode 5). The diagnostics area and the kernel's word blocks of a
// session are the request layer's, so while a StartedCompiler lives the
// conditions are recorded by it and the blocks come from the word storage;
// the statement is printed as analysed. The destructor puts back what the
// start installed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sql/front/compile_services.h"

struct StartedCompilation {
  int32_t status = 0;
  int32_t kind = 0;
  std::vector<int32_t> codes;  // the conditions' codes, in order
  std::string printed;         // the statement after analysis
};

class StartedCompiler {
 public:
  explicit StartedCompiler(int32_t* base);
  ~StartedCompiler();
  StartedCompiler(const StartedCompiler&) = delete;
  StartedCompiler& operator=(const StartedCompiler&) = delete;

  // `sql` compiled for `session`, in whatever transaction the session has.
  StartedCompilation Compile(int32_t session, const std::string& sql);

 private:
  SqlKernelServices kernel_;
  SqlPhaseServices phases_;
};
