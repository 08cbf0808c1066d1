#pragma once

#include <QPointer>
#include <QWidget>

namespace tovan {

// The weight of a header title, in index order: 400, 500, 600.
enum class V4HeaderLevel { regular, page, primary };

// The page header of the visual system: a one-line title (18 px) with an optional leading and trailing view,
// either centred over the whole width or in one row.
class V4Header : public QWidget {
  Q_OBJECT
 public:
  explicit V4Header(const QString& title = QString(), QWidget* parent = nullptr);

  void setTitle(const QString& title);
  QString title() const { return m_title; }
  void setCentered(bool centered);
  void setCompact(bool compact);
  void setLevel(V4HeaderLevel level);
  V4HeaderLevel level() const { return m_level; }
  // The header takes ownership; nullptr removes the view.
  void setLeading(QWidget* leading);
  void setTrailing(QWidget* trailing);

  static QFont::Weight weightOf(V4HeaderLevel level);
  QFont titleFont() const;
  // Where the title is drawn.
  QRect titleRect() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QMargins padding() const;
  int titleLineHeight() const;
  int contentHeight() const;
  void relayout();
  void replace(QPointer<QWidget>& slot, QWidget* widget);

  QString m_title;
  bool m_centered = false;
  bool m_compact = false;
  V4HeaderLevel m_level = V4HeaderLevel::page;
  QPointer<QWidget> m_leading;
  QPointer<QWidget> m_trailing;
};

}  // namespace tovan
