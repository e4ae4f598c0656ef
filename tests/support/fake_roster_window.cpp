#include "fake_roster_window.h"

#include <QTreeWidget>

#include "config/ApplicationSettingsJson.h"

namespace test_support {

FakeRosterWindow::FakeRosterWindow(const QString& configPath)
    : treeWidget_(new QTreeWidget(this)), configPath_(configPath) {
  trovix::DeviceTreeHost& host = *this;
  tree_ = std::make_unique<trovix::DeviceTreeController>(host);
  // A change is saved at once, as the main window saves it.
  connect(tree_.get(), &trovix::DeviceTreeController::Changed, this, [this] { tree_->Save(); });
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

void FakeRosterWindow::AddIpCamera(const trovix::ApplicationSettings::IpCamera& camera, bool selectExisting) {
  tree_->AddIpCamera(camera, selectExisting);
}

void FakeRosterWindow::InsertIpCamera(const trovix::ApplicationSettings::IpCamera& camera) {
  tree_->InsertIpCamera(camera);
}

void FakeRosterWindow::AddDvr(const trovix::ApplicationSettings::Dvr& dvr, bool selectExisting) {
  tree_->AddDvr(dvr, selectExisting);
}

void FakeRosterWindow::InsertDvr(const trovix::ApplicationSettings::Dvr& dvr) { tree_->InsertDvr(dvr); }

trovix::DeviceLookupHost::DeviceSettingsResult FakeRosterWindow::RunDeviceSettings(const trovix::Settings& record,
                                                                                   const QString& title) {
  return tree_->RunDeviceSettings(record, title);
}

}  // namespace test_support
