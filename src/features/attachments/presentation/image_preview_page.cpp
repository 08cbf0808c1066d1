/*
 * Lays a black page over a host widget and shows one picture of a list at a time. The arrow
 * buttons, the keys and the wheel end in setCurrentIndex(), which clamps m_index, refreshes the
 * bar and asks for a repaint. paintEvent() looks the current picture up in AttachmentImageCache
 * and draws it, or a status text while there is none; the cache's changed signal brings the next
 * repaint. open() builds and places the page, and close() reports closed once and schedules its
 * deletion.
 */
#include "features/attachments/presentation/image_preview_page.h"

#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QToolButton>
#include <QWheelEvent>
#include <cmath>

#include "core/theme/fixed_colors.h"
#include "features/attachments/presentation/attachment_image_cache.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/overlay_layer.h"
#include "shared/widgets/style_sheet_color.h"

namespace tovan {
namespace {

constexpr int kBarHeight = 52;

QColor mediaForeground(double opacity = 1.0) {
  return withOpacity(QColor::fromRgba(fixed_colors::kMediaForeground), opacity);
}

// A white icon of the glyph (the viewer is black in both themes), sharp at the screen's pixel ratio.
QIcon whiteGlyphIcon(const IconGlyph& glyph, double ratio) {
  const int side = int(std::ceil(24 * ratio));
  QPixmap pixmap(side, side);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  paintIconGlyph(painter, QRectF(0, 0, side, side), glyph, mediaForeground());
  painter.end();
  // Set only after painting: the painter above works in raw pixels, and a ratio set earlier would
  // scale its coordinates a second time.
  pixmap.setDevicePixelRatio(ratio);
  return QIcon(pixmap);
}

QToolButton* viewerButton(const QString& asset, const QString& tooltip, const QString& name, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setIcon(whiteGlyphIcon(IconGlyph{asset}, parent ? parent->devicePixelRatioF() : 1.0));
  button->setIconSize(QSize(24, 24));
  button->setToolTip(tooltip);
  button->setAccessibleName(tooltip);
  button->setCursor(Qt::PointingHandCursor);
  // Tab focus only, so a mouse click leaves the keyboard with the page and Left, Right and Escape
  // go on working.
  button->setFocusPolicy(Qt::TabFocus);
  // The viewer is black in both themes, so its controls are white.
  button->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: transparent; border: none;"
                                       " padding: 6px; }"
                                       " QToolButton:hover { background: %2; border-radius: 8px; }"
                                       " QToolButton:disabled { color: %3; }")
                            .arg(styleSheetColor(mediaForeground()), styleSheetColor(mediaForeground(0.12)),
                                 styleSheetColor(mediaForeground(0.3))));
  return button;
}

}  // namespace

ImagePreviewPage::ImagePreviewPage(QList<ImagePreviewSource> sources, int startIndex,
                                   std::function<void(QString value)> onSave, bool showSave, QWidget* parent)
    : QWidget(parent), m_sources(std::move(sources)), m_onSave(std::move(onSave)) {
  setObjectName(QStringLiteral("image-preview-page"));
  setFocusPolicy(Qt::StrongFocus);
  // With three sources a start of 7 becomes 2 and -1 becomes 0; an empty list is handled apart
  // because clamp needs an upper bound not below the lower one.
  m_index = m_sources.isEmpty() ? 0 : std::clamp(startIndex, 0, int(m_sources.size()) - 1);
  m_back =
      viewerButton(glyphs::arrowBack().assetPath, QStringLiteral("返回"), QStringLiteral("image-preview-back"), this);
  connect(m_back, &QToolButton::clicked, this, &ImagePreviewPage::close);
  if (showSave) {
    m_save = viewerButton(QStringLiteral("assets/images/attachments/download.svg"), QStringLiteral("保存"),
                          QStringLiteral("image-preview-save"), this);
    m_save->setEnabled(!m_sources.isEmpty());
    connect(m_save, &QToolButton::clicked, this, [this] {
      if (m_onSave && m_index >= 0 && m_index < m_sources.size()) m_onSave(m_sources[m_index].value);
    });
  }
  m_previous = viewerButton(QStringLiteral("assets/images/attachments/chevron_left.svg"), QStringLiteral("上一张"),
                            QStringLiteral("image-preview-previous"), this);
  m_next = viewerButton(QStringLiteral("assets/images/attachments/chevron_right.svg"), QStringLiteral("下一张"),
                        QStringLiteral("image-preview-next"), this);
  connect(m_previous, &QToolButton::clicked, this, [this] { setCurrentIndex(m_index - 1); });
  connect(m_next, &QToolButton::clicked, this, [this] { setCurrentIndex(m_index + 1); });
  m_position = new QLabel(this);
  m_position->setStyleSheet(
      QStringLiteral("color: %1; background: transparent;").arg(styleSheetColor(mediaForeground())));
  m_position->setFont(kitFont(14));
  m_position->setAlignment(Qt::AlignCenter);
  // The lookup is repeated in paintEvent(), so a repaint is enough here. A hidden page needs none,
  // as showing it paints it.
  connect(&AttachmentImageCache::instance(), &AttachmentImageCache::changed, this, [this] {
    if (isVisible()) update();
  });
  updateBar();
}

// A page destroyed without close(), for example with its host, still reports closed; m_closed
// keeps that to one signal.
ImagePreviewPage::~ImagePreviewPage() {
  if (!m_closed) Q_EMIT closed();
}

ImagePreviewPage* ImagePreviewPage::open(QWidget* context, QList<ImagePreviewSource> sources, int startIndex,
                                         std::function<void(QString value)> onSave, bool showSave) {
  if (!context || sources.isEmpty()) return nullptr;
  QWidget* window = context->window();
  OverlayLayer* overlay = OverlayLayer::of(context);
  auto* page = new ImagePreviewPage(std::move(sources), startIndex, std::move(onSave), showSave,
                                    overlay ? static_cast<QWidget*>(overlay) : window);
  QWidget* host = overlay ? static_cast<QWidget*>(overlay) : window;
  host->installEventFilter(page);
  page->setGeometry(host->rect());
  if (overlay) overlay->insert(page, true);
  page->show();
  page->raise();
  // Key events go to the focused widget, so without this the arrow keys and Escape would not reach
  // the page.
  page->setFocus();
  return page;
}

// Paging stops at the ends instead of wrapping: with three pictures at index 2, a request for 3
// clamps back to 2 and returns. Callers may therefore pass m_index plus or minus one unchecked.
void ImagePreviewPage::setCurrentIndex(int index) {
  if (m_sources.isEmpty()) return;
  const int clamped = std::clamp(index, 0, int(m_sources.size()) - 1);
  if (clamped == m_index) return;
  m_index = clamped;
  updateBar();
  update();
}

// m_closed is set before the signal, so a receiver that calls close() again returns at once.
// Deletion is deferred because the back button's click or keyPressEvent() may still be running.
void ImagePreviewPage::close() {
  if (m_closed) return;
  m_closed = true;
  Q_EMIT closed();
  if (auto* overlay = qobject_cast<OverlayLayer*>(parentWidget())) overlay->remove(this);
  hide();
  deleteLater();
}

// Has to run after each change of m_index. The position counts from 1, so index 1 of five pictures
// reads 2 / 5.
void ImagePreviewPage::updateBar() {
  const int count = int(m_sources.size());
  m_position->setText(count > 1 ? QStringLiteral("%1 / %2").arg(m_index + 1).arg(count) : QString());
  m_previous->setVisible(count > 1);
  m_next->setVisible(count > 1);
  m_previous->setEnabled(m_index > 0);
  m_next->setEnabled(m_index < count - 1);
}

// The side margins clear the arrow buttons, which reach 52 in from each edge. A page of 1000 x 700
// leaves 888 x 624.
QRect ImagePreviewPage::imageArea() const { return rect().adjusted(56, kBarHeight + 8, -56, -16); }

// Follows the host's size; the base's result lets the host go on to handle the event itself.
bool ImagePreviewPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  return QWidget::eventFilter(watched, event);
}

void ImagePreviewPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  m_back->setGeometry(8, 6, 48, 40);
  if (m_save) m_save->setGeometry(width() - 56, 6, 48, 40);
  m_position->setGeometry(width() / 2 - 60, 6, 120, 40);
  m_previous->setGeometry(4, height() / 2 - 24, 48, 48);
  m_next->setGeometry(width() - 52, height() / 2 - 24, 48, 48);
}

void ImagePreviewPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor::fromRgba(fixed_colors::kMediaBackground));
  if (m_sources.isEmpty()) return;
  const ImagePreviewSource& source = m_sources[m_index];
  const QRect area = imageArea();
  const double dpr = devicePixelRatioF();
  // The cache is asked in device pixels: 888 x 624 at a ratio of 1.5 becomes 1332 x 936, and the
  // division by the ratio below brings the picture back to logical size.
  const QSize pixels(int(std::lround(area.width() * dpr)), int(std::lround(area.height() * dpr)));
  QImage image;
  const AttachmentImageCache::State state = AttachmentImageCache::instance().lookupFitted(
      source.value, source.kind == ImagePreviewSource::Kind::network, pixels, &image);
  if (state == AttachmentImageCache::State::ready) {
    image.setDevicePixelRatio(dpr);
    const QSizeF shown = QSizeF(image.size()) / dpr;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // QRect::center() is a whole pixel, and the half moves on to its middle: an area 887 wide from
    // 56 gives 499, with the true centre at 499.5.
    painter.drawImage(QRectF(area.center().x() - shown.width() / 2 + 0.5, area.center().y() - shown.height() / 2 + 0.5,
                             shown.width(), shown.height()),
                      image);
    return;
  }
  painter.setPen(mediaForeground(160 / 255.0));
  painter.setFont(kitFont(14));
  if (state == AttachmentImageCache::State::failed) {
    paintIconGlyph(painter, QRectF(area.center().x() - 24, area.center().y() - 40, 48, 48), glyphs::brokenImage(),
                   mediaForeground(160 / 255.0));
    painter.drawText(QRect(area.left(), area.center().y() + 16, area.width(), 24), Qt::AlignCenter,
                     QStringLiteral("图片加载失败"));
  } else {
    painter.drawText(area, Qt::AlignCenter, QStringLiteral("加载中…"));
  }
}

void ImagePreviewPage::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    // Returning without the base call keeps these keys accepted; the base ignores the others,
    // which lets them travel to the parent.
    case Qt::Key_Escape: close(); return;
    case Qt::Key_Left: setCurrentIndex(m_index - 1); return;
    case Qt::Key_Right: setCurrentIndex(m_index + 1); return;
    default: QWidget::keyPressEvent(event);
  }
}

void ImagePreviewPage::wheelEvent(QWheelEvent* event) {
  // Both axes are added, so a sideways wheel pages too. One event moves one picture whatever its
  // size: -120 goes to the next, 120 to the previous.
  const int delta = event->angleDelta().y() + event->angleDelta().x();
  if (delta != 0) setCurrentIndex(m_index + (delta < 0 ? 1 : -1));
  event->accept();
}

// Accepted here, or the press would travel on to the host beneath the page.
void ImagePreviewPage::mousePressEvent(QMouseEvent* event) { event->accept(); }

}  // namespace tovan
