// The "Webcams" group of the device tree: every webcam of this machine and
// every configured webcam. While the server is stopped the category lists the
// machine's webcams every 5000 ms, gives each the capture size the default
// archive asks for and merges them with the configured ones.
#pragma once

#include <QBasicTimer>
#include <QObject>

#include <memory>
#include <vector>

#include "devicetree/widgets/RosterTreeCategory.h"

namespace trovix {

class RosterTreeWebcamCategory final : public QObject, public RosterTreeTemplateCategory<WebcamHolderPtr> {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(RosterTreeWebcamCategory)

 public:
  static constexpr int kUpdateIntervalMs = 5000;

  RosterTreeWebcamCategory(trovix::ApplicationSettings& settings, CategoryHost& host);
  ~RosterTreeWebcamCategory() override;

  void OnServerStopped() override {}
  void LoadFromSettings() override;
  void SaveToSettings() override;
  bool OnContextMenu(const QPoint& pos, QTreeWidgetItem* item) override;
  void Retranslate() override;
  void OnServerStateChanged(ServerState::State_t state) override;

  // One re-scan: lists the webcams now present, merges the configured ones and
  // brings the holders and items in line; saves into the settings (not the
  // file) when anything changed.
  void UpdateWebcams();
  bool IsUpdating() const { return updateTimer_.isActive(); }
  // The re-scan period; tests shorten it.
  void SetUpdateInterval(int intervalMs) { updateIntervalMs_ = intervalMs; }

 public slots:
  void OnCameraUse(bool use);
  void OnCameraUse();
  void OnCameraNotUse();
  void OnCameraPreview();
  void OnCameraSettings();
  void OnCameraRemove();
  void OnStartUpdating();
  void OnStopUpdating();

 protected:
  void CreateActions() override;
  void ConnectToTree() override;
  QString Title() const override;
  const char* GroupIconName() const override { return "webcam_group.png"; }
  QString ItemIconName(const WebcamHolderPtr& holder, bool error) const override;
  void DecorateItem(const WebcamHolderPtr& holder, QTreeWidgetItem* item) const override;
  void timerEvent(QTimerEvent* event) override;

 private:
  void UpdateWebcamItems();
  void EditCurrent();

  QBasicTimer updateTimer_;
  int updateIntervalMs_ = kUpdateIntervalMs;
};

std::shared_ptr<RosterTreeWebcamCategory> CreateWebcamCategory(trovix::ApplicationSettings& settings,
                                                               CategoryHost& host);

// The webcam resolution index of the default archive (the first archive,
// in id order, flagged as default); 0 when none is.
int DefaultWebcamResolution(const trovix::ApplicationSettings& settings);
// Replaces the list by one holder per webcam now present that accepts a
// capture size for the resolution index.
void CreateWebcamHolders(std::vector<WebcamHolderPtr>& holders, int resolution);
// Applies the configured webcams of the settings to the holder list: a single
// configured webcam moves to a single different present one; each record goes
// to the holder with its device link (a holder without device when none); ids
// and archives are given to holders that lack them.
void MergeWebcamSettings(trovix::ApplicationSettings& settings, std::vector<WebcamHolderPtr>& holders);

}  // namespace trovix
