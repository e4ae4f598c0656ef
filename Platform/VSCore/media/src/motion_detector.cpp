#include "motion_detector.h"

#include <algorithm>
#include <cmath>

namespace vs_core {

namespace {

// The detector looks at about this many points across the shorter side.
constexpr int kDetectorPoints = 240;
// The model holds brightness in 1/256 steps, so that a slow change of light
// moves it a little with every picture.
constexpr int kModelOne = 256;
// Blending weights are in 1/1024.
constexpr int kWeightShift = 10;

}  // namespace

class MotionDetector::Private {
 public:
  // The picture's points, as the model holds them.
  void Layout(int width, int height) {
    width_ = width;
    height_ = height;
    step_ = std::max(1, std::min(width, height) / kDetectorPoints);
    columns_ = (width + step_ - 1) / step_;
    rows_ = (height + step_ - 1) / step_;
    const std::size_t points = static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_);
    model_.assign(points, 0);
    since_.assign(points, 0);
    state_.assign(points, 0);
    started_ = false;
    MapZones();
  }

  void MapZones() {
    using vid_db::motion_detector::kRelativeSpan;
    inZone_.assign(state_.size(), 0);
    for (const auto& zone : zones_) {
      for (int y = 0; y < rows_; ++y) {
        const long long py = static_cast<long long>(y) * step_ * kRelativeSpan / height_;
        if (py < zone.top || py >= zone.bottom) continue;
        for (int x = 0; x < columns_; ++x) {
          const long long px = static_cast<long long>(x) * step_ * kRelativeSpan / width_;
          if (px >= zone.left && px < zone.right) inZone_[Index(x, y)] = 1;
        }
      }
    }
    // The decision grid's cell of each point, and the points outside the
    // zones each cell holds.
    gridRows_ = GridRows(kGridColumns);
    const std::size_t cells = static_cast<std::size_t>(kGridColumns) * gridRows_;
    cellTotal_.assign(cells, 0);
    cellChanged_.assign(cells + 1, 0);  // the last counts the points of no cell
    pointCell_.assign(state_.size(), static_cast<std::uint32_t>(cells));
    for (int y = 0; y < rows_; ++y) {
      for (int x = 0; x < columns_; ++x) {
        const std::size_t i = Index(x, y);
        if (inZone_[i]) continue;
        const std::size_t cell = CellOf(x, y, kGridColumns, gridRows_);
        pointCell_[i] = static_cast<std::uint32_t>(cell);
        ++cellTotal_[cell];
      }
    }
  }

  unsigned GridRows(unsigned cols) const {
    return std::max(1u, static_cast<unsigned>(std::lround(static_cast<double>(cols) * height_ / std::max(width_, 1))));
  }

  std::size_t Index(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(x);
  }

  std::size_t CellOf(int x, int y, unsigned cols, unsigned rows) const {
    const long long px = static_cast<long long>(x) * step_;
    const long long py = static_cast<long long>(y) * step_;
    return static_cast<std::size_t>(py * rows / height_) * cols + static_cast<std::size_t>(px * cols / width_);
  }

  // Whether enough of a cell's points changed, by the sensitivity.
  bool CellMoved(long long changed, long long total) const {
    const long long needed = 100 - sensitivity_;
    return changed > 0 && changed * 200 >= needed * total;
  }

  // Compares every point with its model and updates the model. `read` gives
  // the brightness (0 to 255) of the point at a byte.
  template <int kBytesPerPoint, class Read>
  void Compare(const BrightnessPlane& picture, std::int64_t timeUs, const Read& read) {
    const std::int64_t elapsedUs = std::max<std::int64_t>(0, timeUs - lastUs_);
    lastUs_ = timeUs;
    // A still point moves towards what it shows by the share of the time
    // constant that passed, whatever the frame rate.
    const int weight = static_cast<int>(std::lround(
        (1 << kWeightShift) * (1.0 - std::exp(-static_cast<double>(elapsedUs) / static_cast<double>(kFollowUs)))));
    // When each point started to differ, in ms since the model started (plus
    // one: 0 is "it does not"); unsigned, so the difference survives a wrap.
    std::uint32_t now = static_cast<std::uint32_t>((timeUs - originUs_) / 1000) + 1;
    if (now == 0) now = 1;
    constexpr std::uint32_t kAbsorbMs = static_cast<std::uint32_t>(kAbsorbUs / 1000);
    constexpr int kMargin = kChangedBrightness * kModelOne;

    std::fill(cellChanged_.begin(), cellChanged_.end(), 0);
    const std::size_t stride = static_cast<std::size_t>(step_) * kBytesPerPoint;
    for (int y = 0; y < rows_; ++y) {
      const std::uint8_t* point = picture.data + static_cast<std::ptrdiff_t>(y) * step_ * picture.bytesPerLine;
      const std::size_t first = Index(0, y);
      for (std::size_t i = first; i < first + static_cast<std::size_t>(columns_); ++i, point += stride) {
        const int value = read(point) * kModelOne;
        const int difference = value - model_[i];
        if (difference <= kMargin && difference >= -kMargin) {
          // Rounds towards minus infinity, so never past the value.
          model_[i] = static_cast<std::uint16_t>(model_[i] + ((difference * weight) >> kWeightShift));
          since_[i] = 0;
          state_[i] = inZone_[i] ? 0 : 1;
          continue;
        }
        if (since_[i] == 0) {
          since_[i] = now;
        } else if (now - since_[i] >= kAbsorbMs) {
          model_[i] = static_cast<std::uint16_t>(value);
          since_[i] = 0;
        }
        state_[i] = inZone_[i] ? 0 : 2;
        ++cellChanged_[pointCell_[i]];
      }
    }
    moved_ = false;
    for (std::size_t cell = 0; cell < cellTotal_.size() && !moved_; ++cell) {
      moved_ = CellMoved(cellChanged_[cell], cellTotal_[cell]);
    }
  }

  // Starts the model from the picture.
  template <int kBytesPerPoint, class Read>
  void Start(const BrightnessPlane& picture, std::int64_t timeUs, const Read& read) {
    const std::size_t stride = static_cast<std::size_t>(step_) * kBytesPerPoint;
    for (int y = 0; y < rows_; ++y) {
      const std::uint8_t* point = picture.data + static_cast<std::ptrdiff_t>(y) * step_ * picture.bytesPerLine;
      const std::size_t first = Index(0, y);
      for (std::size_t i = first; i < first + static_cast<std::size_t>(columns_); ++i, point += stride) {
        model_[i] = static_cast<std::uint16_t>(read(point) * kModelOne);
      }
    }
    std::fill(since_.begin(), since_.end(), 0);
    for (std::size_t i = 0; i < state_.size(); ++i) state_[i] = inZone_[i] ? 0 : 1;
    originUs_ = timeUs;
    lastUs_ = timeUs;
    started_ = true;
    moved_ = false;
  }

  template <int kBytesPerPoint, class Read>
  bool Take(const BrightnessPlane& picture, std::int64_t timeUs, const Read& read) {
    if (!started_) {
      Start<kBytesPerPoint>(picture, timeUs, read);
      return false;
    }
    Compare<kBytesPerPoint>(picture, timeUs, read);
    return true;
  }

  int sensitivity_ = 50;
  std::vector<vid_db::motion_detector::Rectangle> zones_;
  std::vector<std::uint8_t> limitedLuma_;  // limited-range luma to full-range brightness

  int width_ = 0;
  int height_ = 0;
  int step_ = 1;
  int columns_ = 0;
  int rows_ = 0;
  unsigned gridRows_ = 1;
  bool started_ = false;
  bool moved_ = false;
  std::int64_t originUs_ = 0;
  std::int64_t lastUs_ = 0;
  std::vector<std::uint16_t> model_;  // the still scene's brightness, in 1/256
  std::vector<std::uint32_t> since_;  // when each point started to differ (see Compare)
  std::vector<std::uint8_t> inZone_;
  std::vector<std::uint8_t> state_;  // of the last picture: 0 in a zone, 1 still, 2 changed
  std::vector<std::uint32_t> cellTotal_;
  std::vector<std::uint32_t> cellChanged_;
  std::vector<std::uint32_t> pointCell_;
};

MotionDetector::MotionDetector() : d_(std::make_unique<Private>()) {
  d_->limitedLuma_.resize(256);
  for (int y = 0; y < 256; ++y) {
    d_->limitedLuma_[static_cast<std::size_t>(y)] =
        static_cast<std::uint8_t>(std::clamp(((y - 16) * 255 + 109) / 219, 0, 255));
  }
}

MotionDetector::~MotionDetector() = default;

void MotionDetector::SetSensitivity(int sensitivity) { d_->sensitivity_ = std::clamp(sensitivity, 0, 100); }

void MotionDetector::SetZones(const std::vector<vid_db::motion_detector::Rectangle>& zones) {
  d_->zones_ = zones;
  if (d_->width_ > 0) d_->MapZones();
  d_->moved_ = false;
}

bool MotionDetector::Take(const BrightnessPlane& picture, std::int64_t timeUs) {
  if (picture.data == nullptr || picture.width <= 0 || picture.height <= 0) return false;
  if (picture.width != d_->width_ || picture.height != d_->height_) d_->Layout(picture.width, picture.height);
  switch (picture.kind) {
    case BrightnessPlane::kRgb24:
      return d_->Take<3>(picture, timeUs,
                         [](const std::uint8_t* p) { return (77 * p[0] + 150 * p[1] + 29 * p[2]) >> 8; });
    case BrightnessPlane::kLimitedLuma: {
      const std::uint8_t* table = d_->limitedLuma_.data();
      return d_->Take<1>(picture, timeUs, [table](const std::uint8_t* p) { return static_cast<int>(table[*p]); });
    }
    case BrightnessPlane::kFullLuma:
      return d_->Take<1>(picture, timeUs, [](const std::uint8_t* p) { return static_cast<int>(*p); });
  }
  return false;
}

void MotionDetector::Reset() {
  d_->started_ = false;
  d_->moved_ = false;
}

bool MotionDetector::Moved() const { return d_->moved_; }

void MotionDetector::MovedCells(unsigned cols, unsigned rows, std::vector<std::uint8_t>& moved) const {
  const std::size_t cells = static_cast<std::size_t>(cols) * rows;
  moved.assign(cells, 0);
  if (!d_->started_ || cells == 0) return;
  std::vector<std::uint32_t> total(cells, 0);
  std::vector<std::uint32_t> changed(cells, 0);
  for (int y = 0; y < d_->rows_; ++y) {
    for (int x = 0; x < d_->columns_; ++x) {
      const std::uint8_t state = d_->state_[d_->Index(x, y)];
      if (state == 0) continue;
      const std::size_t cell = d_->CellOf(x, y, cols, rows);
      ++total[cell];
      if (state == 2) ++changed[cell];
    }
  }
  for (std::size_t cell = 0; cell < cells; ++cell) moved[cell] = d_->CellMoved(changed[cell], total[cell]) ? 1 : 0;
}

}  // namespace vs_core
