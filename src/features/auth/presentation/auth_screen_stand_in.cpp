#include "features/auth/presentation/auth_screen_stand_in.h"

#include <QLabel>
#include <QVBoxLayout>

#include "core/async/detached.h"
#include "shared/widgets/frame_scheduler.h"

namespace tovan {

AuthScreenStandIn::AuthScreenStandIn(std::function<QCoro::Task<void>()> warmUp, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("authScreen"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(32, 32, 32, 32);
  layout->addStretch(2);
  auto* brand = new QLabel(QStringLiteral("Tovan"), this);
  brand->setObjectName(QStringLiteral("authBrand"));
  brand->setAlignment(Qt::AlignCenter);
  QFont brandFont = brand->font();
  brandFont.setPixelSize(32);
  brand->setFont(brandFont);
  layout->addWidget(brand);
  auto* notice = new QLabel(QStringLiteral("登录"), this);
  notice->setAlignment(Qt::AlignCenter);
  layout->addWidget(notice);
  layout->addStretch(3);
  if (warmUp) {
    FrameScheduler::instance().afterNextFrame(
        this, [warmUp] { runDetached(warmUp(), QStringLiteral("Network warm-up failed")); });
  }
}

}  // namespace tovan
