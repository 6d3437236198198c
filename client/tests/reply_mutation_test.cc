// Replies no server should send: genuine replies of a prepare, a fetch, a
// diagnostics request and the text requests (46, 53, 70), each mutated
// thousands of times (a word set to an edge value, bytes flipped, cut short
// or lengthened), are read by the client's decoders without reading past
// them (run under AddressSanitizer and UndefinedBehaviorSanitizer): each
// answers 0 or an error, never a crash.
#include <gtest/gtest.h>

#include <climits>
#include <random>

#include "client/codec.h"
#include "client/information.h"
#include "client/statement.h"
#include "server/testing/client_fixture.h"

namespace {

// The in-process transport, the last reply kept.
class Recording : public client::Transport {
 public:
  // Passes every exchange straight to the inner transport and keeps a copy of the buffer as it
  // stands afterwards, the reply, so that a test can take the genuine bytes of the request it just
  // made.
  explicit Recording(client::Transport* inner) : inner_(inner) {}
  int32_t Exchange(std::vector<uint8_t>* message) override {
    const int32_t rc = inner_->Exchange(message);
    // Overwritten on every call, so each reply must be copied out before the next exchange.
    last = *message;
    return rc;
  }
  std::vector<uint8_t> last;

 private:
  client::Transport* inner_;
};

// Applies one to three random changes to a copy of the reply, and they stack: a cut can be
// followed by an edit of what remains, or growth by an overwrite of the new bytes.
std::vector<uint8_t> Mutate(const std::vector<uint8_t>& genuine, std::mt19937* rng) {
  std::vector<uint8_t> m = genuine;
  // Candidate values for a whole word: zero, plus or minus one, small sizes around word
  // boundaries, byte and megabyte limits, the int32 extremes and the reply's own word count.
  const int32_t edges[] = {
      0, 1,   -1,  3,       4,       7,       8,
      9, 255, 256, 1 << 20, INT_MAX, INT_MIN, static_cast<int32_t>(genuine.size() / 4)};
  for (int32_t n = 1 + static_cast<int32_t>((*rng)() % 3); n > 0; --n) {
    switch ((*rng)() % 4) {
      case 0:
        if (m.size() >= 4) {
          // The word index comes from the current size, which an earlier cut may have shrunk; a
          // buffer under 4 bytes gets no word write.
          const size_t word = (*rng)() % (m.size() / 4);
          const int32_t v = edges[(*rng)() % (sizeof edges / sizeof edges[0])];
          // Stored least significant byte first, so -1 becomes four 0xFF bytes.
          for (int b = 0; b < 4; ++b)
            m[4 * word + static_cast<size_t>(b)] = static_cast<uint8_t>(v >> (8 * b));
        }
        break;
      case 1:
        // The mask is 1 to 255, never 0, so the chosen byte always changes.
        if (!m.empty()) m[(*rng)() % m.size()] ^= static_cast<uint8_t>(1 + (*rng)() % 255);
        break;
      case 2:
        // Any length from empty up to the unchanged size.
        m.resize((*rng)() % (m.size() + 1));
        break;
      default:
        // Growth by 0 to 63 bytes, all of one random value.
        m.resize(m.size() + (*rng)() % 64, static_cast<uint8_t>((*rng)()));
        break;
    }
  }
  return m;
}

TEST(ClientReplyMutationTest, MutatedRepliesAreReadWithinTheirBytes) {
  const StartedDatabase& db = TheStartedDatabase();
  ASSERT_TRUE(db.failure.empty()) << db.failure;
  ClientConnection conn = NewConnection();
  Recording recording(conn.transport.get());
  client::Session session(&recording);
  ASSERT_EQ(session.Connect(kStartedDbName, kStartedAdmin, kStartedAdminPassword), 0);

  client::Statement s(&session);
  ASSERT_EQ(s.Prepare("SELECT TABLE_ID, TABLE_TYPE, RECORD_LENGTH FROM SYSTEM.TABLES WHERE "
                      "TABLE_ID < 12 ORDER BY TABLE_ID"),
            0);
  // Copied at once, since the next exchange replaces `last`; the description is kept to decode the
  // fetched rows against.
  const std::vector<uint8_t> prepared = recording.last;
  const client::StatementDescription description = s.description();
  std::vector<std::vector<client::Value>> rows;
  ASSERT_GE(s.Fetch(256, &rows), 0);
  ASSERT_FALSE(rows.empty());
  const std::vector<uint8_t> fetched = recording.last;
  client::Statement bad(&session);
  // A refused prepare, so that the diagnostics request that follows has conditions to return.
  ASSERT_LT(bad.Prepare("SELECT NOPE FROM NOWHERE"), 0);
  std::vector<client::Condition> conditions;
  ASSERT_EQ(session.Diagnostics(&conditions), 0);
  ASSERT_FALSE(conditions.empty());
  const std::vector<uint8_t> diagnosed = recording.last;

  // A fixed seed makes every run meet the same mutations.
  std::mt19937 rng(52);
  int32_t accepted = 0, refused = 0;
  for (int32_t k = 0; k < 3000; ++k) {
    const client::Message p(Mutate(prepared, &rng));
    client::StatementDescription d;
    (client::DecodeDescription(p, &d) == 0 ? accepted : refused)++;

    const client::Message f(Mutate(fetched, &rng));
    std::vector<uint8_t> data;
    if (client::AreaData(f, client::kFetchArea, &data) == 0) {
      std::vector<std::vector<client::Value>> r;
      (client::DecodeRows(description, data, &r) == 0 ? accepted : refused)++;
      // Rows read by a description the mutated prepare reply gave.
      client::DecodeRows(d, data, &r);
    } else {
      // A fetch reply whose data area could not be taken counts as refused.
      ++refused;
    }

    const client::Message g(Mutate(diagnosed, &rng));
    std::vector<client::Condition> c;
    (client::DecodeDiagnostics(g, &c) == 0 ? accepted : refused)++;
  }
  EXPECT_GT(accepted, 0);
  EXPECT_GT(refused, 0);
  // The genuine replies still read as they did.
  client::StatementDescription again;
  EXPECT_EQ(client::DecodeDescription(client::Message(prepared), &again), 0);
  EXPECT_EQ(again.columns.size(), 3u);
}

TEST(ClientReplyMutationTest, MutatedTextRepliesAreReadWithinTheirBytes) {
  const StartedDatabase& db = TheStartedDatabase();
  ASSERT_TRUE(db.failure.empty()) << db.failure;
  ClientConnection conn = NewConnection();
  Recording recording(conn.transport.get());
  client::Session session(&recording);
  ASSERT_EQ(session.Connect(kStartedDbName, kStartedAdmin, kStartedAdminPassword), 0);

  client::Statement bad(&session);
  ASSERT_LT(bad.Prepare("SELECT NOPE FROM NOWHERE"), 0);
  std::vector<client::RecordText> records;
  ASSERT_EQ(client::RecordTexts(&session, &records), 0);
  ASSERT_FALSE(records.empty());
  const std::vector<uint8_t> texts = recording.last;
  client::CodeMessage message;
  // A second kind of text reply: the message of one error code.
  ASSERT_EQ(client::MessageOf(&session, -16142, &message), 0);
  const std::vector<uint8_t> coded = recording.last;
  client::ServerInformation info;
  ASSERT_EQ(client::Information(&session, 1, &info), 0);
  const std::vector<uint8_t> informed = recording.last;

  std::mt19937 rng(46);
  int32_t accepted = 0, refused = 0;
  for (int32_t k = 0; k < 3000; ++k) {
    std::vector<client::RecordText> r;
    const client::Message t(Mutate(texts, &rng));
    (client::DecodeRecordTexts(t, &r) == 0 ? accepted : refused)++;
    client::CodeMessage m;
    const client::Message c(Mutate(coded, &rng));
    (client::DecodeCodeMessage(c, &m) == 0 ? accepted : refused)++;
    client::ServerInformation i;
    const client::Message n(Mutate(informed, &rng));
    if (client::DecodeServerInformation(n, &i) == 0) {
      ++accepted;
      // Whatever text a mutated reply yields must fit within that reply's bytes.
      EXPECT_LE(i.text().size(), n.words() * 4u);
    } else {
      ++refused;
    }
  }
  EXPECT_GT(accepted, 0);
  EXPECT_GT(refused, 0);
  // The genuine replies still read as they did.
  std::vector<client::RecordText> again;
  EXPECT_EQ(client::DecodeRecordTexts(client::Message(texts), &again), 0);
  EXPECT_EQ(again.size(), records.size());
  // After thousands of mutated replies, the untouched one still decodes to the text it gave
  // before.
  EXPECT_EQ(client::DecodeServerInformation(client::Message(informed), &info), 0);
  EXPECT_EQ(info.text(), "09.01.0003 ZAVOR/DB 9.1.3   ");
}

}  // namespace
