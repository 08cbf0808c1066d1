#pragma once

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

class QVariantAnimation;

namespace tovan {

class NorviAvatar;

// One row of the source list: the source's default agent avatar, its name and, when selected, a check mark
// that fades in. "Codex" and "Claude Code" are shown dimmed with "开发中..." and cannot be chosen.
class AgentSourceTile : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kFadeMs = 120;

  AgentSourceTile(const QString& source, bool selected, std::function<void()> onTap, QWidget* parent = nullptr);

  QString source() const { return m_source; }
  bool isSelected() const { return m_selected; }
  bool isEnabledSource() const { return m_enabled; }
  void setSelected(bool selected);
  // Whether the source can be chosen in this client.
  static bool isSelectable(const QString& source);
  // The list's first and last rows round their highlight with the box.
  void setEdges(bool first, bool last);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QString m_source;
  bool m_selected;
  bool m_enabled;
  bool m_hovered = false;
  bool m_first = false;
  bool m_last = false;
  double m_checkOpacity;
  std::function<void()> m_onTap;
  NorviAvatar* m_avatar;
  QVariantAnimation* m_fade;
};

// The bordered list of agent sources, one row per source with thin dividers indented past the avatars.
class AgentSourceSelector : public QWidget {
  Q_OBJECT
 public:
  AgentSourceSelector(QStringList sources, QString selected, std::function<void(const QString&)> onSelect,
                      QWidget* parent = nullptr);

  // Rebuilds the rows when the list changed; otherwise only moves the selection.
  void setSources(const QStringList& sources, const QString& selected);
  QStringList sources() const { return m_sources; }
  QString selected() const { return m_selected; }
  QList<AgentSourceTile*> tiles() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuild();

  QStringList m_sources;
  QString m_selected;
  std::function<void(const QString&)> m_onSelect;
  QList<QPointer<AgentSourceTile>> m_tiles;
};

}  // namespace tovan
