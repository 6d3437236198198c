// The server's host services: output by mode over the default headless
// output (standard output and the log file).
#include "server/server_output.h"

#include <atomic>
#include <cstring>

#include "platform/host_services.h"
#include "server/control_area.h"
#include "server/server_context.h"

namespace {

// Read on every write, so a mode change takes effect at the next output entry.
std::atomic<int32_t> g_mode{OUTPUT_DIRECT};

class ServerOutput : public HostServices {
 public:
  void write_output(StatusPair* status, int severity, const char* area, int count) override {
    const int32_t mode = g_mode.load();
    // In mode 0, or with no text, output goes straight to the default services, neither collected
    // nor capped.
    if (mode == OUTPUT_DIRECT || area == nullptr) {
      HostServices::write_output(status, severity, area, count);
      return;
    }
    // `area` holds |count| NUL-ended texts back to back; the loop walks them by strlen + 1 to copy
    // each one into the control area's message buffer.
    const int64_t texts = count < 0 ? -int64_t{count} : count;
    if (mode == OUTPUT_COLLECTING) {
      const char* p = area;
      for (int64_t i = 0; i < texts; ++i) {
        const size_t n = std::strlen(p);
        ZcsAppendMessage(p, static_cast<int32_t>(n));
        p += n + 1;
      }
      // Only a positive count appends an empty message after the texts; a negative count appends
      // none.
      if (count > 0) ZcsAppendMessage("", 0);
    }
    // The cap works in modes 1 and 2: 12 texts write only the first 10 and set rc to -2, while in
    // mode 1 the message buffer has already received all 12.
    if (texts <= OUTPUT_MAX_LINES) {
      HostServices::write_output(status, severity, area, count);
      return;
    }
    HostServices::write_output(status, severity, area, OUTPUT_MAX_LINES);
    if (status) status->rc = -2;
  }
  // A login asks what its connection is: the channel layer knows.
  CommChannelInfo comm_channel_info(int32_t channel) override {
    ServerContext* ctx = ServerCtx();
    // Before the context or its channel layer exists, the default services answer.
    if (ctx == nullptr || ctx->comm == nullptr) return HostServices::comm_channel_info(channel);
    return ctx->comm->ChannelInfo(channel);
  }
};

// A static instance, so the pointer handed to InstallHostServices stays valid for the whole
// process.
ServerOutput g_output;

}  // namespace

void SetServerOutputMode(int32_t mode) {
  g_mode.store(mode);
}

int32_t ServerOutputMode() {
  return g_mode.load();
}

void InstallServerOutput() {
  InstallHostServices(&g_output);
}
