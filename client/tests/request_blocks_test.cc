// The request blocks the client builds, as the server's dispatcher reads
// them: DSCommEvent gives each one's length as its word 1, and each one,
// its lengths and words mutated at random, goes through DSPMD4 in a block
// of exactly the bytes received without a crash or a reply past them (run
// under the address sanitizer as well).
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "client/codec.h"
#include "kernel/control_blocks.h"
#include "kernel/system_block.h"
#include "request/request_dispatcher.h"
#include "server/testing/client_fixture.h"

namespace {

using client::Message;
using client::Value;

// Every request the client builds, for session `usr`.
std::vector<Message> ClientRequests(int32_t usr) {
  std::vector<Message> r;
  for (int32_t code : {95, 86, 40}) {
    r.push_back(client::ConnectRequest(code, kStartedUser, kStartedUserPassword, 1));
    r.push_back(client::ConnectRequest(code, "", "", 3));
    r.push_back(client::ConnectRequest(code, std::string(40, 'I'), std::string(30, 'p'), 2));
  }
  for (int32_t code : {39, 47, 48, 64, 65, 88}) r.push_back(client::SessionRequest(code, usr, 0));
  r.push_back(client::SettingsRequest(usr, {}));
  r.push_back(client::SettingsRequest(usr, {{6, 2}}));
  r.push_back(client::SettingsRequest(usr, {{6, 2}, {10, 89}, {14, 5}}));
  r.push_back(client::CloseRequest(usr, 77));
  client::PrepareOptions small;
  small.description_words = 40;
  for (const char* text : {"", "SELECT 1 FROM SYSTEM.TABLES", "COMMIT ;  ",
                           "SELECT TABLE_ID FROM SYSTEM.TABLES WHERE TABLE_ID = ?"}) {
    r.push_back(client::PrepareRequest(usr, 0, text, {}));
    r.push_back(client::PrepareRequest(usr, 0, text, small));
  }
  const std::vector<uint8_t> set(8, 0x11);
  r.push_back(client::ExecuteRequest(usr, 5, 1, {{}}, 0, 1));
  r.push_back(client::ExecuteRequest(usr, 5, 1, {set, set, set}, 2, 2));
  r.push_back(client::FetchRequest(usr, 5, 0, 3));
  r.push_back(client::FetchRequest(usr, 5, 0, 100));
  r.push_back(client::FetchRequest(usr, 5, 1, 40, set));
  r.push_back(client::BatchRequest(usr, 5, 1, {set, set}, 2));
  r.push_back(client::BatchRequest(usr, 5, 0, {}, 0));
  r.push_back(client::HandOverRequest(usr, 5, set));
  r.push_back(client::HandOverRequest(usr, 5, {}));
  r.push_back(client::ArrayRequest(usr, 5, 1, {set, set, set}, 2, 5));
  r.push_back(client::ArrayRequest(usr, 5, 1, {set}, 2, 1));
  r.push_back(client::FetchModeRequest(usr, 5, 0, 32, 40));
  r.push_back(client::FetchModeRequest(usr, 5, 1, 30, 40, set));
  r.push_back(client::DiagnosticsRequest(usr, 512));
  r.push_back(client::DiagnosticsRequest(usr, 3));
  return r;
}

// Words of the message in host order.
std::vector<int32_t> Words(const Message& m) {
  std::vector<int32_t> w(static_cast<size_t>(m.words()));
  for (int32_t k = 1; k <= m.words(); ++k) w[k - 1] = m.Word(k);
  return w;
}

class ClientRequestBlocksTest : public StartedDatabaseTest {};

TEST_F(ClientRequestBlocksTest, TheCommunicationLayerReadsEachRequestsLengthAsItsWordOne) {
  // Codes 37 and 55 carry their data area too, but the communication layer
  // has no length for them (it reads their word 1).
  const std::set<int32_t> variable = {95, 86, 85, 73, 38, 72, 93, 96, 100};
  for (const Message& m : ClientRequests(user_)) {
    const int32_t code = m.Word(2);
    SCOPED_TRACE(testing::Message() << "code " << code << ", " << m.size() << " bytes");
    EXPECT_EQ(m.Word(1), m.size());
    const std::vector<int32_t> w = Words(m);
    int32_t length = -7, kind = 0;
    DSCommEvent(1, w.data(), m.size(), &length, &kind);
    EXPECT_EQ(kind, COMM_REQUEST);
    // A code without a variable part has no length of its own there.
    EXPECT_EQ(length, variable.count(code) != 0 ? m.size() : 0);
    // Each holds its reply's fixed words and the session's word.
    EXPECT_GE(m.words(), RequestSessionWord(code));
  }
}

TEST_F(ClientRequestBlocksTest, MutatedClientRequestsNeverCrashOrAnswerPastTheBytes) {
  ClientConnection conn = LoggedIn();
  const int32_t cha = conn.transport->cha(), usr = conn.session->usr();
  const std::vector<Message> requests = ClientRequests(usr);
  std::mt19937 random(4747);
  int served = 0;
  for (int i = 0; i < 3000; ++i) {
    std::vector<int32_t> words = Words(requests[random() % requests.size()]);
    // A random length: cut short, as built, or grown with random words.
    switch (random() % 3) {
      case 0:
        words.resize(1 + random() % words.size());
        break;
      case 1:
        for (int n = static_cast<int>(random() % 20); n > 0; --n)
          words.push_back(static_cast<int32_t>(random()));
        break;
    }
    for (int m = static_cast<int>(random() % 4); m > 0; --m) {
      int32_t& w = words[random() % words.size()];
      switch (random() % 4) {
        case 0:
          w = static_cast<int32_t>(random());
          break;
        case 1:
          w = static_cast<int32_t>(random() % 400) - 100;
          break;
        case 2:
          w ^= 1 << (random() % 32);
          break;
        default:
          w = static_cast<int32_t>(words.size() * 4);
      }
    }
    const int32_t code = words.size() > 1 ? words[1] : 0;
    if (code == 48 || code == 88 || code == 89 || code == 90) continue;  // keep the session
    // The bytes received: the words, less up to three bytes of the last.
    const int32_t received = static_cast<int32_t>(words.size() * 4 - random() % 4);
    // A block of exactly those words, so that a write past it is the sanitizer's.
    std::unique_ptr<int32_t[]> block(new int32_t[words.size()]);
    std::copy(words.begin(), words.end(), block.get());
    SCOPED_TRACE(testing::Message() << "code " << code << ", " << received << " bytes");
    int32_t result = -1, reply_length = -1;
    DSPMD4(base_, &result, cha, 9, block.get(), received, &reply_length);
    if (received < 12) {
      EXPECT_EQ(result, ERR_ITEM_CODE_OUT_OF_RANGE);
      EXPECT_EQ(reply_length, 0);
      continue;
    }
    ASSERT_EQ(result, DISPATCH_REPLY);
    EXPECT_GE(reply_length, 12);
    EXPECT_LE(reply_length, received);
    EXPECT_EQ(block[0], reply_length);
    EXPECT_EQ(Wd(base_, cha, CHA_REQNO), 0);
    served += block[2] != ERR_ITEM_CODE_OUT_OF_RANGE && block[2] != ERR_NO_SESSION &&
              block[2] != ERR_UNKNOWN_CODE;
  }
  EXPECT_GT(served, 300);
  // The session is still there and answers.
  EXPECT_EQ(conn.session->SetAttributes({}), 0);
}

}  // namespace
