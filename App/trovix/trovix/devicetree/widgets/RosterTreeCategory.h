// The device-tree category framework. A category manages one group of the
// main window's device tree (IP cameras, DVRs/NVRs, webcams): one top-level
// item, one holder and child item per device, the group's menus and actions,
// and the records it moves between its holders and the tree's settings.
// Everything here runs on the GUI thread.
#pragma once

#include <QAction>
#include <QIcon>
#include <QString>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <algorithm>
#include <vector>

#include "common/AppPaths.h"
#include "config/ApplicationSettings.h"
#include "devicetree/CameraHolders.h"
#include "devicetree/ServerState.h"
#include "devicetree/widgets/CategoryHost.h"
#include "devicetree/widgets/DeviceTreeHelpers.h"

class QPoint;

namespace trovix {

// What the device tree controller calls on any category. A category edits the
// settings it is given (which outlive it) and reaches the rest of the tree
// through its host.
class RosterTreeObjectCategory {
 public:
  RosterTreeObjectCategory(trovix::ApplicationSettings& settings, CategoryHost& host, int topItemType,
                           int childItemType);
  virtual ~RosterTreeObjectCategory();
  RosterTreeObjectCategory(const RosterTreeObjectCategory&) = delete;
  RosterTreeObjectCategory& operator=(const RosterTreeObjectCategory&) = delete;

  // After the server service has stopped successfully.
  virtual void OnServerStopped() = 0;
  // Every child item's text and icon from its holder.
  virtual void RefreshItems() = 0;
  // Builds the holders from the category's settings, once, right after
  // creation. The settings may be corrected on the way.
  virtual void LoadFromSettings() = 0;
  // Writes the holders into the settings.
  virtual void SaveToSettings() = 0;
  // True when the category handled the item (its own kind).
  virtual bool OnItemActivated(QTreeWidgetItem* item) = 0;
  // Shows the category's menu for its own items; true when it was one.
  virtual bool OnContextMenu(const QPoint& pos, QTreeWidgetItem* item) = 0;
  virtual void OnClose() = 0;
  // Sets the texts again after a language change.
  virtual void Retranslate();
  // The server state the window shows; nothing by default.
  virtual void OnServerStateChanged(ServerState::State_t /*state*/) {}

  // CreateActions, CreateTopItem, ConnectToTree; each factory calls it once.
  void Init();

  int GetTopItemType() const { return topItemType_; }
  int GetChildItemType() const { return childItemType_; }
  // The tree's current item; null when none.
  QTreeWidgetItem* CurrentItem() const;
  // The category's top-level item; null before Init.
  QTreeWidgetItem* TopItem() const;

 protected:
  virtual void CreateActions() = 0;
  virtual void ConnectToTree();
  virtual QString Title() const = 0;
  virtual const char* GroupIconName() const = 0;

  void CreateTopItem();
  // The icon of an application resource image.
  static QIcon ResourceIcon(const QString& fileName);

  trovix::ApplicationSettings& settings_;
  CategoryHost& host_;
  int topItemType_;
  int childItemType_;
};

// How the framework reads a record's name and use flag.
inline QString RecordName(const trovix::ApplicationSettings::IpCamera& record) {
  return QString::fromStdString(record.name);
}
inline QString RecordName(const trovix::ApplicationSettings::WebCamera& record) { return record.name; }
inline QString RecordName(const trovix::ApplicationSettings::Dvr& record) { return record.name; }
inline bool& RecordUse(trovix::ApplicationSettings::IpCamera& record) { return record.useCamera; }
inline bool& RecordUse(trovix::ApplicationSettings::WebCamera& record) { return record.inUse; }
inline bool& RecordUse(trovix::ApplicationSettings::Dvr& record) { return record.useDvr; }

// The camera record a preview shows for a holder.
trovix::ApplicationSettings::IpCamera PreviewCameraFor(const IpcamHolderPtr& holder,
                                                       const trovix::ApplicationSettings& settings);
trovix::ApplicationSettings::IpCamera PreviewCameraFor(const WebcamHolderPtr& holder,
                                                       const trovix::ApplicationSettings& settings);
// Runs the modal preview with its settings button under a tray-menu lock; true
// when the user asked for the camera's settings.
bool RunCameraPreview(const trovix::ApplicationSettings::IpCamera& camera, CategoryHost& host);

// The generic half of a category over a list of holders of type H (a holder
// pointer type).
template <class H>
class RosterTreeTemplateCategory : public RosterTreeObjectCategory {
 public:
  RosterTreeTemplateCategory(trovix::ApplicationSettings& settings, CategoryHost& host, int topItemType,
                             int childItemType, bool hideWhenEmpty)
      : RosterTreeObjectCategory(settings, host, topItemType, childItemType), hideWhenEmpty_(hideWhenEmpty) {}

  void RefreshItems() override {
    QTreeWidgetItem* top = TopItem();
    if (top == nullptr) return;
    const int count = std::min(static_cast<int>(holders_.size()), top->childCount());
    for (int i = 0; i < count; ++i) RefreshItem(holders_[i], top->child(i), HasItemError(holders_[i]));
  }

  // A child item opens its preview.
  bool OnItemActivated(QTreeWidgetItem* item) override {
    if (item == nullptr || item->type() != childItemType_) return false;
    if (previewAction_ != nullptr) previewAction_->trigger();
    return true;
  }

  void OnClose() override {}

  const std::vector<H>& GetHolders() const { return holders_; }

  // The holder of a child item: the one at the item's position among the
  // top-level item's children; empty when there is none.
  H HolderForItem(QTreeWidgetItem* item) const {
    QTreeWidgetItem* top = TopItem();
    if (item == nullptr || top == nullptr) return H();
    const int position = top->indexOfChild(item);
    if (position < 0 || position >= static_cast<int>(holders_.size())) return H();
    return holders_[static_cast<std::size_t>(position)];
  }

 protected:
  virtual bool HasItemError(const H& /*holder*/) const { return false; }
  virtual QString ItemIconName(const H& holder, bool error) const = 0;
  virtual void DecorateItem(const H& /*holder*/, QTreeWidgetItem* /*item*/) const {}

  // Fills one child item from its holder.
  void RefreshItem(const H& holder, QTreeWidgetItem* item, bool error) {
    const QString text = RecordName(holder->GetSettings());
    const QIcon icon = ResourceIcon(ItemIconName(holder, error));
    DecorateItem(holder, item);
    item->setData(0, Qt::DisplayRole, text);
    item->setData(0, Qt::DecorationRole, icon);
  }

  // Recreates every child item from the holders.
  void RebuildItems() {
    QTreeWidgetItem* top = TopItem();
    if (top == nullptr) return;
    DeleteChildItems(top);
    for (const H& holder : holders_) {
      RefreshItem(holder, NewChildItem(top, childItemType_, holder->GetIndex()), false);
    }
    top->setHidden(hideWhenEmpty_ && top->childCount() == 0);
  }

  // Every holder's position becomes its index.
  void RenumberHolders() {
    for (std::size_t i = 0; i < holders_.size(); ++i) holders_[i]->SetIndex(static_cast<int>(i));
  }

  // The current item's use flag becomes `use`; the item follows and the host
  // commits the change.
  void SetCurrentUse(bool use) {
    QTreeWidgetItem* item = CurrentItem();
    if (item == nullptr || item->type() != childItemType_) return;
    const H holder = HolderForItem(item);
    if (!holder) return;
    RecordUse(holder->GetSettings()) = use;
    RefreshItem(holder, item, false);
    host_.CommitChange();
  }

  // The preview of the current item's camera; its settings button opens the
  // category's settings for the same item.
  void PreviewCurrent() {
    QTreeWidgetItem* item = CurrentItem();
    if (item == nullptr || item->type() != childItemType_) return;
    const H holder = HolderForItem(item);
    if (!holder) return;
    if (RunCameraPreview(PreviewCameraFor(holder, settings_), host_) && settingsAction_ != nullptr) {
      settingsAction_->trigger();
    }
  }

  std::vector<H> holders_;
  bool hideWhenEmpty_;
  // Made by the concrete category's CreateActions, children of its QObject.
  QAction* settingsAction_ = nullptr;
  QAction* previewAction_ = nullptr;
  QAction* useAction_ = nullptr;
  QAction* notUseAction_ = nullptr;
  QAction* removeAction_ = nullptr;
};

}  // namespace trovix
