#pragma once

#include <QMetaType>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "features/chat/domain/search/chat_message_search_view_model.h"

class QLabel;
class QStackedWidget;

namespace tovan {

class LiveChatRepository;
class LocalSearchPageHeader;
class LocalSearchResultList;

// "搜索聊天记录": the search inside one conversation's cached messages. Pushed on the route stack; it is popped
// with a QVariant holding the ChatMessageSearchSelection of the chosen hit, or with nothing.
class ChatMessageSearchPage : public QWidget {
  Q_OBJECT
 public:
  static inline const QString kEmptyText = QStringLiteral("没有找到相关聊天记录");

  ChatMessageSearchPage(QString conversationId, LiveChatRepository* repository, QWidget* parent = nullptr);
  ChatMessageSearchPage(QString conversationId, std::shared_ptr<ChatLocalSearchSource> source,
                        QWidget* parent = nullptr);
  ~ChatMessageSearchPage() override;

  ChatMessageSearchViewModel* viewModel() const { return m_viewModel; }
  LocalSearchResultList* resultList() const { return m_list; }
  LocalSearchPageHeader* header() const { return m_header; }
  // Replaces popping the nearest route stack (tests, embedding).
  void setOnClose(std::function<void(std::optional<ChatMessageSearchSelection>)> onClose) {
    m_onClose = std::move(onClose);
  }

  // A row's title and subtitle for a hit.
  static QString resultTitle(const DmMessage& message);
  static QString resultSubtitle(const DmMessage& message);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void build();
  void redraw();
  void select(int row);
  void close(std::optional<ChatMessageSearchSelection> selection);

  ChatMessageSearchViewModel* m_viewModel;
  LocalSearchPageHeader* m_header = nullptr;
  QStackedWidget* m_body = nullptr;
  QLabel* m_empty = nullptr;
  LocalSearchResultList* m_list = nullptr;
  std::function<void(std::optional<ChatMessageSearchSelection>)> m_onClose;
  bool m_closed = false;
};

}  // namespace tovan

Q_DECLARE_METATYPE(tovan::ChatMessageSearchSelection)
