#pragma once

#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <vector>

namespace tamberlo {

// The arrow beside the Scan button: at rest it shows its first frame; SetPlay(1) runs the frames
// once, the arrow sliding in at the left and out at the right, and comes back to rest.
class AnimatedArrow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kFrameInterval = 40;  // ms

  explicit AnimatedArrow(QWidget* parent = nullptr);

  // 1 starts one pass from the beginning (also while one is running), 0 stops and rests the
  // arrow; other values change nothing. The pass runs whether the widget is enabled or not.
  void SetPlay(qint16 value);

  int CurrentFrame() const { return frame_; }
  int FrameCount() const { return static_cast<int>(frames_.size()); }
  bool IsPlaying() const { return timer_.isActive(); }

  QSize sizeHint() const override;

 signals:
  void FrameChanged(int frame);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void ShowFrame(int frame);
  void Advance();

  std::vector<QPixmap> frames_;
  QTimer timer_;
  int frame_ = 0;
};

}  // namespace tamberlo
