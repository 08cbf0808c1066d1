#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

class QPushButton;

namespace tovan {

// The picker's fixed categories, in display order.
struct EmojiCategory {
  QString name;   // "frequent", "smileys", "gestures", "objects"
  QString label;  // "常用", "笑脸", "手势", "物品"
  QStringList emoji;
};
const QList<EmojiCategory>& chatComposerEmojiCategories();

// A painted grid of emoji: 8 square columns, no spacing. Hover and keyboard focus are drawn; a click chooses a
// cell, and so do Enter and Space once the arrow keys have put the keyboard on one (no cell is current before).
// Cells carry the tooltip "插入表情" and are read out as "插入表情 " followed by the emoji.
class ChatComposerEmojiGrid : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kColumns = 8;
  static constexpr double kEmojiPx = 24;

  explicit ChatComposerEmojiGrid(QWidget* parent = nullptr);
  void setEmoji(QStringList emoji);
  const QStringList& emoji() const { return m_emoji; }
  int count() const { return static_cast<int>(m_emoji.size()); }
  QRect cellRect(int index) const;
  int indexAt(const QPoint& position) const;
  // "chat-composer-emoji-item-" + the emoji.
  static QString cellKey(const QString& emoji) { return QStringLiteral("chat-composer-emoji-item-") + emoji; }
  int currentIndex() const { return m_current; }
  // Chooses the cell as a click does (assistive technology presses cells through it).
  void choose(int index);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 Q_SIGNALS:
  void chosen(const QString& emoji);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  int cellSize() const;

  QStringList m_emoji;
  int m_hovered = -1;
  int m_current = -1;
};

// The emoji sheet: the title "表情", a row of category chips and the grid of the current category, which is
// "常用" when the sheet opens. Choosing an emoji runs the insert action.
class ChatComposerEmojiPickerSheet : public QWidget {
  Q_OBJECT
 public:
  explicit ChatComposerEmojiPickerSheet(std::function<void(QString)> insert, QWidget* parent = nullptr);

  QString currentCategory() const { return m_current; }
  void selectCategory(const QString& name);
  ChatComposerEmojiGrid* grid() const { return m_grid; }

 Q_SIGNALS:
  void closeRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void restyle();

  std::function<void(QString)> m_insert;
  QString m_current;
  QList<QPushButton*> m_chips;
  ChatComposerEmojiGrid* m_grid = nullptr;
  QWidget* m_title = nullptr;
};

// Shows the sheet at the bottom of the context's window over a dimming barrier (half the window tall); a
// choice inserts and closes it; a click on the barrier or Escape closes it without a choice. The keyboard focus
// then goes to focusAfter (the composer's text field), else back to where it was. Completes when the sheet is
// closed.
QCoro::Task<void> showChatComposerEmojiPicker(QWidget* context, std::function<void(QString)> insert,
                                              QWidget* focusAfter = nullptr);

}  // namespace tovan
