#pragma once

#include <functional>

namespace tovan {

// Asks a list for more once when fewer than `threshold` px remain below its visible part; asks again only after
// the list scrolled away from its end or a load has started and finished.
class ConversationLoadMoreTrigger {
 public:
  explicit ConversationLoadMoreTrigger(std::function<void()> onLoadMore, double threshold = 240)
      : m_onLoadMore(std::move(onLoadMore)), m_threshold(threshold) {}

  void setEnabled(bool enabled) { m_enabled = enabled; }
  // A load turning on allows the next request once it is over.
  void setLoading(bool loading) {
    if (loading && !m_loading) m_requested = false;
    m_loading = loading;
  }
  // Every scroll notification of the list: the extent left below the visible part.
  void scrolled(double extentAfter) {
    if (extentAfter > m_threshold) {
      m_requested = false;
      return;
    }
    if (!m_enabled || m_loading || m_requested) return;
    m_requested = true;
    if (m_onLoadMore) m_onLoadMore();
  }

 private:
  std::function<void()> m_onLoadMore;
  double m_threshold;
  bool m_enabled = true;
  bool m_loading = false;
  bool m_requested = false;
};

}  // namespace tovan
