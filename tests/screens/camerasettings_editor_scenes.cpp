// The camera settings dialog's editors on their own: the weekly schedule
// dialog and tab, the sound detector tab with a live-looking meter, the
// substream editor and the one-URL request dialog.
#include <QCheckBox>
#include <QLineEdit>

#include "camerasettings/widgets/AudioDetectorPage.h"
#include "camerasettings/widgets/SchedulePage.h"
#include "camerasettings/widgets/ScheduleSetupDialog.h"
#include "camerasettings/widgets/StringRequestDialog.h"
#include "camerasettings/widgets/SubstreamEditDialog.h"
#include "preview/widgets/AudioOutputWidget.h"
#include "screens.h"

using namespace trovix;

namespace {

constexpr int kHour = 3600;

// Weekdays: motion at night, continuous by day; Saturday on motion; Sunday
// evening with the camera off.
std::set<utils::DayInterval> WorkWeek() {
  std::set<utils::DayInterval> schedule;
  for (int day = 1; day <= 5; ++day) {
    schedule.insert({1, day, 0, 8 * kHour});
    schedule.insert({2, day, 8 * kHour, 18 * kHour + 1800});
    schedule.insert({1, day, 18 * kHour + 1800, 24 * kHour});
  }
  schedule.insert({1, 6, 0, 24 * kHour});
  schedule.insert({3, 0, 20 * kHour, 24 * kHour});
  return schedule;
}

std::unique_ptr<QWidget> ScheduleDialog() {
  auto dialog = std::make_unique<ScheduleSetupDialog>();
  dialog->SetSchedule(WorkWeek());
  return dialog;
}

std::unique_ptr<QWidget> ScheduleTab() {
  auto page = std::make_unique<SchedulePage>();
  trovix::Settings record;
  record.detector.schedule = WorkWeek();
  record.detector.recordType = trovix::kRecordBySchedule;
  page->Load(record);
  page->SetHintLabel(QStringLiteral("Recording mode: <a href=\"tab.Recording\">by schedule</a>"));
  page->resize(640, 360);
  return page;
}

std::unique_ptr<QWidget> SoundTab(bool dvr) {
  auto page = std::make_unique<AudioDetectorPage>();
  trovix::Settings record;
  record.common.deviceType = dvr ? trovix::Settings::kDeviceDvr : trovix::Settings::kDeviceIpCamera;
  record.detector.useSoundDetector = true;
  record.detector.soundDetectorThreshold = 60;
  record.detector.soundPartial = dvr;
  page->OnAudioDeviceChanged(1, 2);
  page->Load(record);
  page->SetHintLabel(QStringLiteral("Recording mode: <a href=\"tab.Recording\">on detector events</a>"));
  const int levels[] = {12, 18, 25, 40, 55, 62, 71, 64, 48, 30, 22, 35, 58, 66, 74, 80, 61, 44, 28, 15};
  for (int level : levels) page->GetAudioOutputWidget()->AddLevel(60, level);
  page->resize(603, 423);
  return page;
}

std::unique_ptr<QWidget> SubstreamEditor() {
  auto dialog = std::make_unique<SubstreamEditDialog>();
  trovix::Settings::StreamUrls urls;
  urls.urlHigh = QStringLiteral("rtsp://admin:secret@10.0.0.21:554/Streaming/Channels/101");
  urls.urlMedium = QStringLiteral("rtsp://admin:secret@10.0.0.21:554/Streaming/Channels/102");
  urls.urlLow = QStringLiteral("rtsp://admin:secret@10.0.0.21:554/Streaming/Channels/103");
  urls.urlPreview = QStringLiteral("http://10.0.0.21:port/snapshot.jpg");
  dialog->ShowUrls(urls);
  dialog->findChild<QCheckBox*>(QStringLiteral("cbSubstreams"))->setChecked(true);
  return dialog;
}

std::unique_ptr<QWidget> UrlRequest() {
  return std::make_unique<UrlRequestDialog>(QStringLiteral("Korvane Server"), QStringLiteral("URL:"),
                                            QStringLiteral("http://10.0.0.21:port/ptz"));
}

const screens::Scene kScenes[] = {
    {"camerasettings_schedule_dialog", ScheduleDialog},
    {"camerasettings_schedule_tab", ScheduleTab},
    {"camerasettings_sound_tab", [] { return SoundTab(false); }},
    {"camerasettings_sound_tab_dvr", [] { return SoundTab(true); }},
    {"camerasettings_substream_editor", SubstreamEditor},
    {"camerasettings_url_request", UrlRequest},
};

}  // namespace
