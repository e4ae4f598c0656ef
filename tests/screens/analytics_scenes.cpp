// The Analytics tab and its module pages, and the local events page: the tab
// for the whole server (on its faces and on its tampering page) and for a
// camera, the faces page of a camera and the one of a module whose package is
// missing, the tampering page previewing its framed overlay of the core's
// synthetic source, the tampering detector settings with a section open, and
// the pages of the tampering detector, frame saver and face best-shot
// modules.
#include <json/reader.h>

#include <QCheckBox>
#include <QListWidget>
#include <QTest>
#include <QVBoxLayout>

#include <cstdio>

#include "analytics/widgets/AnalyticsFaceBestShot.h"
#include "analytics/widgets/AnalyticsFrameSaver.h"
#include "analytics/widgets/AnalyticsGeneral.h"
#include "analytics/widgets/AnalyticsTampering.h"
#include "analytics/widgets/AnalyticsTamperingAdvanced.h"
#include "analytics/widgets/LocalEventsPage.h"
#include "analytics_capabilities.h"
#include "analytics_tab_host.h"
#include "preview/widgets/VideoOutputWidget.h"
#include "screens.h"

namespace {

using Modules = std::vector<std::pair<std::int32_t, std::int32_t>>;

Json::Value Parse(const std::string& text) {
  Json::Value value;
  Json::Reader().parse(text, value);
  return value;
}

// A window around a page, as a dialog's tab shows it.
std::unique_ptr<QWidget> Framed(QWidget* page, const QSize& size) {
  auto window = std::make_unique<QWidget>();
  auto* layout = new QVBoxLayout(window.get());
  page->setParent(window.get());
  layout->addWidget(page);
  window->resize(size);
  return window;
}

// The tab over the modules, in its mode, loaded and showing the row.
std::unique_ptr<QWidget> Tab(const Modules& modules, bool global, const char* analytics, int row) {
  test_support::ScopedAnalyticsCapabilities offered(modules);
  auto* tab = new trovix::AnalyticsGeneral(nullptr, global);
  tab->SetGlobalMode(global);
  tab->LoadFrom(Parse(analytics));
  tab->findChild<QListWidget*>(QStringLiteral("lwMenu"))->setCurrentRow(row);
  return Framed(tab, QSize(726, global ? 418 : 640));
}

std::unique_ptr<QWidget> GlobalTab() {
  return Tab({{2, 0}, {7, 0}}, true, R"({"faces": {"local_face_matching": {"auto_matching": {"enabled": true}}}})", 0);
}

std::unique_ptr<QWidget> GlobalTampering() {
  return Tab({{2, 0}, {7, 0}}, true, R"({"tampering": {"enabled": true}})", 1);
}

std::unique_ptr<QWidget> FacesOfACamera() {
  return Tab({{2, 0}, {7, 0}}, false,
             R"({"faces": {"enabled": true, "track_report_policy": "quick_start_report",
                 "max_track_start_report_delay_ms": 3000, "min_face_size_percent": {"width": 5, "height": 5},
                 "max_face_size_percent": {"width": 60, "height": 80}}})",
             0);
}

std::unique_ptr<QWidget> FacesMissing() { return Tab({{2, 1}, {7, 0}}, false, "{}", 0); }

std::unique_ptr<QWidget> TamperingPreview() {
  test_support::ScopedAnalyticsCapabilities offered({{2, 1}, {7, 0}});
  trovix::ApplicationSettings::IpCamera camera;
  camera.id = utils::EntityId::FromInt(3);
  camera.streamHigh.url = "test://?width=320&height=240&fps=15";
  auto host = std::make_unique<test_support::AnalyticsTabHost>(false, camera);
  host->Tab()->LoadFrom(Parse(R"({"tampering": {"enabled": true}})"));
  host->Tab()->findChild<QListWidget*>(QStringLiteral("lwMenu"))->setCurrentRow(1);
  host->resize(726, 520);
  host->show();
  auto* video = host->findChild<trovix::VideoOutputWidget*>(QStringLiteral("wVideo"));
  if (!QTest::qWaitFor([&] { return video->FramesShown() > 2; }, 15000)) {
    std::fprintf(stderr, "screens: the tampering preview showed no picture\n");
  }
  return host;
}

std::unique_ptr<QWidget> TamperingAdvanced() {
  auto dialog = std::make_unique<trovix::AnalyticsTamperingAdvanced>(nullptr);
  dialog->LoadFrom(Parse(R"({"camera_obstruction": {"enable": true, "block_size": 48},
                             "debug_osd": {"detectors": {"font_color": "white"}}})"));
  dialog->findChild<QCheckBox*>(QStringLiteral("headerCameraObstruction"))->setChecked(true);
  dialog->findChild<QCheckBox*>(QStringLiteral("headerDebugOsd"))->setChecked(true);
  return dialog;
}

std::unique_ptr<QWidget> LocalEvents() {
  auto* page = new trovix::LocalEventsPage(nullptr);
  page->LoadFrom(Parse(R"({"timeLimit": "12h"})"));
  return Framed(page, QSize(560, 160));
}

std::unique_ptr<QWidget> TamperingDetector() {
  auto* page = new trovix::AnalyticsTampering(nullptr);
  page->SetGlobalMode(false);
  page->LoadFrom(Parse(R"({"tampering_detector": {"use_detector_full_blindness": true, "use_detector_defocus": true,
                           "sensitivity_detector_full_blindness": 42.5, "event_report_period_ms": 1000}})"));
  return Framed(page, QSize(420, 300));
}

std::unique_ptr<QWidget> FrameSaver() {
  auto* page = new trovix::AnalyticsFrameSaver(nullptr);
  page->SetGlobalMode(false);
  page->LoadFrom(Parse(R"({"frame_saver": {"enabled": true, "file_prefix": "gate", "core": {"fps_limit": 2}}})"));
  page->findChild<QCheckBox*>(QStringLiteral("cbTile"))->setChecked(true);
  return Framed(page, QSize(420, 420));
}

std::unique_ptr<QWidget> FaceBestShot() {
  auto* page = new trovix::AnalyticsFaceBestShot(nullptr);
  page->SetGlobalMode(false);
  page->LoadFrom(Parse(R"({"face_best_shot": {"photomaker_max_frames_without_detection": 5,
                           "photomaker_min_face_scale_factor": 0.5, "photomaker_max_face_scale_factor": 2.0,
                           "photomaker_min_detector_confidence": 0.6, "photomaker_max_rotation_threshold": 30,
                           "photomaker_min_best_shot_score_threshold": 0.75}})"));
  return Framed(page, QSize(420, 300));
}

const screens::Scene kScenes[] = {
    {"analytics_global", GlobalTab},
    {"analytics_tampering_global", GlobalTampering},
    {"analytics_faces_camera", FacesOfACamera},
    {"analytics_faces_missing", FacesMissing},
    {"analytics_tampering_preview", TamperingPreview},
    {"tampering_advanced", TamperingAdvanced},
    {"local_events", LocalEvents},
    {"analytics_tampering_detector", TamperingDetector},
    {"analytics_frame_saver", FrameSaver},
    {"analytics_face_best_shot", FaceBestShot},
};

}  // namespace
