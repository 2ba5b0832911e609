/*
 * Plays the arrow frames once on a precise 40 ms timer and paints whichever frame is current.
 * ShowFrame is the only place frame_ changes and FrameChanged is emitted.
 */
#include "wizard/controls/animated_arrow.h"

#include <QPainter>

#include "wizard/artwork/artwork.h"

namespace tamberlo {

AnimatedArrow::AnimatedArrow(QWidget* parent) : QWidget(parent), frames_(artwork::ArrowFrames()) {
  setFocusPolicy(Qt::NoFocus);
  setFixedSize(sizeHint());
  timer_.setInterval(kFrameInterval);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &AnimatedArrow::Advance);
}

void AnimatedArrow::SetPlay(qint16 value) {
  if (value == 1) {
    ShowFrame(0);
    timer_.start();
  } else if (value == 0) {
    timer_.stop();
    ShowFrame(0);
  }
}

QSize AnimatedArrow::sizeHint() const { return {33, 33}; }

void AnimatedArrow::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.drawPixmap(0, 0, frames_[static_cast<size_t>(frame_)]);
}

void AnimatedArrow::ShowFrame(int frame) {
  if (frame == frame_) {
    return;
  }
  frame_ = frame;
  update();
  emit FrameChanged(frame_);
}

void AnimatedArrow::Advance() {
  // Wrapping to 0 ends the pass: with 42 frames, frame 41 advances to 0, the timer stops and the
  // arrow rests on its first frame.
  const int next = (frame_ + 1) % FrameCount();
  if (next == 0) {
    timer_.stop();
  }
  ShowFrame(next);
}

}  // namespace tamberlo
