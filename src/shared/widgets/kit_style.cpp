#include "shared/widgets/kit_style.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHash>
#include <QThread>
#include <QWidget>
#include <cmath>
#include <optional>
#include <vector>

#include "core/theme/appearance.h"

namespace tovan {

namespace {

// The colours setKeptPaletteColor() keeps in its widget's palette, set again after each polish of the widget.
class KeptPaletteColors final : public QObject {
 public:
  static KeptPaletteColors* of(QWidget* widget) {
    if (auto* kept = widget->findChild<QObject*>(kObjectName, Qt::FindDirectChildrenOnly)) {
      return static_cast<KeptPaletteColors*>(kept);
    }
    return new KeptPaletteColors(widget);
  }

  void set(std::initializer_list<std::pair<QPalette::ColorRole, QColor>> colors) {
    for (const auto& [role, color] : colors) m_colors.insert(role, color);
    apply();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A polish puts back the palette of an earlier polish, then sends StyleChange.
    if (watched == m_widget && event->type() == QEvent::StyleChange) apply();
    return false;
  }

 private:
  static inline const QString kObjectName = QStringLiteral("tovanKeptPaletteColors");

  explicit KeptPaletteColors(QWidget* widget) : QObject(widget), m_widget(widget) {
    setObjectName(kObjectName);
    widget->installEventFilter(this);
  }

  void apply() {
    QPalette palette = m_widget->palette();
    bool changed = false;
    for (auto it = m_colors.cbegin(); it != m_colors.cend(); ++it) {
      for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        if (palette.isBrushSet(group, it.key()) && palette.color(group, it.key()) == it.value()) continue;
        palette.setColor(group, it.key(), it.value());
        changed = true;
      }
    }
    if (changed) m_widget->setPalette(palette);
  }

  QWidget* m_widget;
  QHash<QPalette::ColorRole, QColor> m_colors;
};

// One font object per inputs: Qt keeps the engines a font resolved to with the object, so text measured with a kept
// font does not go through the font database again.
struct KeptFont {
  std::optional<QString> family;
  double scale;
  double px;
  QFont::Weight weight;
  QFont font;
};
constexpr std::size_t kMaxKeptFonts = 64;

// The interface thread's kept fonts, in a plain static: a thread_local with a destructor registers it with the dynamic
// loader at its first use, and that waits while another thread loads a library. Other threads keep none.
std::vector<KeptFont>* keptFonts() {
  static std::vector<KeptFont> interfaceThread;
  const QCoreApplication* application = QCoreApplication::instance();
  return application && QThread::currentThread() == application->thread() ? &interfaceThread : nullptr;
}

}  // namespace

QColor withOpacity(const QColor& color, double opacity) {
  QColor out = color;
  out.setAlpha(static_cast<int>(std::lround(255.0 * std::clamp(opacity, 0.0, 1.0))));
  return out;
}

QColor alphaBlend(const QColor& foreground, const QColor& background) {
  const int alpha = foreground.alpha();
  if (alpha == 0) return background;
  const int invAlpha = 255 - alpha;
  int backAlpha = background.alpha();
  if (backAlpha == 255) {
    return QColor((alpha * foreground.red() + invAlpha * background.red()) / 255,
                  (alpha * foreground.green() + invAlpha * background.green()) / 255,
                  (alpha * foreground.blue() + invAlpha * background.blue()) / 255, 255);
  }
  backAlpha = (backAlpha * invAlpha) / 255;
  const int outAlpha = alpha + backAlpha;
  return QColor((foreground.red() * alpha + background.red() * backAlpha) / outAlpha,
                (foreground.green() * alpha + background.green() * backAlpha) / outAlpha,
                (foreground.blue() * alpha + background.blue() * backAlpha) / outAlpha, outAlpha);
}

double kitTextPx(double px) { return px * Appearance::instance().textScale(); }

QFont kitFont(double px, QFont::Weight weight) {
  const auto& family = Appearance::instance().theme().fontFamily;
  const double scale = Appearance::instance().textScale();
  std::vector<KeptFont>* kept = keptFonts();
  if (kept) {
    for (const KeptFont& entry : *kept) {
      if (entry.px == px && entry.weight == weight && entry.scale == scale && entry.family == family) {
        return entry.font;
      }
    }
  }
  AppTextStyle style = CorvaneAppTheme::appFontStyle(family);
  style.size = px;
  QFont font = style.font(scale);
  font.setWeight(weight);
  if (kept) {
    if (kept->size() == kMaxKeptFonts) kept->clear();
    kept->push_back({family, scale, px, weight, font});
  }
  return font;
}

void applyBoxShadow(QWidget* widget, const BoxShadow& shadow) {
  auto* effect = qobject_cast<QGraphicsDropShadowEffect*>(widget->graphicsEffect());
  if (!shadow.color.isValid() || shadow.color.alpha() == 0) {
    if (effect) widget->setGraphicsEffect(nullptr);
    return;
  }
  if (!effect) {
    effect = new QGraphicsDropShadowEffect(widget);
    widget->setGraphicsEffect(effect);
  }
  effect->setColor(shadow.color);
  effect->setOffset(shadow.offset);
  // A blur radius of the visual system spreads about half again as far as Qt's blur radius.
  effect->setBlurRadius(shadow.blurRadius * 1.5);
}

void followAppearance(QWidget* widget, std::function<void()> onChange) {
  if (!onChange) {
    onChange = [widget] {
      widget->updateGeometry();
      widget->update();
    };
  }
  QObject::connect(&Appearance::instance(), &Appearance::changed, widget, std::move(onChange));
}

void setKeptPaletteColor(QWidget* widget, QPalette::ColorRole role, const QColor& color) {
  KeptPaletteColors::of(widget)->set({{role, color}});
}

void setKeptPaletteColors(QWidget* widget, std::initializer_list<std::pair<QPalette::ColorRole, QColor>> colors) {
  KeptPaletteColors::of(widget)->set(colors);
}

}  // namespace tovan
