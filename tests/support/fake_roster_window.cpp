#include "fake_roster_window.h"

#include <QTreeWidget>

#include "config/ApplicationSettingsJson.h"

namespace test_support {

FakeRosterWindow::FakeRosterWindow(const QString& configPath) : configPath_(configPath) {
  setCentralWidget(GetTree());
  resize(400, 600);
}

FakeRosterWindow::~FakeRosterWindow() = default;

void FakeRosterWindow::ReadSettings(const Json::Value& document) {
  document_ = document;
  GetSettings() = ApplicationSettings();
  ApplicationSettingsFromJson(document_, GetSettings());
}

void FakeRosterWindow::BuildTree() {
  RebuildCategories();
  RefreshCategories();
}

bool FakeRosterWindow::SaveSettings() {
  ++saves_;
  ApplicationSettingsToJson(GetSettings(), document_);
  if (!configPath_.isEmpty() && !SaveJsonFile(configPath_, document_)) return false;
  return saveResult_;
}

}  // namespace test_support
