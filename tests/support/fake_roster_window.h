// A main window for device-tree tests and screens: the window base of the
// device tree with a save that merges the settings into a document and writes
// it to a file of the test's own, and the base's protected commands made
// callable. It has no server control, menus or tray icon (a tray menu can be
// given to see the lock work).
#pragma once

#include <QString>

#include <json/value.h>

#include "devicetree/RosterWindowBase.h"

namespace test_support {

class FakeRosterWindow : public RosterWindowBase {
  Q_OBJECT

 public:
  // Saves go to `configPath` (nowhere when empty).
  explicit FakeRosterWindow(const QString& configPath = QString());
  ~FakeRosterWindow() override;

  using RosterWindowBase::ActivateCategoryItem;
  using RosterWindowBase::CloseCategories;
  using RosterWindowBase::NotifyCategoriesServerStopped;
  using RosterWindowBase::RebuildCategories;
  using RosterWindowBase::RefreshCategories;
  using RosterWindowBase::RetranslateCategories;
  using RosterWindowBase::SetAddDeviceActions;
  using RosterWindowBase::SetTrayMenu;
  using RosterWindowBase::ShowCategoryContextMenu;

  // The settings read from a configuration document, as the main window reads them.
  void ReadSettings(const Json::Value& document);
  // RebuildCategories and RefreshCategories, as the main window does at start.
  void BuildTree();

  // Emits ServerStateChanged.
  void ChangeServerState(ServerState_t state) { emit ServerStateChanged(state); }

  const Json::Value& Document() const { return document_; }
  int SaveCount() const { return saves_; }
  // The answer SaveSettings gives (the file is still written when true).
  void SetSaveResult(bool result) { saveResult_ = result; }

 protected:
  bool SaveSettings() override;

 private:
  QString configPath_;
  Json::Value document_;
  int saves_ = 0;
  bool saveResult_ = true;
};

}  // namespace test_support
