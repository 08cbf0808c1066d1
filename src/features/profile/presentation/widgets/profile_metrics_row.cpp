/*
 * Shows three counts as equal cards. The friend and agent numbers are pushed in through
 * setCounts(), while the group number is pulled from a view model that setGroupMetrics() attaches
 * and whose changed signal brings a reread. Each card builds and styles its own labels and paints
 * its own background; the row keeps pointers to the value labels alone and writes the numbers
 * straight into them. The label texts are also what the value getters return, so no second copy of
 * the counts exists.
 */
#include "features/profile/presentation/widgets/profile_metrics_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "features/profile/presentation/providers/profile_group_metrics_view_model.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/nearest_navigator.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

// A small card: the value above its label on the alternate panel colour.
class ProfileMetric : public QWidget {
 public:
  ProfileMetric(const QString& label, QWidget* parent) : QWidget(parent) {
    m_value = new QLabel(QStringLiteral("0"), this);
    m_label = new QLabel(label, this);
    for (QLabel* text : {m_value, m_label}) text->setAlignment(Qt::AlignHCenter);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 9, 4, 9);
    column->setSpacing(2);
    column->addWidget(m_value);
    column->addWidget(m_label);
    followAppearance(this, [this] { restyle(); });
    restyle();
  }
  QLabel* value() const { return m_value; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const V4ThemeColors colors = V4ThemeColors::of(this);
    QPainterPath path;
    // The half-pixel inset keeps the 1 px border, which is centred on the path, inside the widget:
    // on a card 100 px wide the path runs from 0.5 to 99.5 and the stroke covers 0 to 100.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
    painter.fillPath(path, colors.alternatePanel);
    painter.setPen(QPen(colors.border, 1));
    painter.drawPath(path);
  }

 private:
  void restyle() {
    const V4ThemeColors colors = V4ThemeColors::of(this);
    m_value->setFont(kitFont(18, QFont::DemiBold));
    // The labels stay transparent so that the rounded card painted by the parent shows behind the
    // text.
    m_value->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(styleSheetColor(colors.primaryText)));
    m_label->setFont(kitFont(11));
    m_label->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(styleSheetColor(colors.secondaryText)));
    update();
  }

  QLabel* m_value;
  QLabel* m_label;
};

}  // namespace

ProfileMetricsRow::ProfileMetricsRow(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("profileMetrics:row"));
  auto* friends = new ProfileMetric(QStringLiteral("好友"), this);
  auto* groups = new ProfileMetric(QStringLiteral("群聊"), this);
  groups->setObjectName(QStringLiteral("profileMetric:groups"));
  auto* agents = new ProfileMetric(QStringLiteral("智能体"), this);
  m_friends = friends->value();
  m_groupCount = groups->value();
  m_agents = agents->value();
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  for (QWidget* card : {static_cast<QWidget*>(friends), static_cast<QWidget*>(groups), static_cast<QWidget*>(agents)}) {
    // The same stretch factor on each card shares out the free width evenly.
    row->addWidget(card, 1);
  }
}

// The group count is left alone here, since it comes from the view model.
void ProfileMetricsRow::setCounts(int friendCount, int agentCount) {
  m_friends->setText(QString::number(friendCount));
  m_agents->setText(QString::number(agentCount));
}

void ProfileMetricsRow::setGroupMetrics(ProfileGroupMetricsViewModel* viewModel) {
  // Setting the view model already in use only rereads its count, so a second connection to the
  // same signal is not made. Null takes this short way only when no live connection is held;
  // otherwise it goes on to the disconnect below.
  if (viewModel == m_groups && (viewModel || !m_groupConnection)) {
    refreshGroups();
    return;
  }
  // The old connection has to go before the new one is stored over it, or the earlier view model
  // would go on triggering refreshes. On the first call there is nothing connected and this does
  // nothing.
  disconnect(m_groupConnection);
  m_groups = viewModel;
  if (viewModel) {
    m_groupConnection = connect(viewModel, &ProfileGroupMetricsViewModel::changed, this, [this] { refreshGroups(); });
  }
  refreshGroups();
}

QString ProfileMetricsRow::friendValue() const { return m_friends->text(); }
QString ProfileMetricsRow::groupValue() const { return m_groupCount->text(); }
QString ProfileMetricsRow::agentValue() const { return m_agents->text(); }

void ProfileMetricsRow::refreshGroups() {
  // The guarded pointer turns null when the view model is destroyed, so from then on a refresh
  // gives 0 rather than reading a dead object.
  m_groupCount->setText(QString::number(m_groups ? m_groups->activeGroupCount() : 0));
}

}  // namespace tovan
