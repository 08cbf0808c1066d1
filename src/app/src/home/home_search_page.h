#pragma once

#include <qcoro/qcorotask.h>
#include <QStringList>
#include <QWidget>
#include <memory>

#include "app/src/home/home_search_conversation_binding.h"

class QLabel;
class QStackedWidget;

namespace tovan {

class HomeScreen;
class LocalSearchPageHeader;
class LocalSearchResultList;
class PreferenceStore;

enum class HomeSearchScope { conversations, contacts };

// The recent queries of the home search, one list per account under "home_search_recent_queries." + the account's
// id. Signing in as another account removes the lists of every other account.
class HomeSearchRecentStore {
 public:
  static inline const QString kKey = QStringLiteral("home_search_recent_queries");
  static constexpr int kStoredCount = 4;

  HomeSearchRecentStore(PreferenceStore* store, QString accountId)
      : m_store(store), m_key(keyFor(std::move(accountId))) {}

  static QString keyFor(const QString& accountId) { return kKey + QLatin1Char('.') + accountId; }
  QString key() const { return m_key; }

  // Trimmed, non-empty, the first 4. A stored value that is not a list of texts raises.
  QCoro::Task<QStringList> read();
  QCoro::Task<void> save(QStringList queries);
  QCoro::Task<void> clear();

  static QStringList normalised(const QStringList& queries);
  // Removes the recent queries of every account but the given one (and the list once kept per installation).
  static QCoro::Task<void> removeOtherAccounts(PreferenceStore* store, QString keptAccountId);

 private:
  PreferenceStore* m_store;
  QString m_key;
};

// The home's full search page: local conversations and messages, or the contacts; the recent queries before
// anything is typed.
class HomeSearchPage : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kShownRecentCount = 8;

  HomeSearchPage(HomeScreen* home, HomeSearchScope scope, PreferenceStore* store = nullptr, QWidget* parent = nullptr);
  ~HomeSearchPage() override;

  HomeSearchScope scope() const { return m_scope; }
  const QStringList& recentQueries() const { return m_recent; }
  const QList<HomeSearchResult>& currentResults() const { return m_results; }
  LocalSearchPageHeader* header() const { return m_header; }
  LocalSearchResultList* resultList() const { return m_list; }
  HomeConversationSearchBinding* binding() const { return m_binding.get(); }

  // The field's search action.
  void submitSearch(const QString& text);
  void fillInRecentQuery(const QString& query);
  void clearRecentSearches();
  // The new recent list after submitting a query: it first, then the others that differ from it in lower case,
  // at most 8.
  static QStringList recentAfterSubmit(const QString& query, const QStringList& recent);

 Q_SIGNALS:
  // The recent queries were read.
  void recentLoaded();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QCoro::Task<void> loadRecent();
  void rebuild();
  QList<HomeSearchResult> contactResults(const QString& needle) const;
  void openConversation(std::shared_ptr<Conversation> row, std::optional<QString> highlightId);
  void close();

  HomeScreen* m_home;
  HomeSearchScope m_scope;
  HomeSearchRecentStore m_recentStore;
  QStringList m_recent;
  std::unique_ptr<HomeConversationSearchBinding> m_binding;
  QList<HomeSearchResult> m_results;
  LocalSearchPageHeader* m_header = nullptr;
  QLabel* m_scopeLine = nullptr;
  QStackedWidget* m_body = nullptr;
  class RecentSearchSection* m_recentSection = nullptr;
  LocalSearchResultList* m_list = nullptr;
};

// Pushes the search page on the route stack of the context.
void pushHomeSearchPage(QWidget* context, HomeScreen* home, HomeSearchScope scope);

}  // namespace tovan
