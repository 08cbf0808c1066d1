#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "features/friends/data/friends_models.h"

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tovan {

class HomeScreenState;
class LocalSearchPageHeader;

// The add-friend page: finds users by e-mail, phone or user id and sends a friend request with an optional note.
// Pushed on the home's route stack, or shown in the wide contacts pane with a close action that returns that pane
// to the notifications.
class AddFriendPage : public QWidget {
  Q_OBJECT
 public:
  AddFriendPage(HomeScreenState* home, std::function<void()> onClose = {}, QWidget* parent = nullptr);

  QLineEdit* searchField() const;
  QLineEdit* noteField() const { return m_note; }
  const QList<SearchResultDto>& results() const { return m_results; }
  bool hasSearched() const { return m_hasSearched; }
  bool isSearching() const { return m_searching; }
  const std::optional<QString>& errorText() const { return m_error; }
  bool canSearch() const;
  // The button of a result's tile (none for the current user).
  QPushButton* buttonFor(const QString& userId) const;

  QCoro::Task<void> search();
  QCoro::Task<void> sendRequest(QString userId);

 Q_SIGNALS:
  // Every toast the page shows over itself.
  void toastShown(const QString& message);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void handleTextChanged();
  void rebuildBody();
  QWidget* buildResultTile(const SearchResultDto& result);
  QString buttonLabelFor(const SearchResultDto& result) const;
  void toast(const QString& message);
  void close();

  QPointer<HomeScreenState> m_home;
  std::function<void()> m_onClose;
  LocalSearchPageHeader* m_header;
  QWidget* m_bodyHost;
  QVBoxLayout* m_bodyLayout;
  QWidget* m_body = nullptr;
  QLineEdit* m_note = nullptr;
  QString m_noteText;
  QSet<QString> m_sent;
  bool m_hasSearched = false;
  bool m_searching = false;
  std::optional<QString> m_error;
  std::optional<QString> m_pendingSend;
  QList<SearchResultDto> m_results;
  int m_searchGeneration = 0;
};

}  // namespace tovan
