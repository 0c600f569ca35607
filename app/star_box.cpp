#include "app/star_box.h"

#include <QFontMetrics>
#include <QPalette>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/view_stars.h"

namespace starsim::desktop {

StarBox::StarBox(QWidget* display)
    : QFrame(display), text_(new QLabel(this)), follow_(new QPushButton("Follow", this)) {
  setObjectName("starBox");
  // A tooltip's colours and frame: it says what the pointer (or the keys)
  // chose, as a tooltip does, but stays while its star is in view.
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, colours.color(QPalette::ToolTipBase));
  colours.setColor(QPalette::WindowText, colours.color(QPalette::ToolTipText));
  setPalette(colours);
  text_->setWordWrap(true);
  text_->setTextFormat(Qt::PlainText);
  // The display keeps the keyboard: its keys (F among them) go on working
  // while the box shows, and the display window gets no tab stop.
  follow_->setFocusPolicy(Qt::NoFocus);
  follow_->setToolTip("Keep the star at the centre of the view (F)");
  auto* layout = new QVBoxLayout(this);
  constexpr int kMargin = 4;
  layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  layout->setSpacing(3);
  layout->addWidget(text_);
  layout->addWidget(follow_, 0, Qt::AlignLeft);
  QObject::connect(follow_, &QPushButton::clicked, this, [this] {
    if (onFollow) onFollow();
  });
  hide();
}

void StarBox::ShowAt(const QString& text, QPointF star) {
  const QWidget* display = parentWidget();
  if (text != text_->text()) text_->setText(text);
  // As wide as the text on one line, within the window.
  const QMargins margins = layout()->contentsMargins() + contentsMargins();
  const int wanted = text_->fontMetrics().horizontalAdvance(text) + margins.left() + margins.right() + 2;
  const int width =
      std::min(std::max(wanted, follow_->sizeHint().width() + margins.left() + margins.right()), display->width());
  const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
  resize(width, height);
  const platform::view::Point at =
      view_stars::BoxPlace({star.x(), star.y()}, width, height, display->width(), display->height());
  move(static_cast<int>(std::floor(at.x)), static_cast<int>(std::floor(at.y)));
  raise();
  show();
}

}  // namespace starsim::desktop
