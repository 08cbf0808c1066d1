#include <QApplication>
#include <QWidget>
#include <QtTest>

#include "desktop/application_icon.h"

using namespace tovan;

namespace {
const QString kSource = QStringLiteral(":/assets/images/app_icon/app_icon.svg");
}

class ApplicationIconTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void drawsTheSourceAtEverySize() {
    const QList<QImage> pictures = ApplicationIcon::render(kSource, ApplicationIcon::sizes());
    QCOMPARE(pictures.size(), ApplicationIcon::sizes().size());
    for (qsizetype i = 0; i < pictures.size(); ++i) {
      const int size = ApplicationIcon::sizes().at(i);
      QCOMPARE(pictures[i].size(), QSize(size, size));
      // The mark fills the middle; a corner of the rounded square stays clear.
      QCOMPARE(qAlpha(pictures[i].pixel(size / 2, size / 2)), 255);
      QCOMPARE(qAlpha(pictures[i].pixel(0, 0)), 0);
    }
    QVERIFY(ApplicationIcon::render(QStringLiteral(":/no/such/icon.svg"), ApplicationIcon::sizes()).isEmpty());
  }

  void becomesEveryWindowsIconOnceDrawn() {
    QApplication::setWindowIcon(QIcon());
    QWidget window;
    window.show();
    ApplicationIcon::applyWhenRendered(kSource);
    QTRY_VERIFY(!QApplication::windowIcon().isNull());
    QList<QSize> expected;
    for (const int size : ApplicationIcon::sizes()) expected.append(QSize(size, size));
    QCOMPARE(QApplication::windowIcon().availableSizes(), expected);
    // A window without an icon of its own takes the application's, also when it was shown before.
    QCOMPARE(window.windowIcon().availableSizes(), expected);
  }
};

QTEST_MAIN(ApplicationIconTest)
#include "tst_application_icon.moc"
