#include "platform/qt/form_widgets.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::qt {

namespace {

// The display window never gets smaller than this (pixels), so the radius
// scale (width + height) / 4 stays well above the smallest useful orbit.
constexpr int kMinimumDisplaySize = 40;

// How often and how long a window moved before its frame was known looks
// for the frame (with no window manager there never is one).
constexpr int kFrameWatchIntervalMs = 20;
constexpr int kFrameWatchTicks = 150;

// Used until the screen reports its refresh rate.
constexpr int kDefaultRepaintIntervalMs = 16;

QRgb ToPixel(Color color) { return 0xFF000000u | (color & 0x00FFFFFFu); }

}  // namespace

FormWidget::FormWidget() {
  // Closing a window never ends the program by itself; only Terminate does.
  setAttribute(Qt::WA_QuitOnClose, false);
  ShowKeyboardFocus();
  frameWatch_.setInterval(kFrameWatchIntervalMs);
  QObject::connect(&frameWatch_, &QTimer::timeout, this, [this] {
    CheckFrame();
    if (frameReported_ || --frameWatchLeft_ <= 0) frameWatch_.stop();
  });
}

// Styles draw a button's focus frame only once the keyboard has moved the
// focus in its window, not after a click. But a clicked Simulate or Stop
// keeps the focus, and Space then presses it again (restarting the run, or
// quitting once the caption reads End): the frame must show who has it.
void FormWidget::ShowKeyboardFocus() { setAttribute(Qt::WA_KeyboardFocusChange, true); }

void FormWidget::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange) ShowKeyboardFocus();
  QWidget::changeEvent(event);
}

int FormWidget::FrameWidth() const { return frameGeometry().width() - width(); }

QMargins FormWidget::FrameMargins() const {
  const QRect frame = frameGeometry();
  const QRect client = geometry();
  return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
          frame.bottom() - client.bottom()};
}

// For a top-level widget, move() places the frame, with the frame's size as
// Qt knows it. A window not yet shown is mapped with its frame where asked
// (the window system places it by its outer corner). A window shown but not
// yet framed by the window manager has no frame size yet, so its client area
// lands where the frame should: the title bar then sits above the screen's
// top edge. That window is moved once more when its frame is reported.
void FormWidget::MoveFrame(QPoint at) {
  move(at);
  CheckFrame();
  if (isVisible() && !frameReported_) {
    pendingFrame_ = at;
    frameWatchLeft_ = kFrameWatchTicks;
    frameWatch_.start();
  } else {
    pendingFrame_.reset();
  }
}

void FormWidget::closeEvent(QCloseEvent* event) {
  if (onClose != nullptr && !TerminateRequested()) {
    // The handler decides what closing means (the control window quits),
    // unless a dialog must be finished first.
    event->ignore();
    if (QuitBlocked()) return;
    onClose();
    return;
  }
  event->accept();  // a plain hide: the window can be shown again
}

void FormWidget::showEvent(QShowEvent* event) {
  everShown_ = true;
  QWidget::showEvent(event);
  CheckFrame();
}

// A window manager reports the frame some time after the window is mapped,
// with a move of the window (it is reparented into its frame).
void FormWidget::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  CheckFrame();
}

void FormWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  CheckFrame();
}

void FormWidget::CheckFrame() {
  if (frameReported_ || !everShown_ || FrameWidth() <= 0) return;
  frameReported_ = true;
  if (pendingFrame_) {
    const QPoint at = *pendingFrame_;
    pendingFrame_.reset();
    move(at);
  }
  if (onFrameReported) onFrameReported(this);
}

DisplayWidget::DisplayWidget(int width, int height) {
  // paintEvent covers every pixel from the backing image.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(kMinimumDisplaySize, kMinimumDisplaySize);
  resize(width, height);
  EnsureImage();

  // Points arrive far faster than any screen shows them: collect them in a
  // dirty rectangle and repaint it at most once per frame.
  repaintTimer_.setSingleShot(true);
  repaintTimer_.setInterval(kDefaultRepaintIntervalMs);
  QObject::connect(&repaintTimer_, &QTimer::timeout, this, [this] { FlushDirty(); });
}

void DisplayWidget::Plot(float x, float y, Color color) {
  if (Canvas().width() != imageWidth_ || Canvas().height() != imageHeight_) EnsureImage();
  // Checked in floating point before any conversion: NaN fails every
  // comparison, and floor(v) lies in [0, n) exactly when 0 <= v < n.
  const double fx = static_cast<double>(x);
  const double fy = static_cast<double>(y);
  if (!(fx >= 0.0 && fx < static_cast<double>(imageWidth_))) return;
  if (!(fy >= 0.0 && fy < static_cast<double>(imageHeight_))) return;
  // Both are non-negative here, where truncation is the floor.
  const int ix = static_cast<int>(fx);
  const int iy = static_cast<int>(fy);
  const QRgb pixel = ToPixel(color);
  pixels_[static_cast<std::size_t>(iy) * stride_ + static_cast<std::size_t>(ix)] = pixel;
  if (viewImages_.Holds()) viewImages_.Plot(x, y, pixel);

  if (!dirty_) {
    dirty_ = true;
    dirtyLeft_ = dirtyRight_ = ix;
    dirtyTop_ = dirtyBottom_ = iy;
    if (!repaintTimer_.isActive()) repaintTimer_.start();
  } else {
    dirtyLeft_ = std::min(dirtyLeft_, ix);
    dirtyRight_ = std::max(dirtyRight_, ix);
    dirtyTop_ = std::min(dirtyTop_, iy);
    dirtyBottom_ = std::max(dirtyBottom_, iy);
  }
}

void DisplayWidget::Clear() {
  EnsureImage();
  image_.fill(ToPixel(kDisplayBackground));
  dirty_ = false;
  viewImages_.Forget();
  RestartView();
}

const QImage& DisplayWidget::Image() {
  EnsureImage();
  return image_;
}

bool DisplayWidget::SetPicture(const Picture& picture) {
  EnsureImage();
  if (picture.width != imageWidth_ || picture.height != imageHeight_ ||
      picture.pixels.size() != static_cast<std::size_t>(imageWidth_) * static_cast<std::size_t>(imageHeight_)) {
    return false;
  }
  for (int y = 0; y < imageHeight_; ++y) {
    for (int x = 0; x < imageWidth_; ++x) {
      pixels_[static_cast<std::size_t>(y) * stride_ + static_cast<std::size_t>(x)] =
          ToPixel(picture.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(imageWidth_) +
                                 static_cast<std::size_t>(x)]);
    }
  }
  dirty_ = false;
  viewImages_.Forget();
  RestartView();
  return true;
}

bool DisplayWidget::SetCanvas(QSize size, QSize room) {
  if (size.width() < minimumWidth() || size.height() < minimumHeight() || size.width() > maximumWidth() ||
      size.height() > maximumHeight()) {
    return false;
  }
  scaled_ = true;  // the canvas is `size` from here, whatever the window's
  canvas_ = size;
  if (size.boundedTo(room) == size) {
    ShowIn(size);
  } else {
    // As large as the room holds with the canvas's proportions.
    const double scale =
        std::min(static_cast<double>(room.width()) / size.width(), static_cast<double>(room.height()) / size.height());
    ShowIn(
        QSize(static_cast<int>(std::floor(size.width() * scale)), static_cast<int>(std::floor(size.height() * scale))));
  }
  return true;
}

void DisplayWidget::ShowIn(QSize size) {
  canvas_ = Canvas();
  size = size.expandedTo(minimumSize());
  scaled_ = size != canvas_;
  resize(size);
  EnsureImage();
  RestartView();
}

QRectF DisplayWidget::ViewRect() const {
  const double scale =
      std::min(static_cast<double>(width()) / canvas_.width(), static_cast<double>(height()) / canvas_.height());
  const QSizeF shown(canvas_.width() * scale, canvas_.height() * scale);
  return {(width() - shown.width()) / 2, (height() - shown.height()) / 2, shown.width(), shown.height()};
}

void DisplayWidget::SetOverlayText(const QString& text) {
  if (text == overlay_) return;
  const QRect before = OverlayRect();
  overlay_ = text;
  update(before.united(OverlayRect()));
}

namespace {

constexpr int kOverlayPadding = 3;

}  // namespace

QStringList DisplayWidget::OverlayLines() const {
  if (overlay_.isEmpty()) return {};
  // Broken between its parts (at " · "), never inside one, where a line
  // would be wider than the window: the whole text stays readable in a
  // small window.
  static const QString kSeparator = QString::fromUtf8(" \u00b7 ");
  const QFontMetrics metrics(font());
  const int room = width() - 2 * kOverlayPadding;
  QStringList lines;
  QString line;
  for (const QString& part : overlay_.split(kSeparator)) {
    const QString longer = line.isEmpty() ? part : line + kSeparator + part;
    if (!line.isEmpty() && metrics.horizontalAdvance(longer) > room) {
      lines.append(line);
      line = part;
    } else {
      line = longer;
    }
  }
  lines.append(line);
  return lines;
}

QRect DisplayWidget::OverlayRect() const {
  const QStringList lines = OverlayLines();
  if (lines.isEmpty()) return QRect();
  const QFontMetrics metrics(font());
  int widest = 0;
  for (const QString& line : lines) widest = std::max(widest, metrics.horizontalAdvance(line));
  return QRect(0, 0, widest + 2 * kOverlayPadding,
               static_cast<int>(lines.size()) * metrics.height() + 2 * kOverlayPadding);
}

void DisplayWidget::SetViewArea(QSize area) {
  areaGiven_ = true;
  const QSize before(view_.AreaWidth(), view_.AreaHeight());
  view_.SetArea(area.width(), area.height());
  if (before != QSize(view_.AreaWidth(), view_.AreaHeight())) RestartView();
}

void DisplayWidget::ZoomViewAt(QPointF window, double factor) {
  const double scale = view_.Scale();
  const platform::view::Point centre = view_.Centre();
  view_.ZoomAt({window.x(), window.y()}, factor);
  if (view_.Scale() != scale || view_.Centre().x != centre.x || view_.Centre().y != centre.y) RestartView();
}

void DisplayWidget::PanView(double dx, double dy) {
  const double k = view_.Factor();
  CentreViewOn(QPointF(view_.Centre().x - dx / k, view_.Centre().y - dy / k));
}

void DisplayWidget::CentreViewOn(QPointF picture) {
  const platform::view::Point before = view_.Centre();
  if (!viewImages_.Shown()) {
    view_.CentreOn({picture.x(), picture.y()});
    if (view_.Centre().x != before.x || view_.Centre().y != before.y) RestartView();
    return;
  }
  viewImages_.Follow(view_, {picture.x(), picture.y()}, pixels_, imageWidth_, imageHeight_,
                     palette().window().color().rgb());
  if (view_.Centre().x != before.x || view_.Centre().y != before.y) update();
}

void DisplayWidget::ResetView() {
  if (view_.AtPicture()) return;
  view_.Reset();
  RestartView();
}

QImage DisplayWidget::ViewImage() {
  EnsureImage();
  if (!viewImages_.Shown()) return image_.copy();
  const platform::view::ViewImage& image = viewImages_.Image();
  QImage shown(image.Width(), image.Height(), QImage::Format_RGB32);
  const auto bytes = static_cast<std::size_t>(image.Width()) * sizeof(QRgb);
  for (int row = 0; row < shown.height(); ++row) {
    std::memcpy(shown.scanLine(row),
                image.Pixels().data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(image.Width()), bytes);
  }
  return shown;
}

// The view is the picture itself while it is at scale 1, centred, on the
// run's whole canvas shown at one device pixel per pixel; otherwise it is
// shown from an image of its own, drawn anew from the picture unless kept
// (the whole view while zoomed), and the points plotted from here on go
// into it too, sharp at its resolution.
void DisplayWidget::RestartView() {
  if (!areaGiven_) view_.SetArea(Canvas().width(), Canvas().height());
  view_.SetWindow(width(), height());
  viewRatio_ = devicePixelRatioF();
  const bool plain = view_.AtPicture() && viewRatio_ == 1.0 && QSize(view_.AreaWidth(), view_.AreaHeight()) == Canvas();
  const bool drawable = pixels_ != nullptr && stride_ == static_cast<std::size_t>(imageWidth_);
  viewImages_.Show(view_, viewRatio_, plain || !drawable, pixels_, imageWidth_, imageHeight_,
                   palette().window().color().rgb());
  update();
  if (onViewRestarted) onViewRestarted();
}

void DisplayWidget::wheelEvent(QWheelEvent* event) {
  // A notch of the wheel (120) zooms by the square root of 2: 12 notches
  // from the picture to the closest view.
  const double notches = event->angleDelta().y() / 120.0;
  if (notches == 0.0) return;
  ZoomViewAt(event->position(), std::exp2(notches / 2.0));
  if (onViewMoved) onViewMoved();
  event->accept();
}

void DisplayWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    FormWidget::mousePressEvent(event);
    return;
  }
  pressedAt_ = lastAt_ = event->position();
  dragging_ = false;
}

void DisplayWidget::mouseMoveEvent(QMouseEvent* event) {
  if (!pressedAt_ || (event->buttons() & Qt::LeftButton) == 0) return;
  // A click may wobble by a few pixels; beyond that it is a drag.
  constexpr double kDragStart = 4;
  const QPointF at = event->position();
  if (!dragging_ && (at - *pressedAt_).manhattanLength() <= kDragStart) return;
  dragging_ = true;
  PanView(at.x() - lastAt_.x(), at.y() - lastAt_.y());
  lastAt_ = at;
  if (onViewMoved) onViewMoved();
}

void DisplayWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressedAt_) {
    FormWidget::mouseReleaseEvent(event);
    return;
  }
  const bool click = !dragging_;
  pressedAt_.reset();
  dragging_ = false;
  if (click && onPictureClicked) {
    const platform::view::Point at = view_.ToPicture({event->position().x(), event->position().y()});
    onPictureClicked(QPointF(at.x, at.y));
  }
}

void DisplayWidget::paintEvent(QPaintEvent* event) {
  EnsureImage();
  if (devicePixelRatioF() != viewRatio_ ||
      QSize(static_cast<int>(view_.WindowWidth()), static_cast<int>(view_.WindowHeight())) != size()) {
    RestartView();
  }
  QPainter painter(this);
  if (viewImages_.Shown()) {
    // The view's own image, one of its pixels per device pixel.
    const platform::view::ViewImage& image = viewImages_.Image();
    const QImage shown(reinterpret_cast<const uchar*>(image.Pixels().data()), image.Width(), image.Height(),
                       static_cast<qsizetype>(image.Width()) * 4, QImage::Format_RGB32);
    painter.setClipRect(event->rect());
    painter.drawImage(QRectF(0, 0, shown.width() / viewRatio_, shown.height() / viewRatio_), shown,
                      QRectF(shown.rect()));
  } else if (!scaled_) {
    // Logical coordinates on both sides: on a high-density screen the
    // painter scales each logical pixel of the image to the device pixels
    // under it.
    const QRect area = event->rect() & image_.rect();
    painter.drawImage(area, image_, area);
  } else {
    // The whole canvas, scaled down: the part under the area to paint, in
    // whole canvas pixels, mapped by the one scale (no seams between
    // repaints of neighbouring parts).
    const QRectF view = ViewRect();
    const double scale = view.width() / canvas_.width();
    painter.fillRect(event->rect(), palette().window());
    const QRectF wanted = QRectF(event->rect()).intersected(view);
    if (!wanted.isEmpty()) {
      const QRect source = QRect(QPoint(static_cast<int>(std::floor((wanted.left() - view.left()) / scale)),
                                        static_cast<int>(std::floor((wanted.top() - view.top()) / scale))),
                                 QPoint(static_cast<int>(std::ceil((wanted.right() - view.left()) / scale)),
                                        static_cast<int>(std::ceil((wanted.bottom() - view.top()) / scale))))
                               .intersected(image_.rect());
      const QRectF target(view.left() + source.left() * scale, view.top() + source.top() * scale,
                          source.width() * scale, source.height() * scale);
      painter.save();
      painter.setClipRect(event->rect());
      painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
      painter.drawImage(target, image_, source);
      painter.restore();
    }
  }
  if (!overlay_.isEmpty()) {
    // On screen only: the picture underneath stays as plotted.
    const QRect box = OverlayRect();
    painter.fillRect(box, QColor(0, 0, 0, 160));
    painter.setPen(Qt::white);
    const QRect inside = box.adjusted(kOverlayPadding, kOverlayPadding, -kOverlayPadding, -kOverlayPadding);
    painter.drawText(inside, Qt::AlignLeft | Qt::AlignTop, OverlayLines().join('\n'));
    // A recording's dot, leading the text, is red over the white one.
    static const QChar kRecordingDot(0x25CF);
    if (overlay_.startsWith(kRecordingDot)) {
      painter.setPen(QColor(230, 30, 30));
      painter.drawText(inside, Qt::AlignLeft | Qt::AlignTop, QString(kRecordingDot));
    }
  }
}

void DisplayWidget::resizeEvent(QResizeEvent* event) {
  // The canvas follows the window, unless the window is a view of it; the
  // view is fitted to the window anew.
  EnsureImage();
  RestartView();
  FormWidget::resizeEvent(event);
}

void DisplayWidget::showEvent(QShowEvent* event) {
  if (QScreen* current = screen()) {
    const double rate = current->refreshRate();
    if (std::isfinite(rate) && rate >= 10.0 && rate <= 1000.0) {
      repaintTimer_.setInterval(static_cast<int>(std::lround(1000.0 / rate)));
    }
  }
  FormWidget::showEvent(event);
}

// Keeps the image the size of the drawable area; a resize keeps the
// top-left content and fills new area with the background. Called lazily
// because a hidden widget gets its resize event only when shown.
void DisplayWidget::EnsureImage() {
  const QSize wanted = Canvas().expandedTo(QSize(1, 1));
  if (image_.size() == wanted) return;
  QImage next(wanted, QImage::Format_RGB32);
  next.fill(ToPixel(kDisplayBackground));
  if (!image_.isNull()) {
    const int rows = std::min(image_.height(), next.height());
    const auto bytes = static_cast<std::size_t>(std::min(image_.width(), next.width())) * sizeof(QRgb);
    for (int row = 0; row < rows; ++row) {
      std::memcpy(next.scanLine(row), image_.constScanLine(row), bytes);
    }
  }
  image_ = std::move(next);
  // The image is never shared, so its pixels stay put until the next
  // reallocation; plotting writes through this pointer.
  pixels_ = reinterpret_cast<QRgb*>(image_.bits());
  stride_ = static_cast<std::size_t>(image_.bytesPerLine()) / sizeof(QRgb);
  imageWidth_ = image_.width();
  imageHeight_ = image_.height();
  dirty_ = false;
  viewImages_.Forget();
  RestartView();
}

void DisplayWidget::FlushDirty() {
  if (!dirty_) return;
  dirty_ = false;
  if (viewImages_.Shown()) {
    update();
    return;
  }
  if (!scaled_) {
    update(QRect(QPoint(dirtyLeft_, dirtyTop_), QPoint(dirtyRight_, dirtyBottom_)));
    return;
  }
  const QRectF view = ViewRect();
  const double scale = view.width() / canvas_.width();
  update(QRectF(view.left() + dirtyLeft_ * scale, view.top() + dirtyTop_ * scale,
                (dirtyRight_ - dirtyLeft_ + 1) * scale, (dirtyBottom_ - dirtyTop_ + 1) * scale)
             .toAlignedRect()
             .adjusted(-1, -1, 1, 1));
}

}  // namespace platform::qt
