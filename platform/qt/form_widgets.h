// The top-level widgets behind the toolkit's windows: a plain form, and the
// display, which draws points into a backing image and may carry a small
// text overlay (painted over the picture on screen, never into it).
#pragma once

#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

#include "platform/toolkit.h"

namespace platform::qt {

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

class DisplayWidget final : public FormWidget {
 public:
  DisplayWidget(int width, int height);

  void Plot(float x, float y, Color color);
  void Clear();
  // The backing image, the size of the drawable area (Format_RGB32).
  const QImage& Image();
  // Replaces the backing image; false when the sizes differ.
  bool SetPicture(const Picture& picture);

  // A line of text in the top left corner; empty: none.
  void SetOverlayText(const QString& text);
  QString OverlayText() const { return overlay_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void EnsureImage();
  void FlushDirty();
  QRect OverlayRect() const;

  QImage image_;
  QRgb* pixels_ = nullptr;
  std::size_t stride_ = 0;
  int imageWidth_ = 0, imageHeight_ = 0;
  QTimer repaintTimer_;
  bool dirty_ = false;
  int dirtyLeft_ = 0, dirtyTop_ = 0, dirtyRight_ = 0, dirtyBottom_ = 0;
  QString overlay_;
};

}  // namespace platform::qt
