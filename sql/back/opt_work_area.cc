// Frame word helpers and the work area of the running optimisation.
#include "sql/back/opt_work_area.h"

#include <cstring>

#include "sql/front/compile_context.h"

float FrameCost(const OptFrame& f) {
  return FrameFloat(f, FRM_COST);
}

void SetFrameCost(OptFrame* f, float cost) {
  SetFrameFloat(f, FRM_COST, cost);
}

// The memcpy reads the word's 32 bits as a float without a pointer cast; the cost in word 1 is
// read this way.
float FrameFloat(const OptFrame& f, int32_t word) {
  float v;
  std::memcpy(&v, &f.w[word], sizeof v);
  return v;
}

void SetFrameFloat(OptFrame* f, int32_t word, float v) {
  std::memcpy(&f->w[word], &v, sizeof v);
}

// The copy takes 8 bytes, so the double spans word FRM_LIT_VALUE and the word after it.
double FrameLiteral(const OptFrame& f) {
  double v;
  std::memcpy(&v, &f.w[FRM_LIT_VALUE], sizeof v);
  return v;
}

void SetFrameLiteral(OptFrame* f, double v) {
  std::memcpy(&f->w[FRM_LIT_VALUE], &v, sizeof v);
}

// Every word starts at zero, and the cost starts at kOptFrameUnset rather than 0.
OptFrame NewFrame(int32_t cls) {
  OptFrame f{};
  f.w[FRM_CLASS] = cls;
  SetFrameCost(&f, kOptFrameUnset);
  return f;
}

// ctx->work_area is the same pointer QbeEnsureWorkArea may replace, so the cast holds only while
// an OptWorkArea is stored there.
OptWorkArea& Opt(SqlCompileCtx* ctx) {
  return *static_cast<OptWorkArea*>(ctx->work_area);
}
