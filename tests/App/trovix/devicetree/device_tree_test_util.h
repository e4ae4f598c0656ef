// Helpers of the device-tree tests: a window over a configuration in a
// temporary data directory, with scripted webcams and audio inputs, and
// small readers of the tree.
#pragma once

#include <QIcon>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <json/reader.h>
#include <json/value.h>

#include <memory>
#include <string>
#include <vector>

#include "common/AppPaths.h"
#include "config/ApplicationSettingsJson.h"
#include "env_guard.h"
#include "fake_roster_window.h"
#include "modal_answerer.h"
#include "platform/viddb/audio_input.h"
#include "platform/vscore/media/simulated/webcam_grabber.h"
#include "preview_core_watch.h"
#include "test_paths.h"

namespace trovix_test {

// A configuration written in a test.
inline Json::Value JsonFromText(const char* text) {
  Json::Value value;
  if (!Json::Reader().parse(text, value)) qFatal("invalid JSON in the test: %s", text);
  return value;
}

// A fixture under tests/data/devicetree.
inline Json::Value FixtureDocument(const std::string& name) {
  Json::Value document;
  if (!trovix::LoadJsonFile(QString::fromStdString(test_support::DataPath("devicetree/" + name)), document)) {
    qFatal("cannot read the fixture %s", name.c_str());
  }
  return document;
}

// A window over a configuration document, working in a fresh data directory
// that is the current directory while it lives. Webcams and audio inputs are
// scripted (none unless the test says otherwise); the previews it opens start
// no stream, as the fixtures' cameras are not on this machine.
class TreeFixture {
 public:
  explicit TreeFixture(const Json::Value& document = Json::Value(),
                       std::vector<webcam_grabber::testing::ScriptedWebcam> webcams = {})
      : cwd_(dir_.Path()) {
    previewCores_.RefuseStreams();
    webcam_grabber::testing::SetWebcams(std::move(webcams));
    vid_db::audio_input::SetDeviceListForTesting([] { return std::vector<vid_db::audio_input::DeviceInfo>(); });
    window_ = std::make_unique<test_support::FakeRosterWindow>(ConfigPath());
    window_->ReadSettings(document);
    window_->BuildTree();
  }
  ~TreeFixture() {
    window_.reset();
    vid_db::audio_input::SetDeviceListForTesting({});
    webcam_grabber::testing::Reset();
  }

  test_support::FakeRosterWindow& Window() { return *window_; }
  trovix::ApplicationSettings& Settings() { return window_->GetSettings(); }
  QTreeWidget* Tree() { return window_->GetTree(); }
  QTreeWidgetItem* Top(int index) { return Tree()->topLevelItem(index); }
  QString ConfigPath() const { return QString::fromStdString(dir_.File("videoserverd.config")); }
  const test_support::TempDir& Dir() const { return dir_; }
  test_support::ModalAnswerer& Answerer() { return answerer_; }

  // The configuration file as the last save wrote it.
  Json::Value SavedDocument() const {
    Json::Value document;
    trovix::LoadJsonFile(ConfigPath(), document);
    return document;
  }

  // Makes the item current and shows its context menu, answered by `path`.
  void ContextMenu(QTreeWidgetItem* item, const QStringList& path) {
    Tree()->setCurrentItem(item);
    answerer_.EnqueueMenu(path);
    window_->ShowCategoryContextMenu(Tree()->visualItemRect(item).center());
  }

 private:
  test_support::TempDir dir_;
  test_support::CurrentDirGuard cwd_;
  test_support::ModalAnswerer answerer_;
  test_support::PreviewCoreWatch previewCores_;
  std::unique_ptr<test_support::FakeRosterWindow> window_;
};

inline QStringList ChildTexts(const QTreeWidgetItem* item) {
  QStringList texts;
  for (int i = 0; i < item->childCount(); ++i) texts << item->child(i)->text(0);
  return texts;
}

// True when the item shows the application resource image.
inline bool HasIcon(const QTreeWidgetItem* item, const QString& fileName) {
  const QImage shown = item->icon(0).pixmap(16, 16).toImage();
  const QImage wanted = QIcon(trovix::GetResourcePath(fileName)).pixmap(16, 16).toImage();
  return !wanted.isNull() && shown == wanted;
}

inline utils::EntityId Id(int value) { return utils::EntityId::FromInt(value); }

inline trovix::ApplicationSettings::IpCamera* FindCamera(trovix::ApplicationSettings& settings, int id) {
  for (auto& camera : settings.ipCameras) {
    if (camera.id == Id(id)) return &camera;
  }
  return nullptr;
}

}  // namespace trovix_test
