// The log read as a record stream over a real loopback socket and a real
// login: rows committed into a logged databank come back through a work
// area (78) one record at a time (107) and collected (108), transaction by
// transaction, with their bytes; the filters, the room and the refusals of
// handles that are not the session's.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "client/message.h"
#include "client/statement.h"
#include "server/testing/loopback_admin.h"

namespace record_stream {

using client::Message;
using client::Statement;
using client::Value;

constexpr int32_t kFound = 0, kTransactionEnd = 1, kAtEnd = 2;
constexpr int32_t kInsert = 1, kCommit = 21;
constexpr int32_t kBadHandle = -19039, kBadRequest = -16183;

struct Record {
  int32_t txn = 0, kind = 0, databank = 0, tbl = 0, bytes = 0;
  std::string data;  // the bytes delivered
};

class RecordStreamTest : public LoopbackAdminTest {
 protected:
  void SetUp() override {
    LoopbackAdminTest::SetUp();
    if (HasFatalFailure()) return;
    static bool made = false;
    if (!made) {
      ASSERT_EQ(Run(session(), "CREATE DATABANK RS_LOGGED IN 'rs_logged.dbf' (LOG)"), 0);
      ASSERT_EQ(Run(session(),
                    "CREATE TABLE SYSADM.RS_T (K INT PRIMARY KEY, TXT CHAR(24)) IN "
                    "RS_LOGGED"),
                0);
      ASSERT_EQ(session().Commit(), 0);
      made = true;
    }
    Statement id(&session());
    ASSERT_EQ(id.Prepare("SELECT DATABANK_ID FROM SYSTEM.DATABANKS WHERE DATABANK_NAME = "
                         "'RS_LOGGED'"),
              0);
    std::vector<std::vector<Value>> rows;
    ASSERT_EQ(id.FetchAll(4, &rows), 0);
    ASSERT_EQ(rows.size(), 1u);
    databank_ = static_cast<int32_t>(std::stoll(rows[0][0].ToString()));
    ASSERT_EQ(session().Commit(), 0);
  }
  // `n` rows from `first` inserted and committed in one transaction.
  void Insert(int32_t first, int32_t n) {
    Statement insert(&session());
    client::PrepareOptions markers;
    markers.kind = 2;
    ASSERT_EQ(insert.Prepare("INSERT INTO SYSADM.RS_T VALUES (?, ?)", markers), 0);
    std::vector<std::vector<Value>> sets;
    for (int32_t k = first; k < first + n; ++k)
      sets.push_back({Value::Integer(k), Value::Text(Marker(k))});
    ASSERT_EQ(insert.Execute(sets), 0);
    ASSERT_EQ(session().Commit(), 0);
  }
  static std::string Marker(int32_t k) { return "<row " + std::to_string(k) + ">"; }
  Message Ask(client::Session& s, int32_t code, int32_t words, int32_t handle, int32_t txn = 0,
              int32_t databank = 0, int32_t tbl = 0) {
    Message m(code, words);
    m.SetWord(4, s.usr());
    m.SetWord(5, handle);
    m.SetWord(8, words - 5);
    if (words >= 12) {
      m.SetWord(9, txn);
      m.SetWord(11, databank);
      m.SetWord(12, tbl);
    }
    EXPECT_EQ(s.Exchange(&m), 0);
    return m;
  }
  int32_t OpenScan(client::Session& s) {
    Message m(78, 5);
    m.SetWord(3, 1);
    m.SetWord(4, s.usr());
    EXPECT_EQ(s.Exchange(&m), 0);
    EXPECT_EQ(m.Word(3), 0);
    return m.Word(5);
  }
  // 107 on the scan; the record and its status.
  int32_t Next(int32_t scan, Record* r, int32_t words = 200, int32_t txn = 0) {
    const Message m = Ask(session(), 107, words, scan, txn, databank_);
    const int32_t status = m.Word(3);
    if (status != kFound && status != kTransactionEnd) {
      EXPECT_EQ(m.size(), 6 * 4);
      return status;
    }
    EXPECT_GE(m.Word(6), 10);
    EXPECT_EQ(m.size(), (6 + m.Word(6)) * 4);
    *r = Record{m.Word(9), m.Word(10), m.Word(11), m.Word(12), m.Word(13), ""};
    const int32_t delivered = (m.Word(6) - 10) * 4;
    if (delivered > 0) r->data = m.Text(16, std::min(delivered, r->bytes));
    return status;
  }
  // The records of every transaction of the databank the scan meets, until
  // one holds `marker` (the log's copy is written as the databank kernel
  // applies a commit: waited for, at most 30 s).
  std::map<int32_t, std::vector<Record>> TransactionsUntil(int32_t scan,
                                                           const std::string& marker) {
    std::map<int32_t, std::vector<Record>> seen;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool found = false;
    while (!found && std::chrono::steady_clock::now() < until) {
      Record r;
      const int32_t status = Next(scan, &r);
      if (status == kAtEnd) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      EXPECT_TRUE(status == kFound || status == kTransactionEnd) << status;
      if (status < 0) break;
      seen[r.txn].push_back(r);
      if (r.data.find(marker) != std::string::npos) found = true;
    }
    EXPECT_TRUE(found) << marker;
    return seen;
  }
  // Reads the scan to the log's end: what it gives next was logged later.
  void ReadToEnd(int32_t scan) {
    Record r;
    int32_t status = kFound;
    for (int32_t n = 0; n < 100000 && status != kAtEnd; ++n) {
      status = Next(scan, &r);
      ASSERT_GE(status, 0);
    }
    ASSERT_EQ(status, kAtEnd);
  }
  // Transaction numbers count from 1 again at every start of the server
  // and every test starts one, so a scan from the log's start can meet
  // earlier transactions of the number it follows. 108 in a room for all
  // until the transaction that holds `marker`; the count of those passed.
  int32_t PassEarlier(int32_t scan, int32_t txn, const std::string& marker, Message* ours) {
    int32_t passed = 0;
    for (; passed < 10000; ++passed) {
      Message m = Ask(session(), 108, 4000, scan, txn, databank_);
      if (m.Word(3) == kTransactionEnd &&
          m.Text(9, m.Word(6) * 4).find(marker) != std::string::npos) {
        *ours = m;
        return passed;
      }
      while (m.Word(3) == kFound) m = Ask(session(), 108, 4000, scan, 0, databank_);
      EXPECT_EQ(m.Word(3), kTransactionEnd);
      if (m.Word(3) != kTransactionEnd) break;
    }
    ADD_FAILURE() << "no transaction " << txn << " holds " << marker;
    return passed;
  }
  // Passes `n` transactions numbered `txn`.
  void PassTransactions(int32_t scan, int32_t txn, int32_t n) {
    for (int32_t k = 0; k < n; ++k) {
      Message m = Ask(session(), 108, 4000, scan, txn, databank_);
      while (m.Word(3) == kFound) m = Ask(session(), 108, 4000, scan, 0, databank_);
      ASSERT_EQ(m.Word(3), kTransactionEnd);
    }
  }
  int32_t databank_ = 0;
};

// 107 follows one transaction to its end, then the next one's: every
// inserted row comes back as a record of kind 1 with its bytes, of the
// databank asked for, and each transaction ends with its kind-21 record.
TEST_F(RecordStreamTest, TheNextRecordFollowsOneTransactionToItsEnd) {
  const int32_t scan = OpenScan(session());
  ASSERT_NE(scan, 0);
  // What the log holds of the databank so far (its definition), read to
  // the end: the end stays the end, the stream does not start over.
  ReadToEnd(scan);
  Record r;
  EXPECT_EQ(Next(scan, &r), kAtEnd);
  Insert(1, 3);
  Insert(10, 2);
  // The last transaction's end is read too.
  auto seen = TransactionsUntil(scan, Marker(11));
  // The end record follows the rows in the log's copy, written as the
  // kernel applies the commit, so it can come a moment after them.
  Record end;
  int32_t status = kAtEnd;
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       status == kAtEnd && std::chrono::steady_clock::now() < until;) {
    status = Next(scan, &end);
    if (status == kAtEnd) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(status, kTransactionEnd);
  seen[end.txn].push_back(end);
  std::vector<std::vector<int32_t>> inserted;  // the keys' markers per transaction
  for (const auto& [txn, records] : seen) {
    std::vector<int32_t> keys;
    for (const Record& r : records) {
      EXPECT_EQ(r.txn, txn);
      if (r.kind == kCommit) continue;
      EXPECT_EQ(r.databank, databank_);
      if (r.kind != kInsert) continue;
      EXPECT_GT(r.tbl, 0);
      EXPECT_EQ(static_cast<int32_t>(r.data.size()), r.bytes);
      for (int32_t k : {1, 2, 3, 10, 11})
        if (r.data.find(Marker(k)) != std::string::npos) keys.push_back(k);
    }
    if (!keys.empty()) {
      EXPECT_EQ(records.back().kind, kCommit) << "each transaction ends with its end record";
      inserted.push_back(keys);
    }
  }
  const std::vector<std::vector<int32_t>> expected = {{1, 2, 3}, {10, 11}};
  EXPECT_EQ(inserted, expected);
}

// 108 collects one transaction's records, its end record last; a room for
// one record hands them out one by one, a record that did not fit coming
// with the next request; a room too small for a record's bytes gives it
// without them.
TEST_F(RecordStreamTest, CollectedRecordsKeepWhatDidNotFitForTheNextRequest) {
  const int32_t scan = OpenScan(session());
  ReadToEnd(scan);
  Insert(20, 4);
  const auto seen = TransactionsUntil(scan, Marker(23));
  int32_t txn = 0;
  for (const auto& [t, records] : seen)
    for (const Record& r : records)
      if (r.data.find(Marker(20)) != std::string::npos) txn = t;
  ASSERT_NE(txn, 0);
  std::vector<Record> one_by_one;
  for (const Record& r : seen.at(txn))
    if (r.kind != kCommit) one_by_one.push_back(r);

  // The same transaction from a scan of its own (from the log's start),
  // in a room for all.
  const int32_t whole = OpenScan(session());
  Message all;
  const int32_t earlier = PassEarlier(whole, txn, Marker(20), &all);
  ASSERT_EQ(all.Word(3), kTransactionEnd);
  ASSERT_EQ(all.size(), (8 + all.Word(6)) * 4);
  ASSERT_EQ(all.Word(7), static_cast<int32_t>(one_by_one.size()) + 1);
  int32_t at = 9;
  for (int32_t n = 0; n < all.Word(7); ++n) {
    const int32_t words = all.Word(at);
    ASSERT_GE(words, 8);
    EXPECT_EQ(all.Word(at + 1), txn);
    if (n + 1 == all.Word(7)) {
      EXPECT_EQ(all.Word(at + 2), kCommit);
    } else {
      const Record& r = one_by_one[n];
      EXPECT_EQ(all.Word(at + 2), r.kind);
      EXPECT_EQ(all.Word(at + 3), r.databank);
      EXPECT_EQ(all.Word(at + 4), r.tbl);
      EXPECT_EQ(all.Word(at + 5), r.bytes);
      EXPECT_EQ(all.Text(at + 8, r.bytes), r.data);
    }
    at += words;
  }
  EXPECT_EQ(at - 9, all.Word(6));

  // A room for one entry at a time: every record still comes, once.
  const int32_t narrow = OpenScan(session());
  PassTransactions(narrow, txn, earlier);
  const int32_t entry_words = 8 + (one_by_one[0].bytes + 3) / 4;
  std::vector<int32_t> kinds;
  for (int32_t n = 0; n < 1000; ++n) {
    const Message m = Ask(session(), 108, 8 + entry_words, narrow, n == 0 ? txn : 0, databank_);
    ASSERT_TRUE(m.Word(3) == kFound || m.Word(3) == kTransactionEnd) << m.Word(3);
    ASSERT_EQ(m.Word(7), 1);
    kinds.push_back(m.Word(11));
    if (m.Word(3) == kTransactionEnd) break;
  }
  EXPECT_EQ(kinds.size(), one_by_one.size() + 1);
  EXPECT_EQ(kinds.back(), kCommit);

  // Too little room for the bytes: the fields alone, the byte count as it is.
  const int32_t bare = OpenScan(session());
  PassTransactions(bare, txn, earlier);
  const Message first = Ask(session(), 108, 16, bare, txn, databank_);
  ASSERT_EQ(first.Word(3), kFound);
  EXPECT_EQ(first.Word(7), 1);
  EXPECT_EQ(first.Word(9), 8);
  EXPECT_EQ(first.Word(14), one_by_one[0].bytes);
  Record r;
  ASSERT_EQ(Next(bare, &r, 16), kFound);
  EXPECT_EQ(r.bytes, one_by_one[1].bytes);
  EXPECT_TRUE(r.data.empty());
}

// 107's reply is 6 + word 6 words, its bytes from word 16: a request of
// exactly those words gives the record with its bytes; one word less gives
// the record's fields and its byte count alone, and the stream goes on.
TEST_F(RecordStreamTest, ARequestOfExactlyTheReplyTakesTheBytesAndOneWordLessNot) {
  const int32_t scan = OpenScan(session());
  ReadToEnd(scan);
  Insert(30, 2);
  const auto seen = TransactionsUntil(scan, Marker(31));
  int32_t txn = 0;
  for (const auto& [t, records] : seen)
    for (const Record& r : records)
      if (r.data.find(Marker(30)) != std::string::npos) txn = t;
  ASSERT_NE(txn, 0);
  std::vector<Record> rows;
  for (const Record& r : seen.at(txn))
    if (r.kind == kInsert) rows.push_back(r);
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_EQ(rows[0].bytes, rows[1].bytes);
  const int32_t byte_words = (rows[0].bytes + 3) / 4;
  Message whole;
  const int32_t earlier = PassEarlier(OpenScan(session()), txn, Marker(30), &whole);
  const int32_t exact = OpenScan(session());
  PassTransactions(exact, txn, earlier);
  const Message fits = Ask(session(), 107, 16 + byte_words, exact, txn, databank_);
  ASSERT_EQ(fits.Word(3), kFound);
  EXPECT_EQ(fits.Word(6), 10 + byte_words);
  EXPECT_EQ(fits.size(), (16 + byte_words) * 4);
  EXPECT_EQ(fits.Word(13), rows[0].bytes);
  EXPECT_EQ(fits.Text(16, rows[0].bytes), rows[0].data);
  const Message short_one = Ask(session(), 107, 15 + byte_words, exact, 0, databank_);
  ASSERT_EQ(short_one.Word(3), kFound);
  EXPECT_EQ(short_one.Word(6), 10);
  EXPECT_EQ(short_one.size(), 16 * 4);
  EXPECT_EQ(short_one.Word(9), txn);
  EXPECT_EQ(short_one.Word(10), kInsert);
  EXPECT_EQ(short_one.Word(13), rows[1].bytes);
  Record end;
  EXPECT_EQ(Next(exact, &end), kTransactionEnd);
  EXPECT_EQ(end.kind, kCommit);
}

// A handle that is no work area of the session's, another session's, a
// released one, or a request too short for the scan's words.
TEST_F(RecordStreamTest, OnlyTheSessionsOwnWorkAreaIsAScan) {
  const int32_t scan = OpenScan(session());
  TcpConnection other = ConnectTcp(server_->port());
  ASSERT_EQ(other.status, 0);
  for (int32_t code : {107, 108}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(Ask(*other.session, code, 40, scan).Word(3), kBadHandle);
    EXPECT_EQ(Ask(session(), code, 40, scan + 4).Word(3), kBadHandle);
    EXPECT_EQ(Ask(session(), code, 40, 0).Word(3), kBadHandle);
    EXPECT_EQ(Ask(session(), code, 11, scan).Word(3), kBadRequest);
    // 107's reply of a record takes 16 words: a shorter request gets none.
    if (code == 107) {
      EXPECT_EQ(Ask(session(), code, 15, scan).Word(3), kBadRequest);
    }
  }
  Message release(74, 5);
  release.SetWord(4, session().usr());
  release.SetWord(5, scan);
  ASSERT_EQ(session().Exchange(&release), 0);
  ASSERT_EQ(release.Word(3), 0);
  EXPECT_EQ(Ask(session(), 107, 40, scan).Word(3), kBadHandle);
}

}  // namespace record_stream
