#include "fake_roster_window.h"

#include <QTreeWidget>

#include "config/ApplicationSettingsJson.h"

namespace test_support {

FakeRosterWindow::FakeRosterWindow(const QString& configPath)
    : treeWidget_(new QTreeWidget(this)), configPath_(configPath) {
  trovix::DeviceTreeHost& host = *this;
  tree_ = std::make_unique<trovix::DeviceTreeController>(host, settings_);
  // A change is written at once, as the main window writes it: the settings
  // hold the change already.
  connect(tree_.get(), &trovix::DeviceTreeController::Changed, this, [this] { WriteSettings(GetSettings()); });
  setCentralWidget(treeWidget_);
  resize(400, 600);
}

// The tree goes before the tree widget it fills.
FakeRosterWindow::~FakeRosterWindow() { tree_.reset(); }

void FakeRosterWindow::ReadSettings(const Json::Value& document) {
  document_ = document;
  GetSettings() = trovix::ApplicationSettings();
  trovix::ApplicationSettingsFromJson(document_, GetSettings());
}

void FakeRosterWindow::BuildTree() {
  RebuildCategories();
  RefreshCategories();
}

bool FakeRosterWindow::AskYesNo(const QString& text) { return trovix::AskYesNoQuestion(this, text); }

bool FakeRosterWindow::WriteSettings(trovix::ApplicationSettings& settings) {
  ++saves_;
  settings.geometry = geometry();
  trovix::ApplicationSettingsToJson(settings, document_);
  if (!configPath_.isEmpty() && !trovix::SaveJsonFile(configPath_, document_)) return false;
  return saveResult_;
}

}  // namespace test_support
