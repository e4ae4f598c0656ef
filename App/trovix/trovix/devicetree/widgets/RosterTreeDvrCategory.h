// The "DVRs/NVRs" group of the device tree: one holder per DVR/NVR with one
// channel holder per channel camera (in use and disabled) and the DVR's
// remote archive. DVRs whose channels do not add up are set aside at load,
// logged, and written back unchanged by every save.
#pragma once

#include <QObject>

#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "devicetree/widgets/RosterTreeCategory.h"

namespace trovix {

class RosterTreeDvrCategory final : public QObject, public RosterTreeTemplateCategory<DvrHolderPtr> {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(RosterTreeDvrCategory)

 public:
  using ChannelCameraMap = std::map<QString, trovix::ApplicationSettings::IpCamera>;
  // The first camera of the settings' list with each id.
  using CameraIndex = std::unordered_map<utils::EntityId, const trovix::ApplicationSettings::IpCamera*>;

  RosterTreeDvrCategory(trovix::ApplicationSettings& settings, CategoryHost& host);
  ~RosterTreeDvrCategory() override;

  void OnServerStopped() override {}
  void LoadFromSettings() override;
  void SaveToSettings() override;
  // A channel item opens its preview; a DVR item does nothing.
  bool OnItemActivated(QTreeWidgetItem* item) override;
  bool OnContextMenu(const QPoint& pos, QTreeWidgetItem* item) override;
  void OnClose() override {}
  void Retranslate() override;

  // Adds a DVR/NVR through the settings dialog. With selectExisting, a DVR
  // shown with exactly the same address is opened instead. A DVR without id
  // gets a new one, which a cancelled dialog gives back.
  void AddDvr(trovix::ApplicationSettings::Dvr dvr, bool selectExisting);
  // Appends a DVR/NVR that the settings dialog has filled (its channel camera
  // maps included) and saves.
  void InsertDvr(trovix::ApplicationSettings::Dvr dvr);

  // Sets aside every DVR whose channel count differs from its stream map or
  // whose streams name a camera the settings lack, and logs them; drops
  // disabled streams whose camera is missing. The set-aside DVRs stay in the
  // settings' list, so a rebuild of the tree before the next save finds them
  // again; the result holds the DVRs that pass, in order.
  std::vector<trovix::ApplicationSettings::Dvr> ValidateDvrs(trovix::ApplicationSettings& settings);
  const std::vector<trovix::ApplicationSettings::Dvr>& GetInvalidDvrs() const { return invalidDvrs_; }

 public slots:
  void OnAddDvr();
  void OnDeviceAddByUpnp();
  void OnDeviceUse(bool flag = true);
  void OnDeviceNotUse();
  void OnDevicePreview();
  void OnDeviceSettings();
  void OnDeviceRemove();

 protected:
  void CreateActions() override;
  QString Title() const override;
  const char* GroupIconName() const override { return "dvr.png"; }
  QString ItemIconName(const DvrHolderPtr& holder, bool error) const override;

 private:
  using SetItemFunction = void (RosterTreeDvrCategory::*)(const IpcamHolderPtr&, QTreeWidgetItem*);

  void BindChannelsFromMaps(const DvrHolderPtr& holder, const ChannelCameraMap& channels,
                            const ChannelCameraMap& disabledChannels);
  static CameraIndex IndexCameras(const std::vector<trovix::ApplicationSettings::IpCamera>& cameras);
  void BindChannelsFromSettings(const DvrHolderPtr& holder, const CameraIndex& cameras);
  void SetDvrArchive(const DvrHolderPtr& holder, const trovix::ApplicationSettings::Archive& archive);
  // Takes the channel camera maps out of an accepted record, gives them the
  // DVR's archive ids and returns the DVR's remote archive.
  trovix::ApplicationSettings::Archive TakeChannelMaps(trovix::ApplicationSettings::Dvr& dvr,
                                                       ChannelCameraMap& channels, ChannelCameraMap& disabledChannels);
  void FillChannelItems();
  void AddChannelItems(const std::vector<IpcamHolderPtr>& channels, SetItemFunction fill, QTreeWidgetItem* dvrItem);
  void SetChannelItem(const IpcamHolderPtr& channel, QTreeWidgetItem* item);
  void SetDisabledChannelItem(const IpcamHolderPtr& channel, QTreeWidgetItem* item);
  IpcamHolderPtr ChannelHolderForItem(QTreeWidgetItem* item) const;
  void EditDvr(QTreeWidgetItem* item);
  void EditChannel(QTreeWidgetItem* item);

  QAction* useCameraAction_ = nullptr;
  QAction* notUseCameraAction_ = nullptr;
  QAction* addDvrAction_ = nullptr;
  const int channelItemType_ = kDvrChannelItemType;
  std::vector<trovix::ApplicationSettings::Dvr> invalidDvrs_;
  std::vector<trovix::ApplicationSettings::IpCamera> invalidDvrCameras_;
  // The remote archives of the set-aside DVRs, written back with them.
  std::vector<trovix::ApplicationSettings::Archive> invalidDvrArchives_;
};

std::shared_ptr<RosterTreeDvrCategory> CreateDvrCategory(trovix::ApplicationSettings& settings, CategoryHost& host);

// The channel camera map of a channel list: each camera under its channel text
// in the stream map (empty when the map lacks it); the first camera of a text wins.
RosterTreeDvrCategory::ChannelCameraMap MakeChannelCameraMap(const std::vector<IpcamHolderPtr>& channels,
                                                             const std::map<utils::EntityId, QString>& streams);

}  // namespace trovix
