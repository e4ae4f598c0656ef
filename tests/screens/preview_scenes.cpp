// The live preview: the preview dialog of a DVR whose cameras are the media
// core's synthetic sources (a moving box and a tone), the preview of a camera
// on the loopback RTSP server, and the zone editor over a picture with
// exclusion zones and motion cells.
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QTest>

#include <cstdio>

#include "loopback_rtsp_server.h"

#include "preview/CameraPreviewManager.h"
#include "preview/widgets/CameraPreviewDialog.h"
#include "preview/widgets/VideoOutputWidget.h"
#include "screens.h"

namespace {

trovix::ApplicationSettings::IpCamera SyntheticCamera(int id, const QString& name, int width, int height) {
  trovix::ApplicationSettings::IpCamera camera;
  camera.id = utils::EntityId::FromInt(id);
  camera.name = name.toStdString();
  camera.streamHigh.url = QStringLiteral("test://?width=%1&height=%2&fps=15").arg(width).arg(height).toStdString();
  camera.streamLow.url =
      QStringLiteral("test://?width=%1&height=%2&fps=5").arg(width / 2).arg(height / 2).toStdString();
  return camera;
}

// Waits for the first picture, or for the text that says there is none.
void WaitForPicture(trovix::CameraPreviewDialog& dialog) {
  dialog.Manager()->SetStreamInfoTimeout(std::chrono::milliseconds(5000));
  auto* video = dialog.findChild<trovix::VideoOutputWidget*>(QStringLiteral("videoWidget"));
  if (!QTest::qWaitFor([&] { return video->FramesShown() > 0 || !video->Text().isEmpty(); }, 15000)) {
    std::fprintf(stderr, "screens: the preview showed neither a picture nor a text\n");
  }
}

std::unique_ptr<QWidget> SyntheticPreview() {
  trovix::ApplicationSettings::Dvr dvr;
  dvr.name = QStringLiteral("Hall recorder");
  dvr.channelCameras[QStringLiteral("1")] = SyntheticCamera(12, QStringLiteral("Hall, entrance"), 640, 360);
  dvr.channelCameras[QStringLiteral("2")] = SyntheticCamera(13, QStringLiteral("Hall, stairs"), 640, 480);
  auto dialog = std::make_unique<trovix::CameraPreviewDialog>(dvr, trovix::ApplicationSettings(), true);
  dialog->resize(593, 508);
  dialog->show();
  WaitForPicture(*dialog);
  return dialog;
}

// Keeps the RTSP server as long as the dialog that shows its stream.
class ServerHolder : public QObject {
 public:
  ServerHolder(std::unique_ptr<test_support::LoopbackRtspServer> server, QObject* parent)
      : QObject(parent), server_(std::move(server)) {}

 private:
  std::unique_ptr<test_support::LoopbackRtspServer> server_;
};

std::unique_ptr<QWidget> RtspPreview() {
  auto server = std::make_unique<test_support::LoopbackRtspServer>(screens::TestClip(), "viewer", "s3cret");
  trovix::ApplicationSettings::IpCamera camera;
  camera.id = utils::EntityId::FromInt(1);
  camera.name = "Front gate";
  camera.streamHigh.url = server->Url("viewer", "s3cret");
  camera.streamPreview.url = camera.streamHigh.url;
  auto dialog = std::make_unique<trovix::CameraPreviewDialog>(camera, false);
  new ServerHolder(std::move(server), dialog.get());  // goes after the dialog's preview
  dialog->resize(593, 420);
  dialog->show();
  WaitForPicture(*dialog);
  return dialog;
}

// A picture of a yard: sky, ground and a box, with two exclusion zones and
// motion in the cells the box covers.
std::unique_ptr<QWidget> ZoneEditor() {
  QImage picture(640, 360, QImage::Format_RGB888);
  picture.fill(QColor(120, 160, 200));
  {
    QPainter painter(&picture);
    painter.fillRect(0, 200, 640, 160, QColor(90, 110, 70));
    painter.fillRect(400, 150, 90, 90, QColor(200, 60, 40));
  }
  auto editor = std::make_unique<trovix::VideoOutputWidgetWithExcludeZones>();
  editor->resize(640, 360);
  editor->SetImage(picture);
  editor->SetStreamInfo({8, 640, 360}, {3, 8000, 1, 2});
  editor->SetZones({{0, 0, 10000, 2500}, {500, 6000, 3000, 9500}});
  std::vector<std::uint8_t> cells(8 * 6, 0);
  for (unsigned row = 2; row <= 3; ++row) {
    for (unsigned col = 5; col <= 6; ++col) cells[row * 8 + col] = 1;
  }
  cells[1] = 1;  // under a zone: not painted
  editor->SetMotionGrid(trovix::MotionDetectionZones(cells, 8, 6));
  return editor;
}

const screens::Scene kScenes[] = {
    {"preview_rtsp", RtspPreview},
    {"preview_synthetic", SyntheticPreview},
    {"preview_zones", ZoneEditor},
};

}  // namespace

namespace screens {

// The clip of the tests' set-up fixture, made here when the fixture has not
// run yet.
std::string TestClip() {
  const QString clip = QStringLiteral(TROVIX_SCREENS_CLIP);
  if (!QFileInfo(clip).size()) {
    QProcess::execute(QStringLiteral(TROVIX_SCREENS_CLIP_SCRIPT),
                      {QStringLiteral("1280x720"), QStringLiteral("6"), clip});
  }
  return clip.toStdString();
}

}  // namespace screens
