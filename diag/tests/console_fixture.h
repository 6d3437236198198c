// A console client over a real loopback socket: the program's started
// database served by the loopback server, an administrator's connection,
// and the console requests (code 91) as a console program sends them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/message.h"
#include "client/tests/loopback_server.h"
#include "client/tests/tcp_fixture.h"
#include "diag/console.h"

struct ConsoleReply {
  int32_t exchange = 0;       // the client's status of the exchange
  int32_t status = 0;         // word 3
  int32_t words = 0;          // word 5
  int32_t bytes = 0;          // the reply's length
  std::vector<int32_t> head;  // words 8 to 12
  std::string text;
};

// Sends one console request: the command `text` at word 5 + `offset`, its
// `length` in word 8 (the text's length when absent), `room` words from
// word 5.
inline ConsoleReply ConsoleRequest(client::Session& s, const std::string& text, int32_t length,
                                   int32_t offset = 4, int32_t room = CON_REPLY_ROOM) {
  const int32_t text_words = static_cast<int32_t>(text.size() + 3) / 4;
  client::Message m(91, 4 + std::max(room, offset + text_words));
  m.SetWord(CON_OFFSET, offset);
  m.SetWord(CON_ROOM, room);
  m.SetWord(CON_LENGTH, length);
  m.SetText(CON_WORDS + offset, text);
  ConsoleReply r;
  r.exchange = s.Exchange(&m);
  r.status = m.Word(3);
  r.words = m.Word(CON_WORDS);
  r.bytes = m.size();
  for (int32_t k = CON_CHUNK; k < CON_TEXT; ++k) r.head.push_back(m.Word(k));
  if (r.words > 8 && r.head[CHUNK_USED] >= 0 && r.head[CHUNK_USED] <= 4 * (r.words - 8))
    r.text = m.Text(CON_TEXT, r.head[CHUNK_USED]);
  return r;
}

class ConsoleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { DiagInstall(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    const StartedDatabase& db = TheStartedDatabase();
    ASSERT_TRUE(db.failure.empty()) << db.failure;
    // The server's request threads attach to the started database.
    if (server_ == nullptr) server_ = new LoopbackServer(3);
    ASSERT_NE(server_->port(), 0);
    base_ = db.base;
    admin_ = ConnectTcp(server_->port());
    ASSERT_EQ(admin_.status, 0);
  }

  client::Session& admin() { return *admin_.session; }

  // The whole output of one command line: its first chunk, then every
  // further one fetched with length -2, checking the chain's words.
  std::string Run(const std::string& line, client::Session* s = nullptr) {
    client::Session& session = s != nullptr ? *s : admin();
    ConsoleReply r = ConsoleRequest(session, line, static_cast<int32_t>(line.size()));
    std::string text;
    for (int32_t n = 0; n < 100000; ++n) {
      EXPECT_EQ(r.exchange, 0);
      EXPECT_EQ(r.status, 0) << line;
      if (r.exchange != 0 || r.status != 0) break;
      EXPECT_EQ(r.bytes, 4 * (4 + r.words)) << "the reply covers the words written";
      if (r.words == 8) break;
      EXPECT_EQ(r.words, 8 + (r.head[CHUNK_USED] + 3) / 4);
      EXPECT_EQ(r.head[CHUNK_CAPACITY], CHUNK_TEXT_BYTES);
      text += r.text;
      if (r.head[CHUNK_NEXT] == 0) {
        const ConsoleReply after = ConsoleRequest(session, "", -2);
        EXPECT_EQ(after.status, 0);
        EXPECT_EQ(after.words, 8);
        EXPECT_EQ(after.bytes, 48);
        break;
      }
      r = ConsoleRequest(session, "", -2);
    }
    return text;
  }

  static inline LoopbackServer* server_ = nullptr;
  int32_t* base_ = nullptr;
  TcpConnection admin_;
};
