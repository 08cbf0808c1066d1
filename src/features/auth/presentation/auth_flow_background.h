#pragma once

#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

namespace tovan {

class OnScreenGate;

// The sign-in screen's backdrop: a base layer and two tilted gradient bands that drift across it, one pass
// every 7 s. Each band is drawn once into a picture at the screen's pixel ratio (again only after a resize, a
// theme or a pixel ratio change) that then only moves, at most 30 frames a second, repainting only where the
// bands were and are. The animation runs only while the widget is on screen in the active window.
class AuthFlowBackground : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kPeriodMs = 7000;
  static constexpr int kFrameMs = 33;

  explicit AuthFlowBackground(QWidget* parent = nullptr);

  // The animation value in [0, 1).
  double progress() const { return m_t; }
  void setProgress(double t);
  bool isAnimating() const { return m_frames.isActive(); }
  // How often the band pictures were drawn: once per size, theme and pixel ratio.
  int pictureBuilds() const { return m_pictureBuilds; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct BandPicture {
    QPixmap pixmap;
    // Where the picture's top left lies from the band's unturned top left.
    QPoint offset;
  };

  void setRunning(bool running);
  void nextFrame();
  // The band pictures for the current size, theme and pixel ratio.
  void ensurePictures(double pixelRatio);
  // The area the two bands cover at animation value t.
  QRegion bandArea(double t) const;
  QPointF bandOneTopLeft(double t) const;
  QPointF bandTwoTopLeft(double t) const;

  OnScreenGate* m_gate;
  QTimer m_frames;
  QElapsedTimer m_clock;
  // The animation time reached when the clock last started.
  qint64 m_startedAtMs = 0;
  double m_t = 0;
  BandPicture m_one;
  BandPicture m_two;
  double m_picturesRatio = 0;
  int m_pictureBuilds = 0;
};

}  // namespace tovan
