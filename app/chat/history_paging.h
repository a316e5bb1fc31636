// Where the history viewer's page starts after each paging key, ten lines a
// page. Comparisons are unsigned, as the viewer has always made them, so a
// conversation that shrank under a later page still pages sensibly.
#pragma once

namespace history_paging {

inline constexpr unsigned kPageRows = 10;

// Each returns the new first row (1-based); the same value: nothing to do.
unsigned first(unsigned first_row);
unsigned previous(unsigned first_row);
unsigned next(unsigned first_row, unsigned total);
unsigned last(unsigned first_row, unsigned total);

} // namespace history_paging
