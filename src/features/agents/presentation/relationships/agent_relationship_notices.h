#pragma once

#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

#include "shared/widgets/icon_glyph.h"

class QPushButton;

namespace tovan {

// A turning arc (size × size) centred in the widget; it turns only while shown.
class AgentRelationshipSpinner : public QWidget {
  Q_OBJECT
 public:
  explicit AgentRelationshipSpinner(int size = 24, int height = 48, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {m_size, m_height}; }
  bool isTurning() const { return m_timer.isActive(); }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  int m_size;
  int m_height;
  int m_angle = 0;
  QTimer m_timer;
};

// A row of the icon (or, without one, the agent badge), then the title, the body and an optional outlined
// button. Key: "agent-relationship-notice-padding-" + title.
QWidget* createAgentRelationshipInlineNotice(std::optional<IconGlyph> icon, const QString& title, const QString& body,
                                             std::optional<QString> buttonLabel = std::nullopt,
                                             std::function<void()> onPressed = {}, QWidget* parent = nullptr);

// "暂时无法读取" with an outlined "重试".
QWidget* createAgentRelationshipGroupErrorNotice(std::function<void()> onRetry, QWidget* parent = nullptr);

// An outlined button in the accent colour, following the theme.
QPushButton* createAgentRelationshipOutlinedButton(const QString& label, QWidget* parent = nullptr);

namespace agent_relationship_icons {
IconGlyph lock();
IconGlyph cloudOff();
IconGlyph expandMore();
IconGlyph history();
IconGlyph rule();
}  // namespace agent_relationship_icons

}  // namespace tovan
