// The check pass over CALL: the called routine, its arguments against its
// parameters, and the markers of a client's block.
#include "platform/error_numbers.h"
#include "routines/check/check_pass_internal.h"

namespace check_pass {

// The CALL rules, with the called procedure's description.
void Checker::Call(int32_t e, int32_t owner) {
  const int32_t ads = FindEntryAttribute(rc_, e, kAttrAds);
  if (ads == 0) return;
  const int32_t ref = FindReferenceToKind(rc_, W(ads, attr::NEXT), kSymProcedure);
  const int32_t called = ref == 0 ? 0 : W(ref, attr::ASY_SYMBOL);
  // A client's block's markers too: one given alone is its parameter's.
  const std::vector<int32_t> refs = SPCallReferences(rc_, ads);
  if (called == 0) return;
  CalledRoutine d;
  std::vector<int32_t> own_parameters;
  if (DeclaredInText(rc_, called)) {
    // A routine calling itself or another routine of its module: the
    // called one's own attribute and parameters.
    const int32_t a = FindSymbolAttribute(rc_, called, kAttrAro);
    if (a == 0) return;
    d.access = W(a, aro::ACCESS) == 0 ? 2 : W(a, aro::ACCESS);
    d.deterministic = W(a, aro::DETERMINISTIC) == 1;
    d.results = W(a, aro::RESULTS);
    own_parameters = References(W(called, sym::ATTRIBUTES), kSymParameter);
    for (int32_t p : own_parameters) {
      const int32_t apt = FindSymbolAttribute(rc_, p, kAttrApt);
      CalledParameter cp;
      cp.mode = apt == 0 ? 1 : W(apt, attr::VALUE);
      d.parameters.push_back(cp);
    }
  } else {
    if (W(called, sym::Q1) <= 0) return;  // not found: reported when read
    const int32_t found = SPDescribeRoutine(rc_, W(called, sym::Q1), false, &d);
    if (found < 0) {
      status_ = found;
      return;
    }
    if (found != 0) return;
    // A block a client runs is stored nowhere, so no registration of its
    // use tests the privilege, as a stored routine's does: the call may
    // not run a procedure its caller holds no EXECUTE on, which is
    // refused as an unknown one is.
    if (!d.executable && Desc(rc_, rcd::ANONYMOUS) != 0) {
      At(W(ads, attr::ADS_START));
      Diag(ERR_CALLED_ROUTINE_NOT_EXIST, SymbolName(rc_, called));
      return;
    }
  }
  const std::string name = SymbolName(rc_, called);
  const int32_t owner_kind = Kind(owner);
  // A result procedure's rows go to a cursor: a routine compiled for one
  // (the pass flag: a client's block read by row numbers) may call it.
  if (d.results > 0 && Desc(rc_, rcd::PASS_FLAGS) == 0 &&
      (owner_kind == kSymProcedure || owner_kind == kSymFunction || owner_kind == kSymHandler)) {
    Diag(ERR_RESULT_PROCEDURE_CALLED_ROUTINE, name);
  } else if (d.results == 0 && owner_kind == kSymCursor) {
    Diag(ERR_CURSOR_DECLARED_CALL_ROUTINE, name);
  }
  // A cursor's call gives its rows to the cursor, not to the block's result.
  if (d.results > 0 && owner_kind != kSymCursor && !BlockColumnsAgree(d))
    Diag(ERR_TWO_RESULT_COUNTS_ROUTINE, name);
  if (BeforeTrigger() && d.access == kModifiesSqlData) {
    Diag(ERR_STATEMENT_NOT_ALLOWED_BEFORE, "Call to a procedure that modifies SQL data");
  }
  const int32_t parameters = static_cast<int32_t>(d.parameters.size());
  const std::vector<CallArgument> arguments = SPCallArguments(rc_, ads, refs);
  if (static_cast<int32_t>(arguments.size()) != parameters)
    Diag(ERR_CALL_NUMBER_ARGUMENTS_OTHER, ThreeDigits(parameters));
  // A routine without a declared access may contain SQL, no more.
  const int32_t mine = Access() == 0 ? 2 : Access();
  if (d.access >= kReadsSqlData && d.access > mine) {
    Diag(ERR_STATEMENT_CALL_NEEDS_MORE,
         d.access == kModifiesSqlData ? "modifies SQL data" : "reads SQL data");
  }
  const int32_t call_at = Desc(rc_, rcd::OFFSET);
  for (int32_t i = 0; i < parameters && status_ >= 0; ++i) {
    const CalledParameter& p = d.parameters[static_cast<size_t>(i)];
    if (static_cast<size_t>(i) >= arguments.size()) {
      Diag(ERR_MISSING_OPERAND_ARGUMENT, "as a parameter");
      continue;
    }
    const CallArgument& a = arguments[static_cast<size_t>(i)];
    At(a.at);
    const int32_t parameter_adt = own_parameters.empty()
                                      ? ParameterType(p)
                                      : FindSymbolAttribute(rc_, own_parameters[i], kAttrAdt);
    const bool marker = Kind(a.variable) == kSymAnonymousIn && Desc(rc_, rcd::ANONYMOUS) != 0;
    if (marker) BlockMarker(a.variable, parameter_adt, p.mode);
    if (a.variable != 0) {
      ArgumentType(parameter_adt, p.mode, a.variable);
    } else if (Checkable(parameter_adt) && !SPArgumentNull(rc_, a)) {
      // A value (a literal, an expression): typed as the SQL compiler
      // types it, then given to the parameter.
      const int32_t value = ValueType(a.at, a.end, refs);
      int32_t refused = 0;
      if (Checkable(value)) SPOperatorResult(rc_, refused, 0, parameter_adt, kPtePair, value);
      if (refused < 0) Diag(refused);
    }
    // What the argument can take: nothing (a value, or a parameter of
    // this routine passed IN), or its own mode.
    int32_t given = 0;  // 0 a value, else 1 IN, 2 INOUT, 3 OUT
    if (marker) {
      given = p.mode;
    } else if (Kind(a.variable) == kSymParameter) {
      const int32_t apt = FindSymbolAttribute(rc_, a.variable, kAttrApt);
      given = apt == 0 ? 1 : W(apt, attr::VALUE);
    } else if (Kind(a.variable) == kSymVariable) {
      given = 2;
    } else if (Kind(a.variable) == kSymVariable20) {
      given = 3;
    }
    const std::string argument = a.variable == 0 ? "" : SymbolName(rc_, a.variable);
    if (p.mode == 3 && (given == 0 || given == 1)) {
      if (given == 1) {
        Diag(ERR_EXPRESSION_PASSED_OUT_PARAMETER, argument);
      } else {
        Diag(ERR_EXPRESSION_PASSED_OUT_INOUT, "OUT");
      }
    } else if (p.mode == 2) {
      if (given == 3) {
        Diag(ERR_OUT_PARAMETER_CALLER_EXPRESSION, "OUT");
      } else if (given == 1) {
        Diag(ERR_OUT_PARAMETER_CALLER_EXPRESSION, argument);
      } else if (given == 0) {
        Diag(ERR_EXPRESSION_PASSED_OUT_INOUT, "INOUT");
      }
    } else if (p.mode == 1 && given == 3) {
      Diag(ERR_OUT_PARAMETER_CALLER_PASSED, argument);
    }
  }
  At(call_at);
  if (Deterministic() && !d.deterministic) Diag(ERR_DETERMINISTIC_ROUTINE_READS_DATA);
}

// CALL; false for another family's entry.
bool Checker::CallEntry(int32_t e, int32_t type, int32_t owner) {
  switch (type) {
    case kPteCall:
    case kPteResultProcedure:
      Call(e, owner);
      break;
    default:
      return false;
  }
  return true;
}

}  // namespace check_pass
