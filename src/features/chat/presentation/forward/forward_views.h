#pragma once

#include <qcoro/qcorotask.h>
#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>
#include <optional>

#include "core/async/one_shot.h"
#include "features/chat/model/forward_models.h"
#include "shared/widgets/icon_glyph.h"

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace tovan {

// The chat actions' own glyphs ("assets/images/chat_actions/<name>.svg").
IconGlyph chatActionGlyph(const char* name);

// Shows a page: pushed on the window's navigator, or as a full-window overlay without one. Answers false (and
// deletes the page) when the window has neither.
bool presentChatPage(QWidget* context, QWidget* page);
// Takes a page shown by presentChatPage away.
void dismissChatPage(QWidget* page);

// A sheet at the bottom of the window over a dimming barrier (black at the given opacity). It closes on a
// barrier press or Escape; closing answers through onClosed once. The content is laid out at the window's
// width (at most 560 px, centred).
class ChatBottomSheet : public QWidget {
  Q_OBJECT
 public:
  ChatBottomSheet(QWidget* window, QWidget* content, double barrierOpacity, bool dragHandle);
  ~ChatBottomSheet() override;
  // Shows it in the window's overlay (or over the window without one).
  void open(QWidget* context);
  void close();
  QWidget* content() const { return m_content; }
  void setOnClosed(std::function<void()> onClosed) { m_onClosed = std::move(onClosed); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void place();
  QWidget* m_panel;
  QWidget* m_content;
  double m_barrierOpacity;
  bool m_dragHandle;
  bool m_closed = false;
  std::function<void()> m_onClosed;
};

// The forward mode sheet: "逐条转发", "合并转发" and "取消" (rows keyed "forward-mode-single",
// "forward-mode-combined", "forward-mode-cancel"). Answers the mode, none when cancelled or dismissed.
QCoro::Task<std::optional<ForwardMode>> showForwardModePicker(QWidget* context);

// "转发方式：<mode>\n消息 n 条\n会话 t 个".
QString forwardConfirmationText(int messageCount, ForwardMode mode, int targetCount);
// "确认转发" with that text; true only for "确认转发".
QCoro::Task<bool> showForwardConfirmationDialog(QWidget* context, int messageCount, ForwardMode mode, int targetCount);

// The picker's rows: the filtered targets with their chosen flag.
class ForwardTargetListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { TargetIndexRole = Qt::UserRole + 1, ChosenRole, DisabledRole, SubtitleRole, CircleRole };
  explicit ForwardTargetListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}
  void setRows(QList<ForwardTarget> rows, QSet<QString> chosen);
  const ForwardTarget* targetAt(int row) const;
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  QList<ForwardTarget> m_rows;
  QSet<QString> m_chosen;
};

// "选择转发会话": a search field ("搜索会话"), "已选 N", the filtered targets (title or subtitle containing the
// query, case ignored) and "下一步", which finishes with the chosen targets in the order given. At most
// maxSelection are chosen ("最多选择 N 个会话"); a target with a disabled reason toasts it and stays unchosen.
class ForwardTargetPickerPage : public QWidget {
  Q_OBJECT
 public:
  ForwardTargetPickerPage(QList<ForwardTarget> targets, int maxSelection, QWidget* parent = nullptr);

  QList<ForwardTarget> filteredTargets() const;
  QList<ForwardTarget> selectedTargets() const;
  void setQuery(const QString& query);
  void toggleTarget(const ForwardTarget& target);
  QListView* listView() const { return m_list; }
  QLineEdit* searchField() const { return m_search; }
  QPushButton* nextButton() const { return m_next; }
  QLabel* countLabel() const { return m_count; }

 Q_SIGNALS:
  // "下一步" with the chosen targets, or the back button with none.
  void finished(std::optional<QList<tovan::ForwardTarget>> targets);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void refresh();
  QList<ForwardTarget> m_targets;
  int m_maxSelection;
  QString m_query;
  QSet<QString> m_chosen;
  QLineEdit* m_search;
  QLabel* m_count;
  QPushButton* m_next;
  QStackedWidget* m_body;
  QListView* m_list;
  ForwardTargetListModel* m_model;
};

// Shows the picker as a page (the window's navigator when there is one, else a full-window overlay) and
// answers the chosen targets, none when the user went back.
QCoro::Task<std::optional<QList<ForwardTarget>>> pickForwardTargets(QWidget* context, QList<ForwardTarget> targets,
                                                                    int maxSelection);

// The sheet that lists a forward's failed targets: the title, one row per target (title and reason) and
// "重试失败目标" (key "forward-result-retry").
class ForwardResultSheet : public QWidget {
  Q_OBJECT
 public:
  ForwardResultSheet(ForwardResultViewData data, std::function<void()> onRetry, QWidget* parent = nullptr);
  QPushButton* retryButton() const { return m_retry; }

 private:
  QPushButton* m_retry;
};

// Opens ForwardResultSheet as a bottom sheet with a drag handle; the retry closes it first, then runs onRetry.
ChatBottomSheet* showForwardResultSheet(QWidget* context, ForwardResultViewData data, std::function<void()> onRetry);

}  // namespace tovan
