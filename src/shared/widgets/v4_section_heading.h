#pragma once

#include <QWidget>
#include <optional>

namespace tovan {

// A section title (18 px, primary text) with an optional note (12 px, tertiary text) at the right end,
// both on one bottom-aligned row.
class V4SectionHeading : public QWidget {
  Q_OBJECT
 public:
  explicit V4SectionHeading(const QString& title, std::optional<QString> note = std::nullopt,
                            QWidget* parent = nullptr);

  void setTitle(const QString& title);
  void setNote(std::optional<QString> note);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString m_title;
  std::optional<QString> m_note;
};

}  // namespace tovan
