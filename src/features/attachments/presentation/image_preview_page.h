#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

class QToolButton;
class QLabel;

namespace tovan {

// One picture of the viewer: a file on this machine or an http(s) address.
struct ImagePreviewSource {
  enum class Kind { localFile, network };
  Kind kind = Kind::localFile;
  QString value;

  static ImagePreviewSource localFile(QString path) { return {Kind::localFile, std::move(path)}; }
  static ImagePreviewSource network(QString url) { return {Kind::network, std::move(url)}; }
};

// The full-window image viewer: black, a bar with the back button, the position and (when asked) the save
// button "保存"; one picture at a time, fitted to the page, paged with the arrow buttons, the Left and Right
// keys or the wheel; Escape or the back button closes it. Pictures are decoded off the interface thread.
class ImagePreviewPage : public QWidget {
  Q_OBJECT
 public:
  // sources is never empty; the start index is clamped into it.
  ImagePreviewPage(QList<ImagePreviewSource> sources, int startIndex, std::function<void(QString value)> onSave,
                   bool showSave, QWidget* parent = nullptr);
  ~ImagePreviewPage() override;

  // Over the window of the context (its overlay when it has one); the page deletes itself when closed.
  static ImagePreviewPage* open(QWidget* context, QList<ImagePreviewSource> sources, int startIndex,
                                std::function<void(QString value)> onSave, bool showSave);

  int currentIndex() const { return m_index; }
  void setCurrentIndex(int index);
  QToolButton* saveButton() const { return m_save; }
  void close();

 Q_SIGNALS:
  void closed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QRect imageArea() const;
  void updateBar();

  QList<ImagePreviewSource> m_sources;
  int m_index = 0;
  std::function<void(QString)> m_onSave;
  QToolButton* m_back;
  QToolButton* m_save = nullptr;
  QToolButton* m_previous;
  QToolButton* m_next;
  QLabel* m_position;
  bool m_closed = false;
};

}  // namespace tovan
