#pragma once

#include <qcoro/qcorotask.h>
#include <QWidget>
#include <functional>

namespace tovan {

// Stand-in for the sign-in screen until the sign-in feature lands: it shows the brand and a notice,
// and runs the network warm-up after its first frame as the real screen will.
class AuthScreenStandIn : public QWidget {
  Q_OBJECT
 public:
  explicit AuthScreenStandIn(std::function<QCoro::Task<void>()> warmUp, QWidget* parent = nullptr);
};

}  // namespace tovan
