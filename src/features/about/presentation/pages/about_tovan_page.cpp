/*
 * Lays out a header above a vertically centred mark, name and version label, and binds the label
 * to a view model. Each view model belongs to one repository: bindViewModel() retires the old one,
 * connects the new one, shows its initial state and only then starts the read. Results come back
 * through changed() to refresh(). The back button and Escape both end in handleBack(), while
 * restyle() sets colours and fonts at construction and from the appearance callback.
 */
#include "features/about/presentation/pages/about_tovan_page.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "core/theme/fixed_colors.h"
#include "features/about/data/about_repository.h"
#include "features/about/presentation/providers/about_tovan_view_model.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/navigator.h"
#include "shared/widgets/nearest_navigator.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_header.h"
#include "shared/widgets/v4_icon_button.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

// The about mark, 44 × 44, in the brand blue.
class AboutMark : public QWidget {
 public:
  explicit AboutMark(QWidget* parent) : QWidget(parent) { setFixedSize(44, 44); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    paintIconGlyph(painter, QRectF(rect()), IconGlyph{QStringLiteral("assets/images/profile_settings/about.svg")},
                   QColor::fromRgba(fixed_colors::kAccentBlue));
  }
};

}  // namespace

AboutTovanPage::AboutTovanPage(std::shared_ptr<AboutRepository> repository, std::function<void()> onBack,
                               QWidget* parent)
    : QWidget(parent),
      m_repository(std::move(repository)),
      m_onBack(std::move(onBack)),
      m_name(new QLabel(QStringLiteral("Tovan"), this)),
      m_version(new QLabel(this)) {
  setObjectName(QStringLiteral("aboutTovanPage"));
  // A QWidget subclass does not paint a style sheet background without this attribute.
  setAttribute(Qt::WA_StyledBackground, true);
  auto* header = new V4Header(QStringLiteral("关于Tovan"), this);
  auto* back = new V4IconButton(glyphs::arrowBack(), QStringLiteral("返回"), true);
  back->setObjectName(QStringLiteral("aboutTovanBack"));
  back->setOnPressed([this] { handleBack(); });
  header->setLeading(back);
  m_name->setObjectName(QStringLiteral("aboutTovanName"));
  m_version->setObjectName(QStringLiteral("aboutTovanVersion"));
  m_name->setAlignment(Qt::AlignHCenter);
  m_version->setAlignment(Qt::AlignHCenter);

  auto* content = new QWidget(this);
  auto* centre = new QVBoxLayout(content);
  centre->setContentsMargins(24, 0, 24, 0);
  centre->setSpacing(0);
  // This stretch and the equal one below the version share the spare height, which keeps the group
  // in the middle.
  centre->addStretch(1);
  centre->addWidget(new AboutMark(content), 0, Qt::AlignHCenter);
  centre->addSpacing(14);
  // The layout moves both labels from the page to content, so content's margins and stretches
  // apply to them.
  centre->addWidget(m_name);
  centre->addSpacing(8);
  centre->addWidget(m_version);
  centre->addStretch(1);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(header);
  column->addWidget(content, 1);
  followAppearance(this, [this] { restyle(); });
  // The direct call gives the first look without relying on followAppearance() to run its callback
  // at once.
  restyle();
  bindViewModel();
}

// The view model is a child that lives until the base destructor deletes it. Disposing it here
// keeps a late result from reaching refresh() on a partly destroyed page.
AboutTovanPage::~AboutTovanPage() {
  if (m_viewModel) m_viewModel->dispose();
}

void AboutTovanPage::setRepository(std::shared_ptr<AboutRepository> repository) {
  // The same pointer keeps the current view model and its label, without a second read.
  if (repository == m_repository) return;
  m_repository = std::move(repository);
  bindViewModel();
}

QString AboutTovanPage::versionLabel() const { return m_version->text(); }

void AboutTovanPage::bindViewModel() {
  if (m_viewModel) {
    // deleteLater() leaves the old object alive until the event loop runs, so it is disposed
    // first; otherwise its pending read could still trigger a refresh.
    m_viewModel->dispose();
    m_viewModel->deleteLater();
  }
  m_viewModel = new AboutTovanViewModel(m_repository, this);
  connect(m_viewModel, &AboutTovanViewModel::changed, this, [this] { refresh(); });
  // Shows the new view model's placeholder in place of the previous repository's version. load()
  // comes last so that a read which finishes at once still finds the connection made.
  refresh();
  m_viewModel->load();
}

void AboutTovanPage::refresh() {
  if (m_viewModel) m_version->setText(m_viewModel->state().versionLabel);
}

// The callback replaces popping altogether. Without one the nearest Navigator among the ancestors
// is popped, and if there is none nothing happens.
void AboutTovanPage::handleBack() {
  if (m_onBack) {
    m_onBack();
    return;
  }
  for (QWidget* at = parentWidget(); at; at = at->parentWidget()) {
    if (auto* navigator = qobject_cast<Navigator*>(at)) {
      navigator->pop();
      return;
    }
  }
}

void AboutTovanPage::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    handleBack();
    return;
  }
  // Other keys go to the base class, which leaves them unaccepted so that they can travel on to
  // the parent.
  QWidget::keyPressEvent(event);
}

void AboutTovanPage::restyle() {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  // The id selector limits the background to the page itself; a bare rule would cascade to the
  // child widgets.
  setStyleSheet(QStringLiteral("#aboutTovanPage { background: %1; }").arg(styleSheetColor(colors.pageBackground)));
  m_name->setFont(kitFont(18, QFont::DemiBold));
  m_name->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(styleSheetColor(colors.primaryText)));
  m_version->setFont(kitFont(14));
  m_version->setStyleSheet(
      QStringLiteral("color: %1; background: transparent;").arg(styleSheetColor(colors.secondaryText)));
}

}  // namespace tovan
