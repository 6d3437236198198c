// The list-cell pool of the predicate normal form: 400 cells of three words
// (the node of one simple predicate, 0 when free; the next-list link; the
// next-member link; links are cell indexes, -1 for none). A normal form is a
// list of lists: the outer list runs through next-list links from the head
// cell of each member list, and a member list through next-member links.
#pragma once

#include <cstdint>

constexpr int32_t kQrtCells = 400;

struct QrtCell {
  int32_t node = 0;
  int32_t next_list = -1;
  int32_t next_member = -1;
};

struct QrtCellPool {
  QrtCell cells[kQrtCells];
  int32_t search = 0;  // the lowest index that may hold a free cell
  int32_t in_use = 0;
};

// qrcinit: every cell free, search position 0, none in use.
void qrcinit(QrtCellPool* pool);
// qrcalloc: the free cell at the search position, links -1, counted in use;
// the search position moves to the next free cell. -1 when no free cell
// follows the one it would take (so the last cell is never handed out).
int32_t qrcalloc(QrtCellPool* pool);
// qrcfree1: one cell free again.
void qrcfree1(QrtCellPool* pool, int32_t cell);
// qrcfree: every member of every list of a normal form free.
void qrcfree(QrtCellPool* pool, int32_t head);
// qrcappend: the second outer list after the last element of the first;
// the first (the second when the first is empty).
int32_t qrcappend(QrtCellPool* pool, int32_t first, int32_t second);
// qrcjoin: the second member list after the last member of the first.
int32_t qrcjoin(QrtCellPool* pool, int32_t first, int32_t second);
// qrccopy: a member list copied into new cells; -1 when the pool runs out
// (the cells it took are free again).
int32_t qrccopy(QrtCellPool* pool, int32_t members);
// qrcross: the product of two outer lists: for every element x of the first
// and every y of the second, in that order, a copy of x's members joined
// with a copy of y's; both inputs are freed. -1 when the pool runs out (the
// partial product is freed, the inputs too).
int32_t qrcross(QrtCellPool* pool, int32_t first, int32_t second);
