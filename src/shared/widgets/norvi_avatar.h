#pragma once

#include <QWidget>
#include <optional>

#include "shared/utils/avatar_sources.h"

namespace tovan {

class AvatarImageLoad;

// The avatar's frame shape, in index order.
enum class NorviAvatarShape { rounded, circle };

// One avatar: its picture (a built-in asset or an http(s) address), or the gradient placeholder of its index
// when it has none, or the broken-image placeholder when the picture cannot be had. The fallback address is
// used only when the image address is empty.
class NorviAvatar : public QWidget {
  Q_OBJECT
 public:
  enum class Content { placeholder, failure, loading, image };

  NorviAvatar(int placeholderIndex, double size, const QString& imageUrl = QString(),
              std::optional<QString> fallbackUrl = std::nullopt, NorviAvatarShape shape = NorviAvatarShape::rounded,
              QWidget* parent = nullptr);

  void setPlaceholderIndex(int index);
  void setAvatarSize(double size);
  void setImageUrl(const QString& imageUrl, std::optional<QString> fallbackUrl = std::nullopt);
  void setShape(NorviAvatarShape shape);

  // What is drawn now.
  Content content() const;
  // The source picked for the addresses, none when there is none or it failed at once.
  std::optional<AvatarImageSource> source() const;

  // The source of an image address with its fallback, and whether the load failed at once.
  struct Resolution {
    std::optional<AvatarImageSource> source;
    bool failed = false;
  };
  static Resolution resolve(const QString& imageUrl, const std::optional<QString>& fallbackUrl);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void reload();

  int m_placeholderIndex;
  double m_size;
  QString m_imageUrl;
  std::optional<QString> m_fallbackUrl;
  NorviAvatarShape m_shape;
  Resolution m_resolution;
  AvatarImageLoad* m_load;
};

}  // namespace tovan
