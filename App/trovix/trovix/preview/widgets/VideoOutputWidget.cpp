/*
 * Paints the latest picture, scaled to fit on black, with an information badge, a progress
 * animation and an overlay that a derived class can fill. Pictures and the motion grid may come
 * from another thread: setters store them under frameMutex_ and do not repaint, and RequestRepaint
 * passes the repaint to the widget's own thread. paintEvent works on its own copy of the picture,
 * so the lock is not held while drawing. The derived editor keeps exclusion zones in coordinates
 * relative to the picture, adds to them by mouse drag and draws them in PaintOverlay. Sound goes
 * straight to audio_.
 */
#include "preview/widgets/VideoOutputWidget.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QPainterPath>
#include <QSpacerItem>
#include <QStyle>
#include <QThread>
#include <QVBoxLayout>

#include <cmath>

#include "common/AppPaths.h"

namespace trovix {

namespace {

// Texts set here are translated in the context of the class's plain name, as
// the desktop's forms are; the class's own tr() would add the namespace.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(VideoOutputWidget)
};

}  // namespace

namespace {

constexpr double kBadgeOpacity = 0.5;

// The name of a media-core sample-format code; none for 0 (unknown).
QString SampleFormatName(int format) {
  switch (format) {
    case 1: return QStringLiteral("unsigned 8 bits");
    case 2: return QStringLiteral("signed 16 bits");
    case 4: return QStringLiteral("signed 32 bits");
    case 8: return QStringLiteral("float");
    case 16: return QStringLiteral("double");
    case 64: return QStringLiteral("signed 16 bits planar");
    case 128: return QStringLiteral("signed 32 bits planar");
    case 256: return QStringLiteral("float planar");
    case 512: return QStringLiteral("double planar");
    default: return QString::number(format);
  }
}

using vid_db::motion_detector::AbsoluteRectangle;

// Adds the points of the rectangle, both corners included; nothing when empty.
void AddInclusiveRect(QPainterPath& path, const AbsoluteRectangle& r) {
  if (r.right < r.left || r.bottom < r.top) return;
  // Both edges are inclusive, hence the added 1: left 0 and right 9 cover ten pixels.
  path.addRect(QRectF(QPointF(r.left, r.top), QPointF(r.right + 1.0, r.bottom + 1.0)));
}

// QRect::right() and bottom() already name the last pixel inside, which matches the inclusive
// corners used here.
AbsoluteRectangle Points(const QRect& r) { return {r.left(), r.top(), r.right(), r.bottom()}; }

}  // namespace

// --- OpacityLabel ---

OpacityLabel::OpacityLabel(QWidget* parent) : QLabel(parent), effect_(new QGraphicsOpacityEffect(this)) {
  effect_->setOpacity(kBadgeOpacity);
  setGraphicsEffect(effect_);
}

OpacityLabel::~OpacityLabel() { RestoreCursor(); }

double OpacityLabel::Opacity() const { return effect_->opacity(); }

void OpacityLabel::enterEvent(QEvent* event) {
  QLabel::enterEvent(event);
  effect_->setOpacity(1.0);
  // Saved before setCursor() replaces it. cursor() also reports a shape inherited from the parent
  // widget, such as the cross of the zone editor.
  savedCursorShape_ = cursor().shape();
  cursorOverridden_ = true;
  setCursor(Qt::WhatsThisCursor);
}

void OpacityLabel::leaveEvent(QEvent* event) {
  QLabel::leaveEvent(event);
  effect_->setOpacity(kBadgeOpacity);
  RestoreCursor();
}

void OpacityLabel::RestoreCursor() {
  // Without a preceding enter no shape was saved, so there is nothing to put back.
  if (!cursorOverridden_) return;
  setCursor(savedCursorShape_);
  cursorOverridden_ = false;
}

// --- VideoOutputWidget ---

VideoOutputWidget::VideoOutputWidget(QWidget* parent)
    : QWidget(parent),
      badge_(new OpacityLabel(this)),
      progressMovie_(new QMovie(GetResourcePath(QStringLiteral("animated_progress.gif")), QByteArray(), this)) {
  // No label shows the movie: paintEvent draws its current frame, so each new frame has to trigger
  // a repaint.
  connect(progressMovie_, &QMovie::frameChanged, this, qOverload<>(&QWidget::update));
  setAutoFillBackground(true);

  auto* top = new QHBoxLayout;
  top->addWidget(badge_);
  // This spacer and the one below take up all free room and hold the badge in the top left corner.
  top->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));

  badge_->setVisible(true);
  badge_->setStyleSheet(QStringLiteral(
      "QToolTip { padding: 4px; color: #000000; background-color: #F4F4F4; border: 1px solid #C0C0C0; }"));
}

VideoOutputWidget::~VideoOutputWidget() = default;

void VideoOutputWidget::SetImage(const QImage& image) {
  std::lock_guard<std::mutex> lock(frameMutex_);
  if (image.width() > 0 && image.height() > 0) {
    image_ = image;
    // Counts pictures stored, not painted: two that arrive before one repaint count as two. An
    // empty image clears the picture and is not counted.
    ++framesShown_;
  } else {
    image_ = QImage();
  }
}

void VideoOutputWidget::SetPicture(const PreviewPicture& picture) {
  if (picture.IsNull()) {
    SetImage(QImage());
    return;
  }
  // The image keeps a copy of the picture, and with it the pixels, while it lives.
  auto* held = new PreviewPicture(picture);
  // The QImage uses the pixels in place; the stride is passed because rows may be longer than
  // width times 3 bytes. Qt runs the cleanup when the last QImage sharing the data goes, which can
  // be the copy held by paintEvent, on the GUI thread.
  SetImage(QImage(
      held->Bits(), held->Width(), held->Height(), held->Stride(), QImage::Format_RGB888,
      [](void* info) { delete static_cast<PreviewPicture*>(info); }, held));
}

void VideoOutputWidget::SetMotionGrid(const MotionDetectionZones& grid) {
  std::lock_guard<std::mutex> lock(frameMutex_);
  motionZones_ = grid;
}

void VideoOutputWidget::ClearImage() {
  {
    // The lock covers the image alone. Hiding the badge touches a widget, so this method belongs
    // on the GUI thread.
    std::lock_guard<std::mutex> lock(frameMutex_);
    image_ = QImage();
  }
  badge_->hide();
}

void VideoOutputWidget::SetText(const QString& text) {
  // Drawn only while there is no picture, so a text set during playback appears once the image is
  // cleared.
  text_ = text;
  update();
}

void VideoOutputWidget::StartProgress() {
  progressMovie_->start();
  progressRunning_ = true;
  update();
}

void VideoOutputWidget::StopProgress() {
  // The movie may only be touched on the widget's thread, so a call from elsewhere queues itself
  // there and returns before the animation has stopped. Qt drops the queued call if the widget is
  // destroyed first.
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(
        this, [this] { StopProgress(); }, Qt::QueuedConnection);
    return;
  }
  progressMovie_->stop();
  progressRunning_ = false;
  update();
}

void VideoOutputWidget::RequestRepaint() {
  // QWidget::update() must run on the GUI thread; other threads post it and do not wait for the
  // paint.
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(
        this, [this] { update(); }, Qt::QueuedConnection);
    return;
  }
  update();
}

QRect VideoOutputWidget::ImageRect() const {
  // Takes frameMutex_, which is not recursive, so this overload must not be called with the lock
  // held.
  std::lock_guard<std::mutex> lock(frameMutex_);
  return ImageRect(image_.size(), size());
}

QRect VideoOutputWidget::ImageRect(const QSize& picture, const QSize& widget) {
  const int w = widget.width();
  const int h = widget.height();
  // A null rectangle means that nothing can be drawn: no picture, or a widget without area.
  // Pictures narrower than a twentieth of their height are also left out below.
  if (picture.width() <= 0 || picture.height() <= 0 || w - 1 < 0 || h - 1 < 0) return QRect();
  const double aspect = static_cast<double>(picture.width()) / picture.height();
  if (std::fabs(aspect) < 0.05) return QRect();
  // A picture wider in proportion than the widget fills the width. 1600 x 800 in 800 x 600 has
  // aspect 2, so it becomes 400 high with top 100 and covers rows 100 to 499.
  if (aspect > static_cast<double>(w) / h) {
    const int fh = static_cast<int>(w / aspect);
    const int top = (h - fh) / 2;
    return QRect(QPoint(0, top), QPoint(w - 1, top + fh - 1));
  }
  // Otherwise the height is filled. 400 x 800 in 800 x 600 has aspect 0.5, so it becomes 300 wide
  // with left 250 and covers columns 250 to 549.
  const int fw = static_cast<int>(h * aspect);
  const int left = (w - fw) / 2;
  return QRect(QPoint(left, 0), QPoint(left + fw - 1, h - 1));
}

void VideoOutputWidget::SetStreamInfo(const vs_stream::VideoParams& video, const vs_stream::AudioParams& audio) {
  QString text =
      QStringLiteral("%1\n    %2 %3\n    %4 %5 x %6\n")
          .arg(Texts::tr("Video"), Texts::tr("codec:"), QString::fromUtf8(vs_stream::VideoCodecName(video.codec)),
               Texts::tr("resolution:"), QString::number(video.width), QString::number(video.height));
  if (audio.codec == vs_stream::kAudioCodecNone) {
    text += QStringLiteral("\n%1").arg(Texts::tr("No audio"));
  } else {
    // Brings its own leading line break, so an unknown format, code 0, leaves no blank line in the
    // tooltip.
    const QString format =
        audio.sampleFormat == 0
            ? QString()
            : QStringLiteral("\n    %1 %2").arg(Texts::tr("sample format:"), SampleFormatName(audio.sampleFormat));
    text += QStringLiteral("\n%1\n    %2 %3\n    %4 %5%6\n    %7 %8")
                .arg(Texts::tr("Audio"), Texts::tr("codec:"), QString::fromUtf8(vs_stream::AudioCodecName(audio.codec)),
                     Texts::tr("sample rate:"), QString::number(audio.sampleRate), format, Texts::tr("channels:"),
                     QString::number(audio.channels));
  }
  const bool h264 = video.codec == vs_stream::kVideoCodecH264;
  const QIcon icon = style()->standardIcon(h264 ? QStyle::SP_MessageBoxInformation : QStyle::SP_MessageBoxWarning);
  badge_->setPixmap(icon.pixmap(32, 32, QIcon::Normal, QIcon::Off));
  if (!h264) {
    // The note goes in front of the finished text, so it heads the tooltip and goes with the
    // warning icon chosen above.
    text = QString::fromUtf8("\u26a0 ") +
           Texts::tr("Using video codec different from %1 could add CPU load.").arg(QStringLiteral("h264")) +
           QStringLiteral("\n\n") + text;
  }
  badge_->setToolTip(text);
  badge_->show();
}

void VideoOutputWidget::OpenAudio(int sampleRate, int channels, int sampleFormat) {
  // The result is not passed on: if no output opens, later writes are dropped and the picture goes
  // on without sound.
  audio_.Open(sampleRate, channels, sampleFormat);
}

void VideoOutputWidget::StopAudio() { audio_.Close(); }

void VideoOutputWidget::WriteAudio(const char* data, std::size_t size) { audio_.Write(data, size); }

bool VideoOutputWidget::HasImage() const {
  std::lock_guard<std::mutex> lock(frameMutex_);
  return !image_.isNull();
}

unsigned VideoOutputWidget::FramesShown() const {
  std::lock_guard<std::mutex> lock(frameMutex_);
  return framesShown_;
}

QImage VideoOutputWidget::Image() const {
  std::lock_guard<std::mutex> lock(frameMutex_);
  // QImage shares its data, so this copies no pixels and the lock is held only briefly.
  return image_;
}

MotionDetectionZones VideoOutputWidget::MotionGrid() const {
  std::lock_guard<std::mutex> lock(frameMutex_);
  return motionZones_;
}

void VideoOutputWidget::SetVolume(int /*volume*/) {}

void VideoOutputWidget::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  QPainter painter(this);
  // Covers the whole widget first, which leaves black bars wherever the fitted picture does not
  // reach.
  painter.fillRect(rect(), QBrush(Qt::black, Qt::SolidPattern));

  const QImage image = Image();
  // Uses the size of the copy just taken; asking for the stored image again could give the size of
  // a newer picture.
  const QRect r = ImageRect(image.size(), size());
  if (!r.isNull()) painter.drawImage(r, image, image.rect());

  if (image.isNull()) {
    if (!text_.isEmpty()) {
      painter.save();
      QFont font = painter.font();
      font.setPixelSize(40);
      painter.setFont(font);
      painter.setPen(Qt::white);
      painter.drawText(rect(), Qt::AlignCenter, text_);
      painter.restore();
    }
  } else {
    PaintOverlay(painter, r);
  }

  // Drawn last, so the animation lies over picture, overlay and text alike.
  if (progressRunning_) {
    const QPixmap frame = progressMovie_->currentPixmap();
    painter.drawPixmap((width() - frame.width()) / 2, (height() - frame.height()) / 2, frame);
  }
}

void VideoOutputWidget::PaintOverlay(QPainter& /*painter*/, const QRect& /*r*/) {}

// --- VideoOutputWidgetWithExcludeZones ---

VideoOutputWidgetWithExcludeZones::VideoOutputWidgetWithExcludeZones(QWidget* parent) : VideoOutputWidget(parent) {
  setCursor(Qt::CrossCursor);
}

void VideoOutputWidgetWithExcludeZones::SetZones(const Zones& zones) {
  // The signal tells of a changed count only: replacing two zones with two others emits nothing.
  // No repaint is requested here.
  const bool countChanged = zones.size() != zones_.size();
  zones_ = zones;
  if (countChanged) emit ZoneCountChanged();
}

void VideoOutputWidgetWithExcludeZones::ClearZones() {
  if (zones_.empty()) return;
  zones_.clear();
  emit ZoneCountChanged();
  update();
}

void VideoOutputWidgetWithExcludeZones::mousePressEvent(QMouseEvent* event) {
  // Cleared before the button is checked, so pressing another button during a drag cancels it and
  // the later left release adds no zone.
  dragging_ = false;
  if (event->button() != Qt::LeftButton) return;
  dragging_ = true;
  dragStart_ = dragEnd_ = event->localPos().toPoint();
  update();
}

void VideoOutputWidgetWithExcludeZones::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return;
  // May lie outside the picture; clipping waits until the release.
  dragEnd_ = event->localPos().toPoint();
  update();
}

void VideoOutputWidgetWithExcludeZones::mouseReleaseEvent(QMouseEvent* event) {
  if (!dragging_) return;
  dragging_ = false;
  if (event->button() == Qt::LeftButton) {
    const QRect picture = ImageRect();
    // normalized() allows a drag in any direction. Without a picture ImageRect() is null, and the
    // intersection is empty.
    const QRect dragged = QRect(dragStart_, dragEnd_).normalized().intersected(picture);
    const vid_db::motion_detector::Rectangle zone =
        vid_db::motion_detector::FromAbsoluteToRelative(Points(dragged), Points(picture));
    // A zone needs width and height after conversion, so a drag beside the picture adds nothing.
    // The signal follows only if AddRectangleToList reports true.
    if (zone.left < zone.right && zone.top < zone.bottom && vid_db::motion_detector::AddRectangleToList(zone, zones_)) {
      emit ZoneCountChanged();
    }
  }
  // Needed even when no zone was added, to remove the drag rectangle from the screen.
  update();
}

void VideoOutputWidgetWithExcludeZones::PaintOverlay(QPainter& painter, const QRect& r) {
  using vid_db::motion_detector::FromRelativeToAbsolute;
  using vid_db::motion_detector::kRelativeSpan;
  using vid_db::motion_detector::Rectangle;
  const AbsoluteRectangle area = Points(r);

  QPainterPath zonePath;
  // With the default odd-even rule, the area where two zones overlap would count as outside and
  // stay unfilled.
  zonePath.setFillRule(Qt::WindingFill);
  if (!zones_.empty()) {
    painter.save();
    for (const Rectangle& zone : zones_) AddInclusiveRect(zonePath, FromRelativeToAbsolute(zone, area));
    // Merges overlapping zones into one outline, so no borders are drawn inside the hatched area.
    zonePath = zonePath.simplified();
    const QColor colour = isEnabled() ? QColor(255, 0, 0, 180) : QColor(180, 180, 180, 180);
    painter.setPen(colour);
    painter.setBrush(QBrush(colour, Qt::DiagCrossPattern));
    painter.drawPath(zonePath);
    painter.restore();
  }

  const MotionDetectionZones grid = MotionGrid();
  if (grid.Width() != 0 && grid.Height() != 0) {
    painter.save();
    // A fractional cell size spreads the rounding over the grid. If the span were 10 with 4
    // columns, cw would be 2.5, and cells would run 0 to 2, 2 to 5, 5 to 7 and 7 to 10: each ends
    // where the next begins.
    const double cw = static_cast<double>(kRelativeSpan) / grid.Width();
    const double ch = static_cast<double>(kRelativeSpan) / grid.Height();
    QPainterPath motionPath;
    motionPath.setFillRule(Qt::WindingFill);
    for (unsigned row = 0; row < grid.Height(); ++row) {
      for (unsigned col = 0; col < grid.Width(); ++col) {
        if (!grid.IsMotion(col, row)) continue;
        const Rectangle cell{static_cast<std::uint32_t>(col * cw), static_cast<std::uint32_t>(row * ch),
                             static_cast<std::uint32_t>((col + 1) * cw), static_cast<std::uint32_t>((row + 1) * ch)};
        AddInclusiveRect(motionPath, FromRelativeToAbsolute(cell, area));
      }
    }
    QColor yellow(Qt::yellow);
    // The pen is set before the alpha is lowered, so the outline is opaque and only the fill
    // pattern is translucent.
    painter.setPen(yellow);
    yellow.setAlpha(180);
    painter.setBrush(QBrush(yellow, Qt::Dense7Pattern));
    // Motion inside an exclusion zone is cut out, so yellow marks only cells or parts of cells
    // outside the zones. With no zones the path is empty and nothing is removed.
    painter.drawPath(motionPath.simplified().subtracted(zonePath).simplified());
    painter.restore();
  }

  if (dragging_) {
    painter.setPen(QColor(255, 0, 0, 255));
    painter.setBrush(QBrush(QColor(255, 0, 0, 125), Qt::SolidPattern));
    // Shows the raw drag, which may reach beyond the picture; the stored zone is the clipped part.
    painter.drawRect(QRect(dragStart_, dragEnd_).normalized());
  }
}

VideoOutputWidgetWithExcludeZones::Zones CopyExcludeZones(const VideoOutputWidgetWithExcludeZones& editor) {
  return editor.GetZones();
}

}  // namespace trovix
