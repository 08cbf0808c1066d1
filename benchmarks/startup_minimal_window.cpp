// The reference of the start-up benchmark: the smallest Qt Widgets program that shows a window of the client's
// first size.
#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QWidget window;
  window.resize(390, 844);
  window.show();
  return app.exec();
}
