#pragma once

#include <QElapsedTimer>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace tovan {

class OnScreenGate;

// The sign-in screen's backdrop: a base layer and two tilted gradient bands that drift across it, one pass
// every 7 s. Each band is drawn once into a picture at the screen's pixel ratio (again only after a resize, a
// theme or a pixel ratio change) that then only moves, at most 30 frames a second, repainting only where the
// bands were and are. The animation runs only while the widget is on screen in the active window.
//
// A widget set as the cover (the sign-in card) hides the bands: they are not drawn under its inner part (its rect
// without its rounded corners), and a frame does not repaint it and its children there.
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
  // The widget in front of the backdrop under which no band shows, with the radius of its corners.
  void setCover(QWidget* cover, int cornerRadius);
  // The cover's inner part in this widget's coordinates; empty without a visible cover.
  QRect coveredRect() const;

 Q_SIGNALS:
  // The first frame is painted (emitted once, from the paint event).
  void firstFramePainted();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct BandPicture {
    QPixmap pixmap;
    // Where the picture's top left lies from the band's unturned top left.
    QPoint offset;
  };
  // The area a band covers from its unturned top left, for the current size: a few upright strips around the
  // turned band, so that a frame's region has few rectangles to paint and to send to the display.
  struct BandArea {
    QSize forSize;
    QRegion one;
    QRegion two;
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
  mutable BandArea m_area;
  double m_picturesRatio = 0;
  int m_pictureBuilds = 0;
  bool m_painted = false;
  QPointer<QWidget> m_cover;
  int m_coverRadius = 0;
};

}  // namespace tovan
