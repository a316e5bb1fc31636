/*
 * Computes page starts from the current first row and the total, holding no state.
 */
#include "chat/history_paging.h"

namespace history_paging {

unsigned first(unsigned) {
    return 1;
}

// From row 21 this gives 11, then 1; at 10 or below it stays, so the subtraction cannot wrap.
unsigned previous(unsigned first_row) {
    return first_row > kPageRows ? first_row - kPageRows : first_row;
}

unsigned next(unsigned first_row, unsigned total) {
    const unsigned n = first_row + kPageRows;
    return n > total && n > kPageRows ? first_row : n;
}

// Steps past the end, then back one page: from row 1 of 25, 1 + 10 * (24 / 10 + 1) = 31, then 21.
// With exactly 20 rows it gives 21, then 11.
unsigned last(unsigned first_row, unsigned total) {
    unsigned n = first_row > total ? first_row
                                   : first_row + kPageRows * ((total - first_row) / kPageRows + 1);
    if (n > total && n > kPageRows) {
        n -= kPageRows;
    }
    return n;
}

} // namespace history_paging
