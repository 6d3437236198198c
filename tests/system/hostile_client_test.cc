// Hostile clients: a fuzzer built from the client library's codec sends a
// real harbound requests as the library builds them and then mutated:
// handshakes with a word changed, request blocks with their length,
// function code, counts, offsets and session words changed, requests cut
// short, requests after a refused handshake, and two requests interleaved
// on one channel. Each connection answers or closes within a bound, the
// server never ends nor reports a sanitizer's finding, and a normal client
// is served throughout and after.
//
// The suite sends 10,000 requests; scripts/system_fuzz.sh sends the long
// form's (HB_FUZZ_REQUESTS, HB_FUZZ_SEED) against a sanitizer's build.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdio>
#include <random>
#include <string>

#include "client/codec.h"
#include "client/information.h"
#include "client/message.h"
#include "platform/bytes.h"
#include "tests/system/system_server.h"

namespace {

using namespace system_test;
using client::Message;
using std::chrono::milliseconds;

constexpr char kFuzzUser[] = "FUZZ_U";
constexpr char kFuzzPassword[] = "fuzzpw";
constexpr int32_t kCancelCode = -184;

// The most a connection may keep the fuzzer waiting for a reply or its end.
int32_t BoundMs() {
  return 10000 * harbound_test::WaitScale();
}

// One connection over which the fuzzer sends bytes as it likes, every
// wait bounded.
class RawWire {
 public:
  enum Outcome { kReply, kClosed, kHung, kBadFrame };

  explicit RawWire(int32_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    // The listener's queue is short: a refused connect is tried again.
    for (int k = 0; k < 40; ++k) {
      if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        connected_ = true;
        break;
      }
      if (errno != ECONNREFUSED) break;
      close(fd_);
      fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      std::this_thread::sleep_for(milliseconds(25));
    }
  }
  ~RawWire() { close(fd_); }
  RawWire(const RawWire&) = delete;
  RawWire& operator=(const RawWire&) = delete;

  bool connected() const { return connected_; }
  // The first four bytes of the last reply no client could frame.
  const std::string& bad_frame() const { return bad_frame_; }
  // False when the server closed its side (a send it refused by closing).
  bool Send(const std::vector<uint8_t>& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
      const ssize_t n = send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += static_cast<size_t>(n);
    }
    return true;
  }
  void EndSending() { shutdown(fd_, SHUT_WR); }

  // One reply framed by its first word (big-endian for the handshake's,
  // little-endian after), into *reply.
  Outcome Receive(bool handshake, std::vector<uint8_t>* reply) {
    reply->assign(4, 0);
    if (Outcome o = Exactly(reply->data(), 4); o != kReply) return o;
    const uint32_t length = handshake ? load_be32(reply->data()) : load_le32(reply->data());
    if (length < (handshake ? 40u : 12u) || length > 10000000u) {
      // Kept for the failure's message: whose bytes came is the clue.
      char text[16];
      std::snprintf(text, sizeof text, "%02x %02x %02x %02x", (*reply)[0], (*reply)[1],
                    (*reply)[2], (*reply)[3]);
      bad_frame_ = text;
      return kBadFrame;
    }
    reply->resize(length);
    return Exactly(reply->data() + 4, length - 4);
  }
  // Reads replies until the server closes: kClosed, or kHung when it did
  // not within the bound, or kBadFrame for a reply no client could frame.
  Outcome DrainToClose() {
    std::vector<uint8_t> reply;
    for (;;) {
      const Outcome o = Receive(false, &reply);
      if (o != kReply) return o;
    }
  }

 private:
  Outcome Exactly(uint8_t* data, size_t n) {
    const Clock::time_point end = Clock::now() + milliseconds(BoundMs());
    while (n > 0) {
      const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now()).count();
      if (left <= 0) return kHung;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) != 1) continue;
      const ssize_t got = recv(fd_, data, n, 0);
      if (got == 0 || (got < 0 && errno == ECONNRESET)) return kClosed;
      if (got < 0) continue;
      data += got;
      n -= static_cast<size_t>(got);
    }
    return kReply;
  }

  int fd_ = -1;
  bool connected_ = false;
  std::string bad_frame_;
};

// What the fuzzer met.
struct FuzzFigures {
  int64_t requests = 0, handshakes = 0, connections = 0, replies = 0, closes = 0, after_refusal = 0,
          interleaved = 0, foreign_sessions = 0;
};

class HostileClients : public SystemServer {
 protected:
  void SetUp() override {
    seed_ = static_cast<uint32_t>(std::atoi(Env("HB_FUZZ_SEED", "62").c_str()));
    random_.seed(seed_);
  }

  int32_t Pick(std::initializer_list<int32_t> values) {
    return *(values.begin() + random_() % values.size());
  }
  int32_t AnyWord() {
    switch (random_() % 6) {
      case 0:
        return Pick({0, 1, -1, 2, 3, 4, 7, 8, 12, 16, 255, 256, 4096, 65535, 65536});
      case 1:
        return Pick({INT32_MAX, INT32_MIN, INT32_MAX - 3, INT32_MIN + 1, 10000000, 10000001,
                     -10000000, 0x40000000, 0x3FFFFFFF});
      case 2:
        return -static_cast<int32_t>(random_() % 200);
      case 3:
        return static_cast<int32_t>(random_() % 200);
      default:
        return static_cast<int32_t>(random_());
    }
  }

  // A request as the client library builds it for session `usr` and its
  // statements `stm` (a query with a parameter) and `other` (an INSERT).
  Message Seed(int32_t usr, int32_t stm, int32_t other) {
    client::PrepareOptions kind2;
    kind2.kind = 2;
    const std::vector<uint8_t> set(8, 0);
    switch (random_() % 22) {
      case 0:
        return client::ConnectRequest(Pick({95, 86, 40}), kFuzzUser, kFuzzPassword,
                                      Pick({1, 2, 3}));
      case 1:
        return client::SessionRequest(Pick({39, 47, 48, 64, 65}), usr, Pick({0, 1, 2, 9}));
      case 2:
        return client::SettingsRequest(
            usr, {{Pick({6, 7, 8, 9, 10, 11, 12, 13, 14, 15}), AnyWord()}, {11, 9}});
      case 3:
        return client::CloseRequest(usr, Pick({stm, other, 0, -1, 99999}));
      case 4:
        return client::PrepareRequest(
            usr, 0, "SELECT TABLE_ID FROM SYSTEM.TABLES WHERE TABLE_ID < ?", kind2);
      case 5:
        return client::PrepareRequest(usr, Pick({0, stm}), "INSERT INTO FUZZ_T VALUES (?, 'x')",
                                      kind2);
      case 6:
        return client::ExecuteRequest(usr, other, 1, {set, set}, 2, 1);
      case 7:
        return client::ExecuteAtCursorRequest(usr, other, stm, 1, {set}, 2);
      case 8:
        return client::ExecuteAtRowRequest(usr, other, stm, Pick({0, 1, 2, -1}));
      case 9:
        return client::FetchRequest(usr, stm, Pick({0, 1}), Pick({1, 16, 64, 4096}), set);
      case 10:
        return client::ScrollFetchRequest(usr, stm, 1, Pick({1, -1, 0}), random_() % 2 == 0, 64,
                                          set);
      case 11:
        return client::BatchRequest(usr, other, 1, {set, set, set}, 2);
      case 12:
        return client::HandOverRequest(usr, Pick({stm, other}), set);
      case 13:
        return client::ArrayRequest(usr, other, 1, {set, set}, 2, 4);
      case 14:
        return client::FetchModeRequest(usr, stm, 1, Pick({30, 31, 32, 33}), 64, set);
      case 15:
        return client::DiagnosticsRequest(usr, Pick({0, 1, 64, 512}));
      case 16:
        return client::RecordTextsRequest(usr, Pick({0, stm}), Pick({4, 256}));
      case 17:
        return client::CodeMessageRequest(usr, Pick({-12501, -10001, 0, 90}), -1, 0, 64);
      case 18:
        return client::ServerInformationRequest(usr, static_cast<int32_t>(random_() % 40), 64,
                                                AnyWord(), "DEMO");
      case 19: {
        // A large object's piece written (115) or read (116), words as a
        // client lays them out.
        Message m(Pick({115, 116}), 24 + static_cast<int32_t>(random_() % 40));
        m.SetWord(4, usr);
        m.SetWord(5, Pick({stm, other}));
        for (int32_t k = 6; k <= 12; ++k) m.SetWord(k, static_cast<int32_t>(random_() % 64));
        return m;
      }
      case 20: {
        // A console command (91).
        Message m(91, 64);
        m.SetWord(4, usr);
        m.SetWord(5, Pick({4, 0, 60}));
        m.SetWord(6, 60);
        m.SetWord(8, 7);
        m.SetText(9, Pick({0, 1}) == 0 ? "ZAVSERV" : "LIST US");
        return m;
      }
      default:
        return client::SessionRequest(88, usr, 0);
    }
  }

  // The request mutated: a word of its head (length, code, session,
  // statement, counts, area offsets and sizes) or any word set to a value
  // of the edges, the code outside 1..119 or another code's, the session
  // another connection's, bytes flipped. *framed is whether word 1 still
  // says the request's length.
  void Mutate(Message* m, int32_t foreign, bool* framed) {
    std::vector<uint8_t>& b = m->bytes();
    const int32_t words = m->words();
    const int32_t changes = 1 + static_cast<int32_t>(random_() % 3);
    for (int32_t c = 0; c < changes; ++c) {
      switch (random_() % 8) {
        case 0:  // the length
          m->SetWord(1, Pick({0, 4, 8, 11, 12, 13, words * 4 - 4, words * 4 + 4, words * 4 + 1000,
                              -1, 10000001, INT32_MAX}));
          break;
        case 1:  // the function code
          m->SetWord(2, Pick({0, -1, 120, 1000, kCancelCode, INT32_MIN,
                              static_cast<int32_t>(random_() % 121),
                              static_cast<int32_t>(random_() % 121)}));
          break;
        case 2:  // a word of the head
          m->SetWord(3 + static_cast<int32_t>(random_() % std::min(words - 2, 12)), AnyWord());
          break;
        case 3:  // another connection's session
          m->SetWord(client::kWordSession, foreign);
          break;
        case 4: {  // cut short
          const size_t keep = 8 + random_() % std::max<size_t>(b.size() - 8, 1);
          b.resize(std::min(b.size(), keep & ~size_t{3}));
          if (random_() % 2 == 0) m->SetWord(1, m->size());
          break;
        }
        case 5:  // bytes flipped anywhere
          for (int32_t k = 0; k < 4; ++k)
            b[random_() % b.size()] ^= static_cast<uint8_t>(random_());
          break;
        default:  // any word
          m->SetWord(1 + static_cast<int32_t>(random_() % words), AnyWord());
      }
    }
    if (b.size() < 8) b.resize(8);
    // A message of the cancel's code gets no reply of its own, whatever its
    // length: it is followed by the end of the sending, as a lying length.
    *framed = static_cast<size_t>(m->Word(1)) == b.size() && m->Word(2) != kCancelCode;
  }

  // Logs in over `wire` as the fuzz user; the session in *usr and a
  // statement prepared (the query) in *stm and the insert in *other.
  // "" once logged in with both statements prepared; else the step that
  // failed and how.
  std::string LogIn(RawWire& wire, int32_t* usr, int32_t* stm, int32_t* other) {
    std::vector<uint8_t> reply;
    auto failed = [&wire](const std::string& step, RawWire::Outcome o) {
      static const char* const kOutcomes[] = {"a reply", "closed", "no reply within the bound",
                                              "a reply no client can frame"};
      const std::string first = o == RawWire::kBadFrame ? " (" + wire.bad_frame() + ")" : "";
      return step + ": " + kOutcomes[o] + first;
    };
    if (!wire.Send(client::EncodeHandshake(kDb, client::kClientLowLevel, client::kClientHighLevel)))
      return "handshake not sent";
    if (const RawWire::Outcome o = wire.Receive(true, &reply); o != RawWire::kReply)
      return failed("handshake", o);
    Message login = client::ConnectRequest(95, kFuzzUser, kFuzzPassword, 1);
    if (!wire.Send(login.bytes())) return "login not sent";
    if (const RawWire::Outcome o = wire.Receive(false, &reply); o != RawWire::kReply)
      return failed("login", o);
    Message answer(reply);
    if (answer.Word(3) != 0) return "login refused: " + std::to_string(answer.Word(3));
    *usr = answer.Word(4);
    client::PrepareOptions kind2;
    kind2.kind = 2;
    const std::pair<const char*, int32_t*> statements[] = {
        {"SELECT TABLE_ID FROM SYSTEM.TABLES WHERE TABLE_ID < ?", stm},
        {"INSERT INTO FUZZ_T VALUES (?, 'x')", other}};
    for (auto [text, handle] : statements) {
      Message prepare = client::PrepareRequest(*usr, 0, text, kind2);
      if (!wire.Send(prepare.bytes())) return std::string("prepare not sent: ") + text;
      if (const RawWire::Outcome o = wire.Receive(false, &reply); o != RawWire::kReply)
        return failed(std::string("prepare ") + text, o);
      *handle = Message(reply).Word(client::kWordStatement);
    }
    return "";
  }

  // A failure of the bound (a hang) or of the framing, with what the
  // server said.
  void Expect(RawWire::Outcome o, const std::string& what) {
    if (o == RawWire::kHung) ADD_FAILURE() << what << ": no reply nor close within the bound";
    if (o == RawWire::kBadFrame) ADD_FAILURE() << what << ": a reply no client can frame";
  }

  // One connection of mutated handshakes: the handshake with a word or
  // byte changed, or cut short, maybe a request behind it; the server
  // answers or closes.
  void MutatedHandshake() {
    RawWire wire(port_);
    ASSERT_TRUE(wire.connected());
    std::vector<uint8_t> out =
        client::EncodeHandshake(kDb, client::kClientLowLevel, client::kClientHighLevel);
    switch (random_() % 4) {
      case 0:
        store_be32(out.data() + 4 * (random_() % 10), static_cast<uint32_t>(AnyWord()));
        break;
      case 1:
        store_be32(out.data() + 36, static_cast<uint32_t>(Pick({-1, 0, 129, 1000, 44, 4, 3})));
        break;
      case 2:
        out.resize(random_() % out.size());
        break;
      default:
        for (int k = 0; k < 3; ++k) out[random_() % out.size()] ^= static_cast<uint8_t>(random_());
    }
    if (random_() % 2 == 0) {
      const std::vector<uint8_t> login =
          client::ConnectRequest(95, kFuzzUser, kFuzzPassword, 1).bytes();
      out.insert(out.end(), login.begin(), login.end());
    }
    ++figures_.handshakes;
    ++figures_.requests;
    wire.Send(out);
    wire.EndSending();
    std::vector<uint8_t> reply;
    RawWire::Outcome o = wire.Receive(true, &reply);
    if (o == RawWire::kReply) o = wire.DrainToClose();
    Expect(o, "a mutated handshake");
  }

  // A handshake for a database this server does not serve is refused;
  // requests sent after it (a login among them) are never served.
  void RequestsAfterARefusedHandshake() {
    RawWire wire(port_);
    ASSERT_TRUE(wire.connected());
    std::vector<uint8_t> reply;
    ASSERT_TRUE(wire.Send(
        client::EncodeHandshake("NOT_DEMO", client::kClientLowLevel, client::kClientHighLevel)));
    const RawWire::Outcome o = wire.Receive(true, &reply);
    ++figures_.after_refusal;
    ++figures_.requests;
    if (o == RawWire::kReply) {
      client::HandshakeReply h;
      ASSERT_TRUE(client::DecodeHandshake(reply, &h));
      EXPECT_EQ(h.result, -18501);
    } else {
      Expect(o, "a refused handshake");
    }
    std::vector<uint8_t> after = client::ConnectRequest(95, kFuzzUser, kFuzzPassword, 1).bytes();
    const std::vector<uint8_t> more = client::SessionRequest(47, 1, 0).bytes();
    after.insert(after.end(), more.begin(), more.end());
    ++figures_.requests;
    if (!wire.Send(after)) return;
    wire.EndSending();
    for (;;) {
      const RawWire::Outcome r = wire.Receive(false, &reply);
      if (r != RawWire::kReply) {
        Expect(r, "requests after a refused handshake");
        return;
      }
      const Message m(reply);
      EXPECT_FALSE(m.Word(2) == 95 && m.Word(3) == 0 && m.Word(4) != 0)
          << "a login served after a refused handshake";
    }
  }

  // One logged-in connection: up to 40 mutated requests, each answered
  // (or the connection closed) within the bound; a request whose length
  // word lies, or two interleaved ones, end the connection's turn.
  void MutatedRequests(int32_t foreign) {
    RawWire wire(port_);
    ASSERT_TRUE(wire.connected());
    ++figures_.connections;
    int32_t usr = 0, stm = 0, other = 0;
    ASSERT_EQ(LogIn(wire, &usr, &stm, &other), "") << Output();
    std::vector<uint8_t> reply;
    for (int32_t k = 0; k < 40 && figures_.requests < total_; ++k) {
      Message m = Seed(usr, stm, other);
      bool framed = true;
      if (random_() % 8 != 0) Mutate(&m, foreign, &framed);
      ++figures_.requests;
      if (m.Word(client::kWordSession) == foreign && foreign != usr) ++figures_.foreign_sessions;
      if (random_() % 10 == 0) {
        // Two requests on one channel at once: the second whole behind the
        // first, or inside it.
        Message second = Seed(usr, stm, other);
        std::vector<uint8_t> out = m.bytes();
        const size_t at = random_() % 2 == 0 ? out.size() : random_() % out.size();
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), second.bytes().begin(),
                   second.bytes().end());
        ++figures_.requests;
        ++figures_.interleaved;
        wire.Send(out);
        wire.EndSending();
        Expect(wire.DrainToClose(), "two requests interleaved");
        ++figures_.closes;
        return;
      }
      if (!wire.Send(m.bytes())) {
        ++figures_.closes;
        return;
      }
      if (!framed) {
        wire.EndSending();
        Expect(wire.DrainToClose(), "a request whose length word lies");
        ++figures_.closes;
        return;
      }
      const RawWire::Outcome o = wire.Receive(false, &reply);
      if (o == RawWire::kClosed) {
        ++figures_.closes;
        return;
      }
      Expect(o, "a mutated request of code " + std::to_string(m.Word(2)));
      if (o != RawWire::kReply) return;
      ++figures_.replies;
      // A reply said goodbye (a logout served): the turn ends.
      if (Message(reply).Word(2) == 88) return;
    }
  }

  uint32_t seed_ = 62;
  std::mt19937 random_;
  int64_t total_ = 0;
  FuzzFigures figures_;
};

TEST_F(HostileClients, MutatedTrafficIsAnsweredOrClosedAndTheServerServesOn) {
  total_ = std::atoll(Env("HB_FUZZ_REQUESTS", "10000").c_str());
  ASSERT_NO_FATAL_FAILURE(CreateOnPort());
  const pid_t server = StartServer();
  ASSERT_GT(server, 0);
  Connection admin = Admin();
  ASSERT_EQ(admin.status, 0) << Output();
  ASSERT_EQ(RunCommitted(admin.session.get(),
                         {std::string("CREATE IDENT ") + kFuzzUser + " AS USER IDENTIFIED '" +
                              kFuzzPassword + "' WITH SCHEMA",
                          std::string("GRANT TABLE ON DATABANK USERDB TO ") + kFuzzUser}),
            "");
  // A normal client, logged in throughout as the fuzz user, whose session
  // handle the fuzzer plants in others' requests.
  Connection steady = Connect(port_, kFuzzUser, kFuzzPassword);
  ASSERT_EQ(steady.status, 0) << Output();
  ASSERT_EQ(RunCommitted(steady.session.get(),
                         {"CREATE TABLE FUZZ_T (K INT NOT NULL, V CHAR(4), PRIMARY KEY (K))",
                          "INSERT INTO FUZZ_T VALUES (1, 'one')"}),
            "");
  auto steady_serves = [&](const std::string& when) {
    std::string error;
    const auto rows = Rows(steady.session.get(), "SELECT K, V FROM FUZZ_T WHERE K = 1", &error);
    EXPECT_EQ(error, "") << when;
    EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"1", "one"}})) << when;
  };
  const int32_t foreign = steady.session->usr();
  int64_t checked = 0;
  while (figures_.requests < total_ && !HasFailure()) {
    const uint32_t kind = random_() % 20;
    if (kind == 0)
      MutatedHandshake();
    else if (kind == 1)
      RequestsAfterARefusedHandshake();
    else
      MutatedRequests(foreign);
    if (figures_.requests - checked >= 500) {
      checked = figures_.requests;
      steady_serves("after " + std::to_string(checked) + " requests");
      ASSERT_EQ(waitpid(server, nullptr, WNOHANG), 0) << "the server ended\n" << Output();
    }
  }
  steady_serves("at the end");
  Connection after = Connect(port_, kFuzzUser, kFuzzPassword);
  EXPECT_EQ(after.status, 0);
  std::printf(
      "[ figures ] seed %u: requests %lld (handshakes %lld, after a refused handshake %lld, "
      "interleaved %lld, another's session %lld), connections %lld, replies %lld, closes %lld\n",
      seed_, static_cast<long long>(figures_.requests), static_cast<long long>(figures_.handshakes),
      static_cast<long long>(figures_.after_refusal), static_cast<long long>(figures_.interleaved),
      static_cast<long long>(figures_.foreign_sessions),
      static_cast<long long>(figures_.connections), static_cast<long long>(figures_.replies),
      static_cast<long long>(figures_.closes));
  admin.session->Logout();
  steady.session->Logout();
  after.session->Logout();
  StopServer(server);
  const std::string out = Output();
  EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
  EXPECT_EQ(out.find("runtime error"), std::string::npos) << out;
}

}  // namespace
