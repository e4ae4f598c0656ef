// The "IP cameras" group of the device tree: one holder per standalone IP
// camera with its remote (edge storage) archive. Cameras that are channels of
// a DVR/NVR belong to the DVR/NVR group.
#pragma once

#include <QObject>

#include <memory>

#include "devicetree/widgets/RosterTreeCategory.h"

namespace trovix {

class RosterTreeIpcamCategory final : public QObject, public RosterTreeTemplateCategory<IpcamHolderPtr> {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(RosterTreeIpcamCategory)

 public:
  RosterTreeIpcamCategory(trovix::ApplicationSettings& settings, CategoryHost& host);
  ~RosterTreeIpcamCategory() override;

  void OnServerStopped() override {}
  void LoadFromSettings() override;
  void SaveToSettings() override;
  bool OnContextMenu(const QPoint& pos, QTreeWidgetItem* item) override;
  void Retranslate() override;

  // Adds a camera through the settings dialog. With selectExisting, a camera
  // already shown whose main URL has the same (non-empty) host is opened for
  // editing instead. A camera without id gets a new one, which a cancelled
  // dialog gives back.
  void AddCamera(trovix::ApplicationSettings::IpCamera& camera, bool selectExisting);
  // Appends an accepted camera (which already has its id) without a dialog,
  // with a remote archive when its remote archive URL is set, and saves.
  void InsertCamera(trovix::ApplicationSettings::IpCamera camera);

 public slots:
  void OnIpcamAdd();
  void OnIpcamAddByUpnp();
  void OnCameraUse();
  void OnCameraNotUse();
  void OnCameraPreview();
  void OnCameraSettings();
  void OnCameraRemove();

 protected:
  void CreateActions() override;
  QString Title() const override;
  const char* GroupIconName() const override { return "ipcam_group.png"; }
  QString ItemIconName(const IpcamHolderPtr& holder, bool error) const override;

 private:
  QAction* addAction_ = nullptr;
};

std::shared_ptr<RosterTreeIpcamCategory> CreateIpcamCategory(trovix::ApplicationSettings& settings, CategoryHost& host);

}  // namespace trovix
