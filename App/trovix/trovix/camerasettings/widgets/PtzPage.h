// The "PTZ" tab: PTZ control on or off, the device's PTZ URL (its password
// masked) with its editor, and the live picture with the PTZ control laid
// over it while the preview runs. The URL belongs to the general page: an
// edited URL goes there and comes back through OnPtzUrlChanged. A DVR/NVR
// keeps only the on/off box, partial (a third state) while its channels
// differ and the user has not clicked it.
#pragma once

#include <QString>
#include <QWidget>

#include <memory>

#include "config/Settings.h"
#include "config/widgets/SettingsPageBase.h"
#include "platform/vscore/utils/entity_id.h"

namespace Ui {
class PtzPage;
}

namespace trovix {

class VideoOutputWidget;

class PtzWidget;

class PtzPage final : public RecordPage<Settings> {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(PtzPage)

 public:
  explicit PtzPage(QWidget* parent = nullptr);
  ~PtzPage() override;

  // The PTZ group; the commands address the stream of the record's id.
  void Load(const Settings& settings) override;
  void Save(Settings& settings) const override;

  // Where the dialog shows the preview while this tab is current.
  VideoOutputWidget* GetVideoOutputWidget() const;
  PtzWidget* GetPtzWidget() const;

 signals:
  // The user accepted an edited PTZ URL that differs from the current one.
  void PtzUrlChangedByUser(QString ptzUrl);
  void NeedRestartPrevew();

 public slots:
  void OnPtzUrlChanged(QString ptzUrl);
  void OnPreviewStateChanged(Settings::PreviewState state);
  void OnEditPtzUrl();
  void UpdateUsePtz();

 private:
  void UpdatePtzControl();

  std::unique_ptr<Ui::PtzPage> ui_;
  PtzWidget* ptzWidget_;
  bool usePtz_ = false;
  QString ptzUrl_;
  Settings::PreviewState previewState_ = Settings::kPreviewStopped;
  bool isDvr_ = false;
  bool dvrSpacerAdded_ = false;
};

}  // namespace trovix
