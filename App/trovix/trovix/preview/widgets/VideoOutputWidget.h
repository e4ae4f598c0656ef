// The widgets a live preview is seen in. VideoOutputWidget shows the latest
// picture fitted into its area with its aspect kept, a large text while there
// is no picture ("Video not available"), a progress animation while a stream
// starts and a badge whose tooltip describes the stream; it can also play the
// preview's sound. VideoOutputWidgetWithExcludeZones adds the editor of the
// motion detector's exclusion zones and paints the cells in which the
// detector sees motion.
//
// Threads: the preview's frame worker calls SetPicture, SetMotionGrid,
// StopProgress and RequestRepaint from a pool thread, and WriteAudio comes
// from the media core's thread. The picture and the grid are kept under the
// widget's own lock; what must run on the GUI thread (the animation, the
// repaint) is queued there in the order asked. Everything else belongs to
// the GUI thread.
#pragma once

#include <QImage>
#include <QLabel>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/viddb/motion_detector.h"
#include "platform/vscore/media/preview_stream.h"
#include "preview/MotionDetectionZones.h"
#include "preview/PreviewOutputs.h"
#include "preview/widgets/PcmOutput.h"

class QGraphicsOpacityEffect;
class QMovie;
class QPainter;

namespace trovix {

// A label at half opacity that comes forward, with the what's-this cursor,
// while the pointer is over it.
class OpacityLabel final : public QLabel {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(OpacityLabel)

 public:
  explicit OpacityLabel(QWidget* parent);
  ~OpacityLabel() override;

  double Opacity() const;

 protected:
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void RestoreCursor();

  QGraphicsOpacityEffect* effect_;
  bool cursorOverridden_ = false;
  Qt::CursorShape savedCursorShape_ = Qt::ArrowCursor;
};

class VideoOutputWidget : public QWidget, public PreviewVideoOutput {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(VideoOutputWidget)

 public:
  explicit VideoOutputWidget(QWidget* parent = nullptr);
  ~VideoOutputWidget() override;

  // The picture to show; one without a positive size clears it. Any thread.
  void SetImage(const QImage& image);
  // Shows the picture's pixels without copying them. Any thread.
  void SetPicture(const PreviewPicture& picture) override;
  // The motion grid of the current picture. Any thread.
  void SetMotionGrid(const MotionDetectionZones& grid) override;
  // No picture; the badge hidden.
  void ClearImage() override;
  void SetText(const QString& text) override;
  void StartProgress() override;
  // Any thread.
  void StopProgress() override;
  // Repaints soon. Any thread.
  void RequestRepaint() override;
  void Repaint() override { update(); }

  // Where the picture is drawn: the largest rectangle of its aspect centred
  // in the widget; null without a picture or for an aspect below 0.05.
  QRect ImageRect() const;
  static QRect ImageRect(const QSize& picture, const QSize& widget);

  // The badge: the codecs and sizes of the stream; a warning for a video
  // codec other than h264.
  void SetStreamInfo(const vs_stream::VideoParams& video, const vs_stream::AudioParams& audio) override;

  // Sound output for the PCM format of the preview (see PcmOutput).
  void OpenAudio(int sampleRate, int channels, int sampleFormat) override;
  void StopAudio();
  // Any thread.
  void WriteAudio(const char* data, std::size_t size) override;

  bool HasImage() const;
  QImage Image() const;
  // Pictures shown since construction.
  unsigned FramesShown() const;
  QString Text() const { return text_; }
  bool IsProgressRunning() const { return progressRunning_; }
  OpacityLabel* Badge() const { return badge_; }

 public slots:
  // Kept for the owners that connect a volume control; the output plays at
  // the system's volume.
  void SetVolume(int volume);

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Painted over a shown picture; r is where the picture is.
  virtual void PaintOverlay(QPainter& painter, const QRect& r);
  MotionDetectionZones MotionGrid() const;

 private:
  OpacityLabel* badge_;
  bool progressRunning_ = false;
  QMovie* progressMovie_;
  mutable std::mutex frameMutex_;  // guards image_ and motionZones_
  QImage image_;
  MotionDetectionZones motionZones_;
  unsigned framesShown_ = 0;
  PcmOutput audio_;
  QString text_;
};

// The zone editor: a left-button drag over the picture adds an exclusion
// zone (clipped to the picture, in the detector's relative units 0..10000);
// another button's press cancels a drag.
class VideoOutputWidgetWithExcludeZones final : public VideoOutputWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(VideoOutputWidgetWithExcludeZones)

 public:
  using Zones = std::vector<vid_db::motion_detector::Rectangle>;

  explicit VideoOutputWidgetWithExcludeZones(QWidget* parent = nullptr);

  // Replaces the zones; no repaint.
  void SetZones(const Zones& zones);
  void ClearZones();
  const Zones& GetZones() const { return zones_; }

 signals:
  void ZoneCountChanged();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void PaintOverlay(QPainter& painter, const QRect& r) override;

 private:
  bool dragging_ = false;
  QPoint dragStart_;
  QPoint dragEnd_;
  Zones zones_;
};

// A copy of the editor's zones, as the settings dialog hands them on.
VideoOutputWidgetWithExcludeZones::Zones CopyExcludeZones(const VideoOutputWidgetWithExcludeZones& editor);

}  // namespace trovix
