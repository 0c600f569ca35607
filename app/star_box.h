// The box that names a star chosen in the display (a click on it, the next
// or previous star's key, a cell of the table window): what the star is,
// and a Follow button. It stands over the display's picture, never in it,
// beside its star and within the window (app/view_stars.h, BoxPlace), and
// is moved with the star by whoever tracks it.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QPointF>
#include <QPushButton>
#include <QString>
#include <functional>

namespace starsim::desktop {

class StarBox final : public QFrame {
 public:
  explicit StarBox(QWidget* display);

  // Shows `text` in the box beside the star at `star` (window pixels of
  // the display): as wide as the text, or as the window where the text is
  // wider (it then takes more lines).
  void ShowAt(const QString& text, QPointF star);
  QString Text() const { return text_->text(); }

  // The Follow button.
  std::function<void()> onFollow;

 private:
  QLabel* text_;
  QPushButton* follow_;
};

}  // namespace starsim::desktop
