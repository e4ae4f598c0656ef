/*
 * Draws the recent sound levels as bars with a threshold line and passes PCM on to audio_.
 * AddLevel only stores, so a repaint has to be requested separately, while Reset schedules its
 * own.
 */
#include "preview/widgets/AudioOutputWidget.h"

#include <QPainter>

#include <algorithm>

namespace trovix {

// At least one bar, since AddLevel uses begin() + 1 and back(), and paintEvent divides by the
// count.
AudioOutputWidget::AudioOutputWidget(QWidget* parent, unsigned barCount)
    : QWidget(parent), levels_(std::max(barCount, 1u), 0u) {
  setAutoFillBackground(false);
}

AudioOutputWidget::~AudioOutputWidget() = default;

void AudioOutputWidget::SetThreshold(int threshold) { configuredThreshold_ = threshold; }

void AudioOutputWidget::Reset() {
  liveData_ = false;
  std::fill(levels_.begin(), levels_.end(), 0u);
  liveThreshold_ = 0;
  update();
}

void AudioOutputWidget::AddLevel(int threshold, int level) {
  liveData_ = true;
  liveThreshold_ = threshold;
  // Moves the oldest level to the end, where it is overwritten: 10, 20, 30 and a new 40 give 20,
  // 30, 40.
  std::rotate(levels_.begin(), levels_.begin() + 1, levels_.end());
  levels_.back() = static_cast<unsigned>(std::max(level, 0));
}

void AudioOutputWidget::OpenAudio(int sampleRate, int channels, int sampleFormat) {
  audio_.Open(sampleRate, channels, sampleFormat);
}

void AudioOutputWidget::CloseAudio() { audio_.Close(); }

void AudioOutputWidget::WriteAudio(const char* data, std::size_t size) { audio_.Write(data, size); }

void AudioOutputWidget::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const int w = width();
  const int h = height();
  const bool enabled = isEnabled();
  painter.fillRect(rect(), Qt::white);

  const double barWidth = static_cast<double>(w) / static_cast<double>(levels_.size());
  for (std::size_t i = 0; i < levels_.size(); ++i) {
    const unsigned level = levels_[i];
    // Leaves a gap between bars: with barWidth 10 the first fills columns 1 to 9, the second 11 to
    // 19.
    const int left = static_cast<int>(static_cast<double>(i) * barWidth + 1);
    const int right = static_cast<int>(static_cast<double>(i + 1) * barWidth - 1);
    const int top = static_cast<int>(h * (1 - level / 100.0));
    // A level equal to the threshold is already red.
    const QColor colour = !enabled ? Qt::darkGray : static_cast<int>(level) < liveThreshold_ ? Qt::darkGreen : Qt::red;
    painter.fillRect(QRect(QPoint(left, top), QPoint(right, h - 1)), colour);
  }

  if (enabled) {
    const int y = static_cast<int>(h * (1 - Threshold() / 100.0));
    painter.setPen(Qt::darkGray);
    painter.drawLine(0, y, w, y);
  }

  painter.setPen(enabled ? Qt::black : Qt::darkGray);
  painter.setBrush(Qt::NoBrush);
  // A one-pixel outline reaches one pixel past the rectangle, so this ends on the widget's last
  // column and row.
  painter.drawRect(QRect(QPoint(0, 0), QPoint(w - 2, h - 2)));
}

}  // namespace trovix
