#pragma once

#include <algorithm>

namespace tovan {

// How many hits of a local search are shown: 50 at first, 50 more on each load-more. Hits arriving later do not
// enlarge the shown part; they only make more available.
struct LocalSearchPagination {
  static constexpr int kPageSize = 50;
  int visibleCount = 0;

  void reset(int total) { visibleCount = std::min(total, kPageSize); }
  void reconcile(int total) {
    if (visibleCount == 0 && total > 0) {
      reset(total);
    } else {
      visibleCount = std::min(visibleCount, total);
    }
  }
  void loadMore(int total) { visibleCount = std::min(visibleCount + kPageSize, total); }
  bool hasMore(int total) const { return visibleCount < total; }
};

}  // namespace tovan
