// The top-level widgets behind the toolkit's windows: a plain form, and the
// display, which draws points into a backing image and may carry a small
// text overlay (painted over the picture on screen, never into it).
#pragma once

#include <QImage>
#include <QMargins>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

#include "platform/toolkit.h"
#include "platform/view.h"

namespace platform::qt {

// True when quitting must wait (toolkit_qt.h, SetQuitGuard): the guard has
// then shown the user why.
bool QuitBlocked();

class FormWidget : public QWidget {
 public:
  FormWidget();

  // Runs when the user closes the window through its frame; without one the
  // window is only hidden.
  Handler onClose = nullptr;
  // Runs once, when the window system first reports a frame for the window.
  std::function<void(FormWidget*)> onFrameReported;

  bool EverShown() const { return everShown_; }
  // Left plus right border, or 0 while the window system has reported none.
  int FrameWidth() const;
  // The frame on each side (none while the window system has reported none).
  QMargins FrameMargins() const;

  // Puts the window's frame (its outer top left corner) at `at`, in screen
  // pixels. A window already on screen whose frame the window system has not
  // reported yet cannot be placed by its frame (nothing knows the frame's
  // size): it is moved again once the frame is known.
  void MoveFrame(QPoint at);

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void CheckFrame();
  void ShowKeyboardFocus();

  bool everShown_ = false;
  bool frameReported_ = false;
  std::optional<QPoint> pendingFrame_;
  // Looks for the frame while a move waits for it: framing a window where
  // it stands brings no event at all.
  QTimer frameWatch_;
  int frameWatchLeft_ = 0;
};

// The display: a drawable area (the canvas, what a run plots into and reads
// the size of) shown in the window. Normally the window is the canvas's
// size, and resizing the window resizes the canvas (the next run plots on
// the new size). A canvas larger than the screen can show (a run saved on a
// larger screen) is shown whole, scaled down to fit the window, as a view:
// the canvas, its picture and the run keep their size, and resizing the
// window then only changes the view.
class DisplayWidget final : public FormWidget {
 public:
  DisplayWidget(int width, int height);

  void Plot(float x, float y, Color color);
  void Clear();
  // The backing image, the size of the canvas (Format_RGB32).
  const QImage& Image();
  // Replaces the backing image; false when the sizes differ.
  bool SetPicture(const Picture& picture);

  // The window's own size, unless it shows a larger canvas scaled down.
  QSize Canvas() const { return scaled_ ? canvas_ : size(); }
  // Sets the canvas (keeping its top-left content) and sizes the window for
  // it: the canvas's own size where `room` (the window's largest size on
  // the screen) holds it, else the largest size within `room` that shows it
  // whole. False for a canvas below the least size.
  bool SetCanvas(QSize size, QSize room);
  // True while the canvas is shown scaled down.
  bool Scaled() const { return scaled_; }
  // Shows the canvas in a window of `size`: at its own size, or (a smaller
  // size) scaled down, whole.
  void ShowIn(QSize size);

  // A line of text in the top left corner; empty: none. Where the window
  // is too narrow for it, it takes more lines, broken at its " · ".
  void SetOverlayText(const QString& text);
  QString OverlayText() const { return overlay_; }
  // Where the overlay is painted (empty: nowhere).
  QRect OverlayArea() const { return OverlayRect(); }

  // The view: the run's picture fitted to the window, zoomed (the wheel,
  // around the pointer), panned (a drag) or centred on a point. For the eye
  // only: the picture underneath is what a run plots and what is saved.
  // While the view is not the picture itself (zoomed, panned, a window of
  // another size, a screen of more than one device pixel per pixel) it is
  // drawn from an image of its own, at the screen's resolution, into which
  // every point plotted goes too. While zoomed or panned, the whole view as
  // it was shown is kept as well, so that Reset view shows it again as it
  // was, sharp trails included.
  const platform::view::View& View() const { return view_; }
  // The part of the canvas that the run plots into (its size at the run's
  // start); until one is given, the canvas.
  void SetViewArea(QSize area);
  void ZoomViewAt(QPointF window, double factor);
  void PanView(double dx, double dy);
  // Centres the view on a point of the picture, keeping the trails drawn
  // so far where they belong (a star followed).
  void CentreViewOn(QPointF picture);
  void ResetView();
  // True while the view is drawn from its own image.
  bool ViewShown() const { return viewImages_.Shown(); }
  // What the view shows, at its resolution (device pixels).
  QImage ViewImage();
  // Bytes the view's images take (0 while the picture is shown as it is).
  std::size_t ViewBytes() const { return viewImages_.Bytes(); }

  // The view was drawn anew from the picture (its trails start again).
  std::function<void()> onViewRestarted;
  // A click (no drag) at a point of the picture.
  std::function<void(QPointF picture)> onPictureClicked;
  // The user moved the view (a drag, the wheel).
  std::function<void()> onViewMoved;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void EnsureImage();
  void FlushDirty();
  QRect OverlayRect() const;
  QStringList OverlayLines() const;
  // Where the canvas stands in the window while scaled: centred, as large
  // as the window holds it whole.
  QRectF ViewRect() const;

  QSize canvas_;
  bool scaled_ = false;
  QImage image_;
  QRgb* pixels_ = nullptr;
  std::size_t stride_ = 0;
  int imageWidth_ = 0, imageHeight_ = 0;
  QTimer repaintTimer_;
  bool dirty_ = false;
  int dirtyLeft_ = 0, dirtyTop_ = 0, dirtyRight_ = 0, dirtyBottom_ = 0;
  QString overlay_;

  // Shows the view as it now stands, drawn anew from the picture unless
  // kept (Reset view after a zoom).
  void RestartView();
  platform::view::View view_;
  platform::view::ViewImages viewImages_;
  bool areaGiven_ = false;
  double viewRatio_ = 1;
  std::optional<QPointF> pressedAt_;
  QPointF lastAt_;
  bool dragging_ = false;
};

}  // namespace platform::qt
