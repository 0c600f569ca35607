/*
 * Edit mode for a run's setup: a hidden layer widget laid over the display paints a
 * setup_editor::Editor's stars, velocity arrows and selection, and passes left-button presses,
 * drags and releases to that editor, panning the view when a drag takes no star. Begin makes an
 * editor from a setup and shows the layer; Leave hides it and drops the editor; Start copies the
 * edited setup, leaves, then hands the copy to the start hook. The keys are window actions on the
 * display, enabled only while Active, and each change of mode then calls the changed hook. Install
 * must run first: before it, Begin and Leave do nothing and no editor is ever found.
 */
#include "app/edit_mode.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QInputDialog>
#include <QKeySequence>
#include <QLineEdit>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QStringList>
#include <QWheelEvent>
#include <charconv>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/file_dialogs.h"
#include "platform/runtime.h"
#include "platform/view.h"

namespace starsim::desktop::edit_mode {

namespace {

// Bridges between Qt's window points and the view's picture points; the view itself does the
// mapping.
platform::view::Point ToPicture(const platform::view::View& view, QPointF window) {
  return view.ToPicture({window.x(), window.y()});
}

QPointF ToWindow(const platform::view::View& view, platform::view::Point picture) {
  const platform::view::Point at = view.ToWindow(picture);
  return {at.x, at.y};
}

// Outside colours the display beyond the setup's area and background colours the area itself; the
// radii and head length are in window pixels, since they are applied after ToWindow.
constexpr QColor kBackground(0xF0, 0xF0, 0xF0);
constexpr QColor kOutside(0xD8, 0xD8, 0xD8);
constexpr QColor kStar(0x20, 0x30, 0x80);
constexpr QColor kCentral(0, 0, 0);
constexpr QColor kArrow(0x10, 0x90, 0x40);
constexpr QColor kSelected(0xD0, 0x20, 0x20);
constexpr double kStarRadius = 2.5;
constexpr double kCentralRadius = 4.5;
constexpr double kSelectedRadius = 7;
constexpr double kHeadLength = 6;
constexpr int kPadding = 3;

// A child of the display that covers it exactly, painting the editor's state and turning mouse
// input into editor calls; events it ignores go on to the display.
class EditLayer final : public QWidget {
 public:
  explicit EditLayer(platform::qt::DisplayWidget* display) : QWidget(display), display_(display) {
    // Opaque painting promises Qt that paintEvent fills every pixel, which is why it starts by
    // filling the whole rect; without mouse tracking, moves arrive only while a button is held.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
    display->installEventFilter(this);
    hide();
  }

  // Present only in edit mode: Begin emplaces it and Leave resets it.
  std::optional<setup_editor::Editor> editor;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The layer covers the whole display, whatever its size.
    if (watched == display_ && event->type() == QEvent::Resize) setGeometry(display_->rect());
    // False, so the display still handles every event that passes through this filter.
    return false;
  }

  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    // Everything is painted as outside first; then the rectangle from picture (0,0) to the area's
    // width and height is painted as background.
    painter.fillRect(rect(), kOutside);
    if (!editor) return;
    const platform::view::View& view = display_->View();
    const QPointF topLeft = ToWindow(view, {0, 0});
    const QPointF bottomRight =
        ToWindow(view, {static_cast<double>(view.AreaWidth()), static_cast<double>(view.AreaHeight())});
    painter.fillRect(QRectF(topLeft, bottomRight), kBackground);
    painter.setRenderHint(QPainter::Antialiasing);
    const int count = editor->Count();
    // The arrows first, under the stars: shafts and heads as one list of
    // lines (a path of a thousand arrows strokes far slower).
    std::vector<QLineF> arrows;
    // At most three lines per star: the shaft and two head strokes.
    arrows.reserve(static_cast<std::size_t>(count) * 3);
    for (int k = 0; k < count; ++k) {
      const StarRow& star = editor->Setup().stars[static_cast<std::size_t>(k)];
      // A star at rest gets no arrow.
      if (star.vx == 0 && star.vy == 0) continue;
      const QPointF from = ToWindow(view, editor->StarAt(k));
      const QPointF to = ToWindow(view, editor->TipAt(k));
      arrows.emplace_back(from, to);
      const QPointF along = to - from;
      const double length = std::hypot(along.x(), along.y());
      if (length > 0) {
        // The head's strokes run back from the tip by kHeadLength, but never more than half the
        // shaft, and spread sideways by half that: a shaft 20 pixels long to the right gives back
        // (6,0) and side (0,3), while a shaft of 8 gives back 4 and side 2.
        const QPointF back = along / length * std::min(kHeadLength, length / 2);
        const QPointF side(-back.y() / 2, back.x() / 2);
        arrows.emplace_back(to - back + side, to);
        arrows.emplace_back(to - back - side, to);
      }
    }
    painter.setPen(QPen(kArrow, 1.5));
    painter.drawLines(arrows.data(), static_cast<int>(arrows.size()));
    painter.setPen(Qt::NoPen);
    painter.setBrush(kStar);
    // Slot 0 holds the central star: the ordinary stars start at 1, and the central one is drawn
    // after them, larger and black, so it stays on top.
    for (int k = 1; k < count; ++k) {
      painter.drawEllipse(ToWindow(view, editor->StarAt(k)), kStarRadius, kStarRadius);
    }
    painter.setBrush(kCentral);
    painter.drawEllipse(ToWindow(view, editor->StarAt(0)), kCentralRadius, kCentralRadius);
    // The selection ring goes over every star; only the overlay is painted above it.
    if (editor->Selected() >= 0) {
      painter.setPen(QPen(kSelected, 2));
      painter.setBrush(Qt::NoBrush);
      painter.drawEllipse(ToWindow(view, editor->StarAt(editor->Selected())), kSelectedRadius, kSelectedRadius);
    }
    PaintOverlay(painter);
  }

  void mousePressEvent(QMouseEvent* event) override {
    // Other buttons, or any press with no editor, are ignored and so go on to the display, which
    // keeps its own handling of them.
    if (event->button() != Qt::LeftButton || !editor) {
      event->ignore();
      return;
    }
    const platform::view::View& view = display_->View();
    pressedAt_ = lastAt_ = event->position();
    dragged_ = false;
    // The click reach is divided by the view's factor to carry it into picture units, and Shift is
    // passed on as a flag.
    editor->Press(ToPicture(view, event->position()), platform::view::kClickReach / view.Factor(),
                  (event->modifiers() & Qt::ShiftModifier) != 0);
    update();
  }

  void mouseMoveEvent(QMouseEvent* event) override {
    // pressedAt_ is set only by a left press made with an editor present, so every other move is
    // dropped.
    if (!pressedAt_ || !editor) return;
    const QPointF at = event->position();
    // A star or an arrow follows the pointer from its first move; on empty
    // space a click (a star added) is told from a drag (the view moved) as
    // the system tells them.
    const int least = editor->Holding() ? 1 : QApplication::startDragDistance();
    // Once past the threshold, dragged_ stays set and later small moves go through; the distance
    // is Manhattan, so a move of (2,1) counts as 3.
    if (!dragged_ && (at - *pressedAt_).manhattanLength() < least) return;
    dragged_ = true;
    // A drag that took no star moves the view, as it does out of edit mode.
    if (!editor->Drag(ToPicture(display_->View(), at))) display_->PanView(at.x() - lastAt_.x(), at.y() - lastAt_.y());
    lastAt_ = at;
    update();
  }

  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton || !pressedAt_ || !editor) return;
    // dragged_ lets the editor tell a click from a drag on release.
    pressedAt_.reset();
    editor->Release(ToPicture(display_->View(), event->position()), dragged_);
    update();
  }

  // The wheel is the view's: the display zooms about the pointer.
  void wheelEvent(QWheelEvent* event) override { event->ignore(); }

 private:
  // Wraps the overlay text at its separators into lines that fit the layer's width less the
  // padding, then paints them at the top left on a translucent box sized to the widest line. For
  // parts A, B and C, where "A · B" fits but "A · B · C" does not, the lines are "A · B" and "C".
  void PaintOverlay(QPainter& painter) {
    const QFontMetrics metrics(font());
    static const QString kSeparator = QString::fromUtf8(" \u00b7 ");
    const int room = width() - 2 * kPadding;
    QStringList lines;
    QString line;
    for (const QString& part : QString::fromStdString(OverlayText()).split(kSeparator)) {
      const QString longer = line.isEmpty() ? part : line + kSeparator + part;
      // A part is never split: an empty line always takes the next part, so a part wider than the
      // room sits alone on its line.
      if (!line.isEmpty() && metrics.horizontalAdvance(longer) > room) {
        lines.append(line);
        line = part;
      } else {
        line = longer;
      }
    }
    lines.append(line);
    int widest = 0;
    for (const QString& text : lines) widest = std::max(widest, metrics.horizontalAdvance(text));
    const QRect box(0, 0, widest + 2 * kPadding, static_cast<int>(lines.size()) * metrics.height() + 2 * kPadding);
    // paintEvent turned antialiasing on, so it is turned off here to keep the box's edges sharp.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(box, QColor(0, 0, 0, 160));
    painter.setPen(Qt::white);
    painter.drawText(box.adjusted(kPadding, kPadding, -kPadding, -kPadding), Qt::AlignLeft | Qt::AlignTop,
                     lines.join('\n'));
  }

  platform::qt::DisplayWidget* display_;
  std::optional<QPointF> pressedAt_;
  QPointF lastAt_;
  bool dragged_ = false;
};

// Owned by the display as its Qt parent; null until Install.
EditLayer* layer = nullptr;
Hooks hooks;
// The edit-mode actions, enabled and disabled together by Changed.
std::vector<QAction*> keys;

// Null before Install and outside edit mode; each key handler checks for that.
setup_editor::Editor* Edited() { return layer != nullptr && layer->editor ? &*layer->editor : nullptr; }

void Changed() {
  // Called after the mode has changed, so Active already gives the new state.
  for (QAction* action : keys) action->setEnabled(Active());
  if (hooks.changed) hooks.changed();
}

void Refresh() {
  if (layer != nullptr) layer->update();
}

int SelectedStar() {
  setup_editor::Editor* editor = Edited();
  return editor != nullptr ? editor->Selected() : -1;
}

void MoveSelected(double dx, double dy) {
  if (setup_editor::Editor* editor = Edited(); editor != nullptr && editor->Selected() >= 0) {
    editor->MoveBy(editor->Selected(), dx, dy);
    Refresh();
  }
}

void ScaleSelected(double factor) {
  if (setup_editor::Editor* editor = Edited(); editor != nullptr && editor->Selected() >= 0) {
    editor->ScaleMass(editor->Selected(), factor);
    Refresh();
  }
}

void DeleteSelected() {
  // Above 0, not at or above it: the central star in slot 0 cannot be deleted.
  if (setup_editor::Editor* editor = Edited(); editor != nullptr && editor->Selected() > 0) {
    editor->Remove(editor->Selected());
    Refresh();
  }
}

// The mass box: a number typed as the star table holds it, read the same
// whatever the locale.
void AskMass() {
  const int slot = SelectedStar();
  if (slot < 0) return;
  // Shown with open(), not exec(): the box is window-modal, deletes itself on close, and its
  // answer comes back later through the signal.
  auto* box = new QInputDialog(layer);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowTitle("Star mass");
  box->setLabelText(
      QString("Mass of star %1 (1 / Mass Correction is an ordinary star's, 1000 the usual central star's):").arg(slot));
  box->setInputMode(QInputDialog::TextInput);
  box->setTextValue(QString::fromStdString(
      platform::NumberToExactText(Edited()->Setup().stars[static_cast<std::size_t>(slot)].mass)));
  box->setWindowModality(Qt::WindowModal);
  QObject::connect(box, &QInputDialog::textValueSelected, box, [slot](const QString& text) {
    // Edit mode may have been left, or stars removed, while the box was open, so the editor and
    // the slot are checked again.
    setup_editor::Editor* editor = Edited();
    if (editor == nullptr || slot >= editor->Count()) return;
    const std::string typed = text.trimmed().toStdString();
    double mass = 0;
    const char* last = typed.data() + typed.size();
    // from_chars reads without the locale, and the whole trimmed text must be consumed, so "2x" or
    // an empty text is refused, as is any value SetMass turns down.
    const auto read = std::from_chars(typed.data(), last, mass);
    if (typed.empty() || read.ec != std::errc() || read.ptr != last || !editor->SetMass(slot, mass)) {
      ShowError(layer, "Star mass",
                "\"" + text + "\" is no mass a star can have: give a number above 0, at most 1e50.");
      return;
    }
    Refresh();
  });
  box->open();
}

}  // namespace

void Install(platform::qt::DisplayWidget* display, Hooks given) {
  hooks = std::move(given);
  layer = new EditLayer(display);
  // The event filter only sees later resizes, so the size is set once here.
  layer->setGeometry(display->rect());
  const auto add = [display](const QString& text, const QList<QKeySequence>& sequences, auto handler) {
    auto* action = new QAction(text, display);
    action->setShortcuts(sequences);
    // Window shortcuts work anywhere in the display's window, but only while enabled, and Changed
    // enables them only in edit mode.
    action->setShortcutContext(Qt::WindowShortcut);
    action->setEnabled(false);
    QObject::connect(action, &QAction::triggered, action, handler);
    display->addAction(action);
    keys.push_back(action);
    return action;
  };
  // Return and the keypad's Enter both start the run; Delete and Backspace both delete the
  // selected star.
  add("Start from this setup", {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}, [] { Start(); });
  add("Leave edit mode", {QKeySequence(Qt::Key_Escape)}, [] { Leave(); });
  add("Delete star", {QKeySequence(Qt::Key_Delete), QKeySequence(Qt::Key_Backspace)}, [] { DeleteSelected(); });
  add("Move left", {QKeySequence(Qt::Key_Left)}, [] { MoveSelected(-1, 0); });
  add("Move right", {QKeySequence(Qt::Key_Right)}, [] { MoveSelected(1, 0); });
  add("Move up", {QKeySequence(Qt::Key_Up)}, [] { MoveSelected(0, -1); });
  add("Move down", {QKeySequence(Qt::Key_Down)}, [] { MoveSelected(0, 1); });
  add("Halve mass", {QKeySequence(Qt::Key_BracketLeft)}, [] { ScaleSelected(0.5); });
  add("Double mass", {QKeySequence(Qt::Key_BracketRight)}, [] { ScaleSelected(2); });
  add("Set mass\u2026", {QKeySequence(Qt::Key_M)}, [] { AskMass(); });
}

bool Active() { return layer != nullptr && layer->isVisible() && layer->editor.has_value(); }

void Begin(const formats::Setup& setup) {
  if (layer == nullptr) return;
  // emplace replaces any editor already present, and its edits with it.
  layer->editor.emplace(setup);
  layer->setGeometry(layer->parentWidget()->rect());
  layer->show();
  // Raised above the display's other children and given focus, so it is the layer that takes the
  // mouse and the keys.
  layer->raise();
  layer->setFocus(Qt::OtherFocusReason);
  layer->update();
  Changed();
}

void Leave() {
  if (layer == nullptr || !layer->editor) return;
  layer->hide();
  layer->editor.reset();
  Changed();
}

void Start() {
  setup_editor::Editor* editor = Edited();
  if (editor == nullptr) return;
  // Copied before Leave, which destroys the editor and the setup it holds.
  const formats::Setup setup = editor->Setup();
  Leave();
  if (hooks.start) hooks.start(setup);
}

setup_editor::Editor* Editor() { return Edited(); }

QWidget* Layer() { return layer; }

std::string OverlayText() {
  // Short enough for the smallest display: the gestures and keys are on
  // the help page (F1).
  std::string text = "Edit mode \u00b7 Enter: start \u00b7 Esc: leave \u00b7 F1: the editor's keys";
  const setup_editor::Editor* editor = Edited();
  if (editor == nullptr) return text;
  // Count includes the central star in slot 0, so 4 slots read "3 stars" and 2 read "1 star".
  const int count = editor->Count() - 1;
  text += " \u00b7 " + std::to_string(count) + (count == 1 ? " star" : " stars");
  if (const int slot = editor->Selected(); slot >= 0) {
    const StarRow& star = editor->Setup().stars[static_cast<std::size_t>(slot)];
    text += " \u00b7 star " + std::to_string(slot) + (slot == 0 ? " (central)" : "") + ": mass " +
            platform::NumberToText(star.mass) + ", at (" + platform::NumberToText(star.x) + ", " +
            platform::NumberToText(star.y) + "), velocity (" + platform::NumberToText(star.vx) + ", " +
            platform::NumberToText(star.vy) + ")";
  }
  return text;
}

}  // namespace starsim::desktop::edit_mode
