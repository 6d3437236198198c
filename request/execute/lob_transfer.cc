// Large objects in pieces (lob_transfer.h). The object lives in the pages of
// the databank of the statement's table from its first piece on: the first
// piece allocates pages for the whole length, writes its bytes and records
// the runs in the databank's large-object directory; a later piece finds the
// pages again from the directory rows and writes on where the object's
// bytes end. A read finds them the same way. The server keeps no bytes
// between requests; of an object being written it keeps the identifier and
// the next position, so a piece can only continue an object the same
// statement began, never write into one that rows already hold.
#include "request/execute/lob_transfer.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "dk/control_area.h"
#include "dk/large_object.h"
#include "du/large_objects.h"
#include "du/record_access_words.h"
#include "du/transactions.h"
#include "interp/lob_store.h"
#include "interp/record_services.h"
#include "kernel/control_blocks.h"
#include "kernel/databank_control.h"
#include "kernel/lob_checks.h"
#include "kernel/statement_columns.h"
#include "kernel/statements.h"
#include "kernel/system_block.h"
#include "kernel/word_storage.h"
#include "platform/error_numbers.h"
#include "platform/thread_slots.h"
#include "request/execute/execution_internal.h"
#include "request/request_dispatcher.h"

namespace {

constexpr int32_t kWordStatus = 3;
constexpr int32_t kWordStatement = 5;
constexpr int32_t kWordCount = 6;
constexpr int32_t kWordTotal = 9;      // 116: the position
constexpr int32_t kWordPosition = 12;  // 116: bytes wanted in, still to come out
constexpr int32_t kWordLength = 14;    // 116: word 15 the bytes sent
constexpr int32_t kWordNumber = 16;
constexpr int32_t kWordIdentifier = 17;
constexpr int32_t kWordData = 20;
constexpr int32_t kFixedCount = 14;

// DKGLO1: a listed page holds no frame of the object.
constexpr int32_t kKernelInconsistent = -55;

// Description words of a statement part (its SND block).
constexpr int32_t kDescTotal = 0;
constexpr int32_t kDescStatementOffset = 4;
constexpr int32_t kDescStatementWords = 8;
constexpr int32_t kDescItemWords = 9;
constexpr int32_t kClientBlob = 37, kClientClob = 38, kClientNclob = 41;
// A locator: the identifier's words, then the length as a decimal.
constexpr int32_t kLocatorIdentifierBytes = 4 * LOB_ID_WORDS;
constexpr uint8_t kNullByte = 255;

// The most directory rows one object is read from.
constexpr int32_t kMostRuns = 1 << 20;

struct Request {
  int32_t* block;
  int32_t words;
  int32_t& operator()(int32_t k) const { return block[k - 1]; }
  int64_t Wide(int32_t k) const {
    return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(block[k - 1])) << 32 |
                                static_cast<uint32_t>(block[k]));
  }
  void SetWide(int32_t k, int64_t v) const {
    block[k - 1] = static_cast<int32_t>(static_cast<uint64_t>(v) >> 32);
    block[k] = static_cast<int32_t>(static_cast<uint64_t>(v) & 0xFFFFFFFF);
  }
  // The bytes from word 20 that arrived.
  int64_t DataBytes() const { return std::max<int64_t>(0, int64_t{words} - (kWordData - 1)) * 4; }
  uint8_t* Data() const { return reinterpret_cast<uint8_t*>(block + kWordData - 1); }
};

// The description (SND) of the statement's active part: its items, the
// result columns and then the input parameters, nine words each behind
// the statement words.
struct Description {
  int32_t snd = 0;
  int64_t total = 0, first_item = 0;
  int32_t columns = 0, parameters = 0;
  // Item `index` (from 0): its word, -1 past the block.
  int64_t Item(int64_t index) const {
    const int64_t item = first_item + kDescItemWords * index;
    return item + 3 > total ? -1 : item;
  }
};

bool ActiveDescription(int32_t* base, int32_t stm, Description* d) {
  const int32_t com = Wd(base, stm, STM_ACTIVE_COM);
  if (!InStorage(base, com, COM_DBGINF + 1)) return false;
  d->snd = Wd(base, com, COM_SND);
  if (d->snd <= 0 || !InStorage(base, d->snd, kDescStatementOffset + 1)) return false;
  d->total = Wd(base, d->snd, kDescTotal);
  const int64_t s = Wd(base, d->snd, kDescStatementOffset);
  if (d->total <= 0 || !InStorage(base, d->snd, d->total) || s < kDescStatementOffset + 1 ||
      s + kDescStatementWords > d->total)
    return false;
  d->columns = Wd(base, d->snd, static_cast<int32_t>(s + 3));
  d->parameters = Wd(base, d->snd, static_cast<int32_t>(s + 4));
  d->first_item = s + kDescStatementWords;
  return d->columns >= 0 && d->parameters >= 0;
}

bool IsLargeObjectCode(int32_t code) {
  code = std::abs(code);
  return code == kClientBlob || code == kClientClob || code == kClientNclob;
}

// Item `number` (from 1) of the active part's description: a result column,
// or with `parameter` an input parameter; true with its declared maximum
// when it is a large object.
bool LargeObjectItem(int32_t* base, int32_t stm, int32_t number, bool parameter, int64_t* maximum) {
  Description d;
  if (!ActiveDescription(base, stm, &d)) return false;
  if (number < 1 || number > (parameter ? d.parameters : d.columns)) return false;
  const int64_t item = d.Item((parameter ? d.columns : 0) + int64_t{number} - 1);
  if (item < 0 || !IsLargeObjectCode(Wd(base, d.snd, static_cast<int32_t>(item)))) return false;
  *maximum = static_cast<int64_t>(
      static_cast<uint64_t>(static_cast<uint32_t>(Wd(base, d.snd, static_cast<int32_t>(item + 2))))
          << 32 |
      static_cast<uint32_t>(Wd(base, d.snd, static_cast<int32_t>(item + 1))));
  return true;
}

// 0, or the invalid-handle report: a statement of the session's levels
// that has been opened and not released.
int32_t ActiveStatement(int32_t* base, int32_t usr, int32_t stm) {
  if (const int32_t rc = exec_internal::CheckStatement(base, usr, stm); rc != 0) return rc;
  const int32_t status = Wd(base, stm, STM_STATUS);
  if (status == STM_CREATED || status == STM_RELEASED || status == STM_CLOSE_PENDING ||
      status == STM_CLOSE_PENDING_IDLE)
    return DSBadHandle(base, usr);
  return 0;
}

int32_t ThreadReady(int32_t* base, int32_t usr) {
  StatusPair slot{};
  int32_t thr = 0;
  mdr_tls_get(&slot, &thr, TLS_SLOT_THR);
  if (slot.rc == 0 && thr != 0) return 0;
  Wd(base, usr, USR_RVEC_BITVEC) = 0;
  return ERR_THREAD_INIT_FAILED;
}

// The databank of the table whose record block is `record`: its DCB, 0
// when the block names none.
int32_t DatabankOf(int32_t* base, const int32_t* record) {
  const int32_t tcb = record[DUREC_OBJECT];
  if (tcb <= 0 || !InStorage(base, tcb, TCB_DCB + 1)) return 0;
  const int32_t dcb = Wd(base, tcb, TCB_DCB);
  return dcb > 0 && InStorage(base, dcb, DCB_DID + 1) ? dcb : 0;
}

// A piece list in the word storage: its capacity in pairs in the word in
// front of the list; given back when it goes.
class PieceList {
 public:
  PieceList(int32_t* base, int64_t pairs) : base_(base) {
    if (pairs < 1 || pairs > (INT32_MAX / 4 - 2) / 2) return;
    DSGetMem(base, &block_, static_cast<int32_t>(4 * (2 * pairs + 2)));
    if (block_ != 0) Wd(base, block_, 0) = static_cast<int32_t>(pairs);
  }
  ~PieceList() {
    if (block_ != 0) DSPoolMem(base_, &block_, 0, 0);
  }
  PieceList(const PieceList&) = delete;
  PieceList& operator=(const PieceList&) = delete;
  bool ok() const { return block_ != 0; }
  int32_t list() const { return block_ + 1; }

 private:
  int32_t* base_;
  int32_t block_ = 0;
};

// The pages of the object `identifier` as the directory rows of the
// databank of `record` list them, part by part: (page, page size) pairs.
int32_t ObjectPages(int32_t* base, int32_t usr, const int32_t* record, const int32_t* identifier,
                    std::vector<int32_t>* pairs) {
  for (int32_t part = 1; part <= kMostRuns; ++part) {
    int32_t d[LOBD_WORDS] = {};
    for (int32_t k = 0; k < LOB_ID_WORDS; ++k) d[LOBD_ID + k] = identifier[k];
    d[LOBD_PART] = part;
    int32_t status = 0;
    DUGetLob1(base, &status, record, usr, d);
    if (status > 0) break;
    if (status < 0) return status;
    const int32_t first = d[LOBD_LOCATION], size = d[LOBD_LOCATION + 2];
    const int32_t pages = d[LOBD_LOCATION + 3];
    if (first <= 0 || size < interp::kLobPageBytes || size % interp::kLobPageBytes != 0 ||
        pages <= 0 || pairs->size() / 2 + static_cast<size_t>(pages) > (size_t{1} << 24))
      return ERR_LOB_NOT_FOUND_NO_EXTENT;
    for (int32_t k = 0; k < pages; ++k) {
      const int64_t page = int64_t{first} + int64_t{k} * (size / interp::kLobPageBytes);
      if (page > INT32_MAX) return ERR_LOB_NOT_FOUND_NO_EXTENT;
      pairs->push_back(static_cast<int32_t>(page));
      pairs->push_back(size);
    }
  }
  return pairs->empty() ? ERR_LOB_NOT_FOUND_NO_EXTENT : 0;
}

// The pairs copied into a piece list of their own (ended by page 0).
int32_t FillList(int32_t* base, const std::vector<int32_t>& pairs, PieceList* list) {
  if (!list->ok()) return ERR_SQLPOOL_EXHAUSTED;
  for (size_t k = 0; k < pairs.size(); ++k)
    Wd(base, list->list(), static_cast<int32_t>(k)) = pairs[k];
  Wd(base, list->list(), static_cast<int32_t>(pairs.size())) = 0;
  return 0;
}

// Objects being written in pieces: by database, session and statement, the
// object's identifier, length, the position its next piece starts at and
// the start number of the transaction that holds its directory rows (0 for
// a loading session's, whose every piece commits on its own). Record
// access is told of each such object too: no row takes it until its last
// piece is in.
struct Writing {
  int32_t identifier[LOB_ID_WORDS];
  int64_t total;
  int64_t next;
  int32_t number;
  int32_t transaction;
};
using WritingKey = std::tuple<const int32_t*, int32_t, int32_t>;
std::mutex writing_lock;
std::map<WritingKey, Writing>& WritingObjects() {
  static std::map<WritingKey, Writing> objects;
  return objects;
}

// The start number of the session's open transaction, 0 without one.
int32_t OpenTransaction(int32_t* base, int32_t usr) {
  const int32_t tp = Wd(base, usr, USR_TP);
  if (tp == 0 || !InStorage(base, tp, TP_WORDS) || Wd(base, tp, TP_TRANSACTION_STATE) != 1)
    return 0;
  return Wd(base, tp, TP_TRANSACTION_NUMBER);
}

// The statement's entry ended (writing_lock held): no piece continues the
// object. Record access forgets it only when its last byte is in; an
// object given up unfinished stays one no row takes (its directory rows
// committed with a transaction that ended before the last piece).
void GiveUp(std::map<WritingKey, Writing>::iterator entry) {
  if (entry->second.next > entry->second.total)
    DULobWriting(std::get<0>(entry->first), entry->second.identifier, false);
  WritingObjects().erase(entry);
}

int32_t Failed(int32_t* base, int32_t usr, const char* routine, int32_t rc) {
  exec_internal::LogState(rc, routine);
  return exec_internal::Fail(base, usr, rc);
}

// Whether a statement of database `base` is writing the object now (its
// pages past the bytes put so far hold nothing yet).
bool BeingWritten(const int32_t* base, const int32_t* identifier) {
  std::lock_guard<std::mutex> guard(writing_lock);
  for (const auto& [key, o] : WritingObjects())
    if (std::get<0>(key) == base && std::equal(identifier, identifier + LOB_ID_WORDS, o.identifier))
      return true;
  return false;
}

// The directory's rows of an object no statement is writing name a page
// that does not hold it: the databank has lost the object. Answered and
// logged as the databank's corruption, the databank in the session's
// result vector, whose message then names it ("Databank USERDB corrupt").
int32_t LostObject(int32_t* base, int32_t usr, int32_t dcb) {
  exec_internal::LogState(ERR_DATABANK_CORRUPT, "DSGetLob3");
  Wd(base, usr, USR_RVEC_RCODE) = ERR_DATABANK_CORRUPT;
  Wd(base, usr, USR_RVEC_LID) = Wd(base, dcb, DCB_LID);
  Wd(base, usr, USR_RVEC_SEQNO) = -1;
  Wd(base, usr, USR_RVEC_BITVEC) = RVEC_MASK_DATABANK;
  return ERR_DATABANK_CORRUPT;
}

// `own_transaction`: the piece runs in a transaction of its own (a loading
// session's), which ends with it.
int32_t PutPiece(int32_t* base, const Request& w, int32_t usr, bool own_transaction) {
  const int32_t stm = w(kWordStatement);
  if (const int32_t rc = ActiveStatement(base, usr, stm); rc != 0) return rc;
  const int32_t number = w(kWordNumber);
  const int64_t total = w.Wide(kWordTotal), position = w.Wide(kWordPosition);
  const int64_t length = w.Wide(kWordLength);
  int64_t maximum = 0;
  if (!LargeObjectItem(base, stm, number, true, &maximum) || total <= 0)
    return exec_internal::Fail(base, usr, ERR_PARAMETER_COLUMN_NUMBER_OUT);
  // Positions and lengths are held to the object and to the bytes sent
  // before anything is added, so no sum can pass 64 bits.
  if (position < 1 || position > total || length < 0 || length > total - position + 1 ||
      length > w.DataBytes() || length > INT32_MAX)
    return exec_internal::Fail(base, usr, ERR_POSITION_PIECE_BEYOND_LOB);
  if (total > maximum) return exec_internal::Fail(base, usr, ERR_VALUE_LONGER_COLUMN_MAXIMUM);
  const int32_t status = Wd(base, stm, STM_STATUS);
  if (status == STM_WORK_TO_END || status == STM_AT_END) {
    int32_t end[3] = {0, usr, stm};
    if (DSStmWorkEnd(base, end) != 0) return end[0];
  }
  if (const int32_t rc = ThreadReady(base, usr); rc != 0) return rc;
  const int32_t handle = DSLobChkPut(base, stm);
  if (handle < 0) return exec_internal::Fail(base, usr, handle);
  const int32_t* record = &Wd(base, handle, 0);
  const int32_t dcb = DatabankOf(base, record);
  if (dcb == 0) return exec_internal::Fail(base, usr, ERR_LOB_NOT_FOUND_NO_EXTENT);
  int32_t rc = 0;
  DSStmStartTrans(base, &rc, stm, usr);
  if (rc < 0) return rc;
  // The directory rows are changes of the transaction under an order of
  // their own, before the statement's: a session that has run nothing yet
  // has none, and the kernel refuses a change under order 0.
  DSSetCursorOrder(base, usr, DSNextCursorOrder(base, usr));
  const WritingKey key{base, usr, stm};
  int32_t identifier[LOB_ID_WORDS] = {};
  if (position == 1) {
    DUGetLobdir1(base, &rc, identifier, record);
    if (rc != 0) return Failed(base, usr, "DSPutLob3", rc);
    int32_t unit = 3;
    DKGetSetting(&unit);
    unit -= LOP_FRAME_BYTES;
    if (unit <= 0) return Failed(base, usr, "DSPutLob3", ERR_LOB_NOT_FOUND_NO_EXTENT);
    PieceList list(base, total / std::min(unit, interp::kLobPageBytes - LOP_FRAME_BYTES) + 3);
    if (!list.ok()) return exec_internal::Fail(base, usr, ERR_SQLPOOL_EXHAUSTED);
    interp::DALobStore(base, &rc, usr, dcb, identifier, w.Data(), length, list.list(), record, 0,
                       total);
    if (rc != 0) return Failed(base, usr, "DSPutLob3", rc > 0 ? ERR_LOB_NOT_FOUND_NO_EXTENT : rc);
    DSLobDelivered(base, stm, identifier);
    DSLobHanded(base, usr, identifier);
    std::lock_guard<std::mutex> guard(writing_lock);
    // An object the statement left unfinished is given up for the new one.
    if (const auto earlier = WritingObjects().find(key); earlier != WritingObjects().end())
      GiveUp(earlier);
    Writing& o = WritingObjects()[key];
    std::copy_n(identifier, LOB_ID_WORDS, o.identifier);
    o.total = total;
    o.next = 1 + length;
    o.number = number;
    o.transaction = own_transaction ? 0 : OpenTransaction(base, usr);
    // Noted, or an earlier note of the identifier cleared, before its
    // statement can run.
    DULobWriting(base, identifier, length < total);
  } else {
    Writing o{};
    {
      std::lock_guard<std::mutex> guard(writing_lock);
      const auto found = WritingObjects().find(key);
      if (found == WritingObjects().end())
        return exec_internal::Fail(base, usr, ERR_LOB_NOT_FOUND_NO_EXTENT);
      // The object's directory rows were committed or rolled back with the
      // transaction that wrote its first piece: what a later piece wrote
      // would change bytes that transaction has ended, or pages that are
      // no longer the object's.
      if (!own_transaction && found->second.transaction != OpenTransaction(base, usr)) {
        GiveUp(found);
        return exec_internal::Fail(base, usr, ERR_LOB_NOT_FOUND_NO_EXTENT);
      }
      o = found->second;
    }
    for (int32_t k = 0; k < LOB_ID_WORDS; ++k) identifier[k] = w(kWordIdentifier + k);
    if (!std::equal(identifier, identifier + LOB_ID_WORDS, o.identifier) || o.number != number)
      return exec_internal::Fail(base, usr, ERR_LOB_NOT_FOUND_NO_EXTENT);
    if (o.total != total || o.next != position)
      return exec_internal::Fail(base, usr, ERR_POSITION_PIECE_BEYOND_LOB);
    std::vector<int32_t> pairs;
    if ((rc = ObjectPages(base, usr, record, identifier, &pairs)) != 0)
      return Failed(base, usr, "DSPutLob3", rc);
    PieceList list(base, static_cast<int64_t>(pairs.size() / 2) + 1);
    if ((rc = FillList(base, pairs, &list)) != 0) return exec_internal::Fail(base, usr, rc);
    rc = interp::DALobPut(base, usr, Wd(base, dcb, DCB_LID), identifier, list.list(), record,
                          position - 1, w.Data(), static_cast<int32_t>(length));
    if (rc != 0) return Failed(base, usr, "DSPutLob3", rc);
    std::lock_guard<std::mutex> guard(writing_lock);
    const auto found = WritingObjects().find(key);
    if (found != WritingObjects().end()) found->second.next = position + length;
  }
  if (position + length - 1 == total) {
    std::lock_guard<std::mutex> guard(writing_lock);
    if (const auto done = WritingObjects().find(key); done != WritingObjects().end()) GiveUp(done);
  }
  for (int32_t k = 0; k < LOB_ID_WORDS; ++k) w(kWordIdentifier + k) = identifier[k];
  return 0;
}

int32_t GetPiece(int32_t* base, const Request& w, int32_t usr) {
  const int32_t stm = w(kWordStatement);
  if (const int32_t rc = ActiveStatement(base, usr, stm); rc != 0) return rc;
  const int64_t position = w.Wide(kWordTotal), wanted = w.Wide(kWordPosition);
  int64_t maximum = 0;
  if (!LargeObjectItem(base, stm, w(kWordNumber), false, &maximum))
    return exec_internal::Fail(base, usr, ERR_PARAMETER_COLUMN_NUMBER_OUT);
  if (position < 1 || wanted <= 0 || position > maximum)
    return exec_internal::Fail(base, usr, ERR_POSITION_PIECE_BEYOND_LOB);
  // The kernel copies into the reply from word 20: no more than its room.
  const int32_t asked =
      static_cast<int32_t>(std::min<int64_t>({wanted, w.DataBytes(), int64_t{INT32_MAX}}));
  if (const int32_t rc = ThreadReady(base, usr); rc != 0) return rc;
  int32_t identifier[LOB_ID_WORDS];
  for (int32_t k = 0; k < LOB_ID_WORDS; ++k) identifier[k] = w(kWordIdentifier + k);
  const int32_t handle = DSLobChkGet(base, stm, identifier[2]);
  if (handle < 0) return exec_internal::Fail(base, usr, handle);
  // An object the statement did not deliver is none of its objects, whether
  // it exists or not: a reader of a view would otherwise read the object of
  // a row the view leaves out by naming its identifier.
  if (!DSLobWasDelivered(base, stm, identifier))
    return exec_internal::Fail(base, usr, ERR_LOB_NOT_FOUND_NO_EXTENT);
  const int32_t* record = &Wd(base, handle, 0);
  const int32_t dcb = DatabankOf(base, record);
  if (dcb == 0) return exec_internal::Fail(base, usr, ERR_LOB_NOT_FOUND_NO_EXTENT);
  std::vector<int32_t> pairs;
  if (const int32_t rc = ObjectPages(base, usr, record, identifier, &pairs); rc != 0)
    return Failed(base, usr, "DSGetLob3", rc);
  PieceList list(base, static_cast<int64_t>(pairs.size() / 2) + 1);
  if (const int32_t rc = FillList(base, pairs, &list); rc != 0)
    return exec_internal::Fail(base, usr, rc);
  int32_t get[LOB_WORDS] = {};
  get[LOB_DID] = Wd(base, dcb, DCB_LID);  // the kernel's key of the databank
  get[LOB_LIST] = list.list();
  for (int32_t k = 0; k < LOB_ID_WORDS; ++k) get[LOB_IDENTITY + k] = identifier[k];
  get[LOB_OFFSET] = static_cast<int32_t>(static_cast<uint64_t>(position - 1) & 0xFFFFFFFF);
  get[LOB_OFFSET + 1] = static_cast<int32_t>(static_cast<uint64_t>(position - 1) >> 32);
  get[LOB_COUNT] = asked;
  interp::RecordServices().lob_kernel(DKF_GLO1, get, w.Data());
  if (get[LOB_STATUS] == kKernelInconsistent && !BeingWritten(base, identifier))
    return LostObject(base, usr, dcb);
  if (get[LOB_STATUS] < 0)
    return Failed(base, usr, "DSGetLob3", get[LOB_STATUS] + ERR_DATABANK_KERNEL_BASE);
  const int32_t delivered = get[LOB_COUNT];
  if (delivered < 0 || delivered > asked)
    return Failed(base, usr, "DSGetLob3", ERR_MORE_BYTES_DELIVERED_ASKED);
  w(kWordLength) = 0;
  w(kWordLength + 1) = delivered;
  w(kWordCount) = (delivered + 3) / 4 + kFixedCount;
  // Fewer bytes than asked: the object ended, nothing more is to come.
  w.SetWide(kWordPosition, delivered < asked ? 0 : wanted - delivered);
  return 0;
}

// A request without its fixed words (through word 19): -16183, a reply
// of its first five words, nothing read or written past them.
bool TooShort(const Request& w) {
  if (w.words >= kWordData - 1) return false;
  w(kWordStatus) = ERR_ITEM_CODE_OUT_OF_RANGE;
  w(kWordCount) = 0;
  // The reply of code 116 is cut by the bytes word 15 names.
  if (w.words >= kWordLength + 1) w(kWordLength + 1) = 0;
  return true;
}

}  // namespace

namespace {

// A piece of a session that bulk-loads a table: its INSERT runs without a
// transaction, so the piece's pages and directory rows are committed in a
// transaction of their own (mode 2, as the load's own transactions), the
// object's count left at 0. The load's end counts the reference of each
// row it moves into the table, or gives the objects of a load that ends
// without its rows up (request/execute/table_load.cc).
int32_t PutLoadedPiece(int32_t* base, const Request& w, int32_t usr) {
  int32_t begin[2] = {2, usr};
  DSBTR3(base, begin);
  if (begin[0] != 0) return exec_internal::Fail(base, usr, begin[0]);
  const int32_t rc = PutPiece(base, w, usr, true);
  if (rc == 0) DSSetTransType(base, usr, 128);  // the commit returns once applied
  int32_t end[3] = {rc == 0 ? END_AUTOMATIC : END_ROLLBACK, usr, 0};
  DSEndTrans(base, end);
  return rc != 0 ? rc : end[0];
}

}  // namespace

void DSPutLob3(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  const Request w{block, words};
  if (TooShort(w)) return;
  const bool loading = InStorage(base, usr, USR_WORDS) && Wd(base, usr, USR_LOADCB) != 0 &&
                       DSGetTransState(base, usr) == 0;
  const int32_t rc = loading ? PutLoadedPiece(base, w, usr) : PutPiece(base, w, usr, false);
  w(kWordStatus) = rc;
  w(kWordCount) = kFixedCount;
}

void DSGetLob3(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  const Request w{block, words};
  if (TooShort(w)) return;
  const int32_t rc = GetPiece(base, w, usr);
  w(kWordStatus) = rc;
  if (rc != 0) {
    w(kWordCount) = kFixedCount;
    w(kWordLength) = 0;
    w(kWordLength + 1) = 0;
    w.SetWide(kWordPosition, 0);
  }
}

namespace {

// A varying item of a description: a result row carries its value and,
// behind it, its length field, two output fields of the statement.
constexpr int32_t kClientVarchar = 11, kClientVarbinary = 35, kClientNcharVarying = 40;
bool HasLengthField(int32_t code) {
  code = std::abs(code);
  return code == kClientVarchar || code == kClientVarbinary || code == kClientNcharVarying;
}

// Notes the objects of the large-object columns of one row, each that is
// not null: the row as DSMoveRowAt lays it out (the output fields back to
// back) in the `row_bytes` bytes at `row`, or, without one, the fields the
// statement holds now. The description counts columns, the program's
// output list fields: a varying column takes two (a large object behind
// one was looked for in the field before its own, and never noted).
void NoteObjectsOfRow(int32_t* base, int32_t usr, int32_t stm, const uint8_t* row,
                      int64_t row_bytes) {
  Description d;
  if (!ActiveDescription(base, stm, &d)) return;
  int64_t running = 0;
  int32_t field_number = 1;
  for (int32_t n = 1; n <= d.columns; ++n) {
    const int64_t item = d.Item(n - 1);
    if (item < 0) return;
    const int32_t code = Wd(base, d.snd, static_cast<int32_t>(item));
    uint8_t* field = nullptr;
    int32_t length = 0;
    if (StatementField(base, stm, true, field_number++, &field, &length) != 0) return;
    if (row != nullptr && running + length > row_bytes) return;
    const uint8_t* bytes = row != nullptr ? row + running : field;
    running += length;
    if (HasLengthField(code)) {
      if (StatementField(base, stm, true, field_number++, &field, &length) != 0) return;
      running += length;
      continue;
    }
    // The identifier's words, then the length's decimal: 255 there is null.
    if (!IsLargeObjectCode(code) || length <= kLocatorIdentifierBytes ||
        bytes[kLocatorIdentifierBytes] == kNullByte)
      continue;
    int32_t identifier[LOB_ID_WORDS];
    std::memcpy(identifier, bytes, kLocatorIdentifierBytes);
    if (identifier[0] != 0 || identifier[1] != 0 || identifier[2] != 0) {
      DSLobDelivered(base, stm, identifier);
      DSLobHanded(base, usr, identifier);
    }
  }
}

}  // namespace

int32_t CheckParameterObjects(int32_t* base, int32_t usr, int32_t stm) {
  Description d;
  if (!ActiveDescription(base, stm, &d)) return 0;
  bool any = false;
  for (int32_t p = 1; p <= d.parameters && !any; ++p) {
    const int64_t item = d.Item(d.columns + int64_t{p} - 1);
    any = item >= 0 && IsLargeObjectCode(Wd(base, d.snd, static_cast<int32_t>(item)));
  }
  if (!any) return 0;
  // One input field a host variable (a varying one's length inside it),
  // behind the fields of a scrollable result's row number and of the
  // imported descriptors, which no description counts.
  uint8_t* field = nullptr;
  int32_t length = 0;
  int32_t fields = 0;
  while (StatementField(base, stm, false, fields + 1, &field, &length) == 0) ++fields;
  const int32_t lead = fields - d.parameters;
  if (lead < 0) return ERR_LOB_NOT_FOUND_NO_EXTENT;
  for (int32_t p = 1; p <= d.parameters; ++p) {
    const int64_t item = d.Item(d.columns + int64_t{p} - 1);
    if (item < 0) return ERR_LOB_NOT_FOUND_NO_EXTENT;
    if (!IsLargeObjectCode(Wd(base, d.snd, static_cast<int32_t>(item)))) continue;
    if (StatementField(base, stm, false, lead + p, &field, &length) != 0 ||
        length <= kLocatorIdentifierBytes)
      return ERR_LOB_NOT_FOUND_NO_EXTENT;
    if (field[kLocatorIdentifierBytes] == kNullByte) continue;
    int32_t identifier[LOB_ID_WORDS];
    std::memcpy(identifier, field, kLocatorIdentifierBytes);
    if (identifier[0] == 0 && identifier[1] == 0 && identifier[2] == 0) continue;
    // An identifier is not a right to the object: a user who may change a
    // view's rows but not read its table would give a shown row the object
    // of a hidden one, and read it through the view.
    if (!DSLobWasHanded(base, usr, identifier)) return ERR_LOB_NOT_FOUND_NO_EXTENT;
  }
  return 0;
}

void NoteDeliveredObjects(int32_t* base, int32_t usr, int32_t stm) {
  NoteObjectsOfRow(base, usr, stm, nullptr, 0);
}

void NoteDeliveredRows(int32_t* base, int32_t usr, int32_t stm, const int32_t* area, int32_t at,
                       int32_t row_words, int32_t rows) {
  if (row_words <= 0) return;
  for (int32_t k = 0; k < rows; ++k)
    NoteObjectsOfRow(base, usr, stm,
                     reinterpret_cast<const uint8_t*>(area + at + int64_t{k} * row_words),
                     4 * int64_t{row_words});
}
