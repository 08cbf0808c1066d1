/*
 * Checks the size, place and dismissal of a modal card with a small card that counts how often it
 * is dismissed. CardWindow supplies a window with an overlay, and cardSpec() the width bounds of
 * 260 and 380 px. Each test creates a CountingCard, which opens itself on the overlay, and then
 * resizes the window or sends clicks and keys to the dialog.
 */
#include <QLabel>
#include <QVBoxLayout>
#include <QtTest>

#include "shared/widgets/modal_card.h"
#include "shared/widgets/overlay_layer.h"

using namespace tovan;

namespace {

class CountingCard final : public ModalCard {
 public:
  // Opens last, so both texts are already in the column when the card is first measured.
  CountingCard(OverlayLayer* overlay, const ModalCardSpec& spec) : ModalCard(spec) {
    column()->addWidget(makeTitle(QStringLiteral("标题")));
    column()->addWidget(
        makeText(QStringLiteral("一段较长的说明文字，窄的卡片里会换行，卡片的高度随之变高。").repeated(4)));
    open(overlay);
  }
  int dismissals = 0;

 protected:
  // Counts without closing the card, so one test can dismiss the same card twice.
  void dismissed() override { ++dismissals; }
};

struct CardWindow {
  explicit CardWindow(QSize size) {
    widget.resize(size);
    overlay = new OverlayLayer(&widget);
  }
  QWidget widget;
  OverlayLayer* overlay;
};

// One flag drives both ways out, the barrier and Escape.
ModalCardSpec cardSpec(bool dismissible = true) {
  return {.key = QStringLiteral("card"),
          .cardKey = QStringLiteral("card-card"),
          .minWidth = 260,
          .maxWidth = 380,
          .dismissOnBarrier = dismissible,
          .dismissOnEscape = dismissible};
}

}  // namespace

class ModalCardTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void cardWidthStaysWithinItsBoundsAndCentred_data() {
    QTest::addColumn<int>("windowWidth");
    QTest::addColumn<int>("cardWidth");
    QTest::newRow("narrower than the minimum") << 200 << 260;
    // 348 - 300 leaves 24 px on each side. By the same sum, 200 would give 152, raised to 260, and
    // 1200 would give 1152, cut to 380.
    QTest::newRow("between the bounds") << 348 << 300;
    QTest::newRow("wide") << 1200 << 380;
  }
  void cardWidthStaysWithinItsBoundsAndCentred() {
    QFETCH(int, windowWidth);
    QFETCH(int, cardWidth);
    CardWindow window(QSize(windowWidth, 600));
    auto* dialog = new CountingCard(window.overlay, cardSpec());
    QCOMPARE(dialog->geometry(), window.overlay->rect());
    QCOMPARE(dialog->card()->width(), cardWidth);
    // Negative when the window is narrower than the card: (200 - 260) / 2 = -30, so it sticks out
    // equally on both sides.
    QCOMPARE(dialog->card()->x(), (windowWidth - cardWidth) / 2);
    QCOMPARE(dialog->card()->y(), (600 - dialog->card()->height()) / 2);
  }

  void cardFollowsTheWindowAndGrowsWhenTheTextWraps() {
    CardWindow window(QSize(1200, 600));
    // Shown first, because a hidden widget gets its resize event only when it appears.
    window.widget.show();
    auto* dialog = new CountingCard(window.overlay, cardSpec());
    const int wideHeight = dialog->card()->height();
    window.widget.resize(300, 500);
    QCOMPARE(dialog->geometry(), window.overlay->rect());
    QCOMPARE(dialog->card()->width(), 260);
    QVERIFY(dialog->card()->height() > wideHeight);
    QCOMPARE(dialog->card()->y(), (500 - dialog->card()->height()) / 2);
  }

  void escapeAndBarrierPressDismissButNotAPressOnTheCard() {
    CardWindow window(QSize(800, 600));
    auto* dialog = new CountingCard(window.overlay, cardSpec());
    // The click goes to the dialog itself at the card's centre, so the dialog has to tell card
    // from barrier by position.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, dialog->card()->geometry().center());
    QCOMPARE(dialog->dismissals, 0);
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(dialog->dismissals, 1);
    QTest::keyClick(dialog, Qt::Key_Escape);
    QCOMPARE(dialog->dismissals, 2);
  }

  void aCardThatMustBeAnsweredIgnoresEscapeAndTheBarrier() {
    CardWindow window(QSize(800, 600));
    auto* dialog = new CountingCard(window.overlay, cardSpec(false));
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::keyClick(dialog, Qt::Key_Escape);
    QCOMPARE(dialog->dismissals, 0);
    QVERIFY(window.overlay->entries().contains(dialog));
  }

  void closingTakesTheCardOffTheOverlay() {
    CardWindow window(QSize(800, 600));
    QPointer<CountingCard> dialog = new CountingCard(window.overlay, cardSpec());
    QVERIFY(window.overlay->entries().contains(dialog.data()));
    dialog->closeCard();
    QVERIFY(!window.overlay->entries().contains(dialog.data()));
    // No event loop runs here, so the deferred deletion is carried out by hand before the pointer
    // is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(dialog.isNull());
  }
};

QTEST_MAIN(ModalCardTest)
#include "tst_modal_card.moc"
