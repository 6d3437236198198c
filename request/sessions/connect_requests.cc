// Connect requests: the kernel's connect run on the block as it arrived. The
// connect block's own size is checked by the connect against the words
// received; the echo of a block that fails it is empty.
#include "request/sessions/connect_requests.h"

#include <algorithm>
#include <cstring>

#include "kernel/sessions.h"
#include "kernel/system_block.h"
#include "platform/error_numbers.h"

namespace {

// Clears the password bytes of the connect block at `area` (`area_words`
// words received), as far as they lie inside it.
void ClearPassword(int32_t* area, int32_t area_words) {
  if (area_words <= CNB_TEXT) return;
  const int64_t l1 = area[CNB_IDENT_LENGTH], l2 = area[CNB_PASSWORD_LENGTH];
  const int64_t room = static_cast<int64_t>(area_words - CNB_TEXT) * 4;
  if (l1 < 0 || l2 <= 0 || l1 >= room) return;
  std::memset(reinterpret_cast<uint8_t*>(area + CNB_TEXT) + l1, 0,
              static_cast<size_t>(std::min(l2, room - l1)));
}

}  // namespace

void ConnectRequest(int32_t* base, int32_t code, int32_t* block, int32_t words) {
  int32_t params[SES_PRM_WORDS] = {0, block[2], 0, 0};
  if (code == 40) {
    if (words < CONNECT_WORDS_40) {
      params[SES_PRM_STATUS] = ERR_INVALID_MOS_PARAMETER;
    } else {
      DSConnectReq2(base, params, reinterpret_cast<const char*>(&block[CONNECT_IDENT_40 - 1]),
                    reinterpret_cast<const char*>(&block[CONNECT_PASSWORD_40 - 1]));
      std::memset(&block[CONNECT_PASSWORD_40 - 1], 0, 20);
    }
  } else {
    const int32_t at = code == 95 ? CONNECT_AREA_95 : CONNECT_AREA_86;
    int32_t* area = &block[at - 1];
    const int32_t area_words = words - (at - 1);
    if (code == 95) {
      DSConnect(base, params, area, area_words);
    } else {
      DSConnectReq(base, params, area, area_words);
    }
    ClearPassword(area, area_words);
    // The echo is the connect block, and only one that lies inside the request.
    if (area[CNB_SIZE] < 0 || area[CNB_SIZE] > area_words) area[CNB_SIZE] = 0;
  }
  const int32_t status = params[SES_PRM_STATUS];
  if (status != 0 && params[SES_PRM_USR] != 0) {
    int32_t logout[SES_PRM_WORDS] = {0, 0, params[SES_PRM_USR], 0};
    DSLogout(base, logout);
    params[SES_PRM_USR] = params[SES_PRM_LVL] = 0;
  }
  block[2] = status;
  block[CONNECT_REQ_USR - 1] = params[SES_PRM_USR];
  block[CONNECT_REQ_LVL - 1] = params[SES_PRM_LVL];
}
