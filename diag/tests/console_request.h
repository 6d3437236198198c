// The console requests (code 91) as a console program sends them, over
// any transport a session runs on.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/message.h"
#include "client/session.h"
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

// The whole output of one command line: its first chunk, then every
// further one fetched with length -2, checking the chain's words.
inline std::string ConsoleOutput(client::Session& session, const std::string& line) {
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
