/*
 * Keeps the list of public agents for one query and extends it page by page. load and search both
 * go through loadPage, which starts a new generation and replaces the list, while loadMore appends
 * under the generation it finds. Each request holds a guard that watches this generation, so an
 * answer that comes after a newer first-page load is dropped without touching the state.
 */
#include "features/agent_public_space/presentation/providers/agent_public_space_view_model.h"

#include <exception>

namespace tovan {
namespace {

// Needs a stored exception, not a null pointer; the callers ask only when no page arrived, so
// their catch has run.
QString spaceFailureMessage(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const AgentPublicSpaceException& error) {
    return error.message();
  } catch (...) {
    return AgentPublicSpaceViewModel::kLoadFailed;
  }
}

}  // namespace

AgentPublicSpaceViewModel::AgentPublicSpaceViewModel(std::shared_ptr<AgentPublicSpaceRepository> repository,
                                                     QObject* parent)
    : QObject(parent), m_repository(std::move(repository)) {}

void AgentPublicSpaceViewModel::setState(AgentPublicSpaceState state) {
  m_state = std::move(state);
  Q_EMIT changed();
}

QCoro::Task<void> AgentPublicSpaceViewModel::load() { return loadPage(m_state.query); }

QCoro::Task<void> AgentPublicSpaceViewModel::search(QString text) { return loadPage(text.trimmed()); }

QCoro::Task<void> AgentPublicSpaceViewModel::loadPage(QString query) {
  // Must come before guard.watch below: it makes the guards of earlier requests fail, whereas
  // advancing after the watch would make this load drop its own answer.
  m_generation.advance();
  AgentPublicSpaceState next = m_state;
  next.query = query;
  next.isLoading = true;
  // A next page of the previous list is dropped when it comes back.
  next.isLoadingMore = false;
  next.page = 1;
  next.errorMessage.reset();
  setState(std::move(next));

  AwaitGuard guard(this);
  guard.watch(m_generation);
  const std::shared_ptr<AgentPublicSpaceRepository> repository = m_repository;
  std::optional<AgentPublicPage> page;
  std::exception_ptr failure;
  try {
    QCoro::Task<AgentPublicPage> request = repository->listAgents(query, 1);
    page = co_await std::move(request);
  } catch (...) {
    failure = std::current_exception();
  }
  // When a newer load has taken over, isLoading belongs to that load and must stay as it is.
  if (!guard) co_return;
  AgentPublicSpaceState done = m_state;
  done.isLoading = false;
  if (page) {
    done.items = page->items;
    done.page = page->page;
    done.hasMore = page->hasMore;
  } else {
    done.errorMessage = spaceFailureMessage(failure);
  }
  setState(std::move(done));
}

QCoro::Task<void> AgentPublicSpaceViewModel::loadMore() {
  // The flag is raised before the first wait, so repeated calls while scrolling request a page
  // only once.
  if (m_state.isLoading || m_state.isLoadingMore || !m_state.hasMore) co_return;
  AgentPublicSpaceState next = m_state;
  next.isLoadingMore = true;
  next.errorMessage.reset();
  setState(std::move(next));

  AwaitGuard guard(this);
  guard.watch(m_generation);
  const std::shared_ptr<AgentPublicSpaceRepository> repository = m_repository;
  const QString query = m_state.query;
  // With page 2 received last this asks for page 3. m_state.page moves on only with an answer, so
  // after a failure the next call asks for page 3 again.
  const int pageNumber = m_state.page + 1;
  std::optional<AgentPublicPage> page;
  std::exception_ptr failure;
  try {
    QCoro::Task<AgentPublicPage> request = repository->listAgents(query, pageNumber);
    page = co_await std::move(request);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard) co_return;
  AgentPublicSpaceState done = m_state;
  done.isLoadingMore = false;
  if (page) {
    done.items.append(page->items);
    // Taken from the answer and not from pageNumber, so the next request counts on from what the
    // server reported.
    done.page = page->page;
    done.hasMore = page->hasMore;
  } else {
    done.errorMessage = spaceFailureMessage(failure);
  }
  setState(std::move(done));
}

}  // namespace tovan
