// The "Recording" tab: the recording mode, which of the device's streams are
// recorded, the archive, and the edge archive's time-zone workaround. It
// tells the other pages the mode (a hint text linking back here, and whether
// recording goes by schedule).
//
// A DVR whose channels differ shows them as such: no mode checked, an empty
// quality entry, an empty archive entry; each is given back as it came
// (0, empty text, an invalid id) until the user picks a value.
#pragma once

#include <QString>
#include <QWidget>

#include <map>
#include <memory>

#include "config/ApplicationSettings.h"
#include "config/Settings.h"
#include "config/widgets/SettingsPageBase.h"
#include "platform/vscore/utils/entity_id.h"

class QRadioButton;
namespace Ui {
class RecordingPage;
}

namespace trovix {

struct GeneralPageModel;

class RecordingPage final : public RecordPage<Settings> {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(RecordingPage)

 public:
  using ArchiveMap = std::map<utils::EntityId, ApplicationSettings::Archive>;

  // Reads the stream URLs and the device's archive from the general page's
  // model, and the program's archives; both outlive the page.
  RecordingPage(const GeneralPageModel* generalModel, const ApplicationSettings& appSettings,
                QWidget* parent = nullptr);
  ~RecordingPage() override;

  // The record mode, quality and local archive, and the time-zone item of
  // the device's archive URL (which the general page has written before).
  void Load(const Settings& settings) override;
  void Save(Settings& settings) const override;

 signals:
  void RecordingChanged(QString hint);
  void LinkActivated(QString link);
  void UseSchedulerRecord(bool bySchedule);

 public slots:
  void OnUpdateRecordingQualities(int idx = -1);
  void UpdateExternalArchiveAvailability(QString archiveUrl, bool changeUseArchiveWorkaround = false);
  void OnRecordingChange();
  void OnArchiveChanged(int pos);
  void UpdateUseArchive(bool use);
  void OnRecordingQualityChanged(int pos);
  void UpgradeQualityIfAvailable(int currentQuality, bool hasMid, bool hasLow);

 private:
  // 1 disabled .. 5 edge storage; 0 when none is chosen (DVR channels differ).
  int RecordMode() const;
  // The lower-case quality name; empty while the channels' differing
  // qualities are kept.
  QString QualityName() const;
  // Invalid while the channels' differing archives are kept.
  utils::EntityId ArchiveId() const;
  // The mode buttons by mode 1..5.
  QRadioButton* ModeButton(int mode) const;
  utils::EntityId ArchiveAt(int pos) const;

  const GeneralPageModel* generalModel_;
  const ApplicationSettings& appSettings_;
  std::unique_ptr<Ui::RecordingPage> ui_;
  const ArchiveMap* archives_ = nullptr;
  bool partialQuality_ = false;
  bool timezoneFixApplicable_ = false;
  bool isDvr_ = false;
  bool isDvrChannel_ = false;
};

}  // namespace trovix
