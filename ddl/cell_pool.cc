// The list-cell pool of the predicate normal form. Every walk along links is
// bounded by the pool's size, so a link that loops cannot hold a caller.
#include "ddl/cell_pool.h"

namespace {

bool Valid(int32_t cell) {
  return cell >= 0 && cell < kQrtCells;
}

// The first free cell at or after `from`, -1 when none.
int32_t FreeFrom(const QrtCellPool* pool, int32_t from) {
  for (int32_t i = from < 0 ? 0 : from; i < kQrtCells; ++i) {
    if (pool->cells[i].node == 0) return i;
  }
  return -1;
}

int32_t LastAlong(const QrtCellPool* pool, int32_t cell, bool list) {
  for (int32_t steps = 0; steps < kQrtCells; ++steps) {
    const int32_t next = list ? pool->cells[cell].next_list : pool->cells[cell].next_member;
    if (!Valid(next)) break;
    cell = next;
  }
  return cell;
}

void FreeMembers(QrtCellPool* pool, int32_t members) {
  for (int32_t steps = 0; Valid(members) && steps < kQrtCells; ++steps) {
    const int32_t next = pool->cells[members].next_member;
    qrcfree1(pool, members);
    members = next;
  }
}

}  // namespace

void qrcinit(QrtCellPool* pool) {
  for (QrtCell& c : pool->cells) c = QrtCell{};
  pool->search = 0;
  pool->in_use = 0;
}

int32_t qrcalloc(QrtCellPool* pool) {
  const int32_t cell = FreeFrom(pool, pool->search);
  if (cell < 0) return -1;
  const int32_t next = FreeFrom(pool, cell + 1);
  if (next < 0) return -1;
  pool->cells[cell].next_list = -1;
  pool->cells[cell].next_member = -1;
  ++pool->in_use;
  pool->search = next;
  return cell;
}

void qrcfree1(QrtCellPool* pool, int32_t cell) {
  if (!Valid(cell)) return;
  pool->cells[cell] = QrtCell{};
  --pool->in_use;
  if (cell < pool->search) pool->search = cell;
}

void qrcfree(QrtCellPool* pool, int32_t head) {
  for (int32_t steps = 0; Valid(head) && steps < kQrtCells; ++steps) {
    const int32_t next = pool->cells[head].next_list;
    FreeMembers(pool, head);
    head = next;
  }
}

int32_t qrcappend(QrtCellPool* pool, int32_t first, int32_t second) {
  if (!Valid(first)) return second;
  pool->cells[LastAlong(pool, first, true)].next_list = second;
  return first;
}

int32_t qrcjoin(QrtCellPool* pool, int32_t first, int32_t second) {
  if (!Valid(first)) return second;
  pool->cells[LastAlong(pool, first, false)].next_member = second;
  return first;
}

int32_t qrccopy(QrtCellPool* pool, int32_t members) {
  int32_t head = -1;
  int32_t tail = -1;
  for (int32_t steps = 0; Valid(members) && steps < kQrtCells; ++steps) {
    const int32_t cell = qrcalloc(pool);
    if (cell < 0) {
      FreeMembers(pool, head);
      return -1;
    }
    pool->cells[cell].node = pool->cells[members].node;
    if (tail < 0) {
      head = cell;
    } else {
      pool->cells[tail].next_member = cell;
    }
    tail = cell;
    members = pool->cells[members].next_member;
  }
  return head;
}

int32_t qrcross(QrtCellPool* pool, int32_t first, int32_t second) {
  int32_t result = -1;
  bool failed = false;
  for (int32_t x = first, xs = 0; Valid(x) && xs < kQrtCells && !failed;
       x = pool->cells[x].next_list, ++xs) {
    for (int32_t y = second, ys = 0; Valid(y) && ys < kQrtCells;
         y = pool->cells[y].next_list, ++ys) {
      const int32_t left = qrccopy(pool, x);
      const int32_t right = left < 0 ? -1 : qrccopy(pool, y);
      if (left < 0 || right < 0) {
        FreeMembers(pool, left);
        failed = true;
        break;
      }
      result = qrcappend(pool, result, qrcjoin(pool, left, right));
    }
  }
  qrcfree(pool, first);
  qrcfree(pool, second);
  if (!failed) return result;
  qrcfree(pool, result);
  return -1;
}
