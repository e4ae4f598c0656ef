// The "Sound detector" tab: the sound detector on or off and its activation
// threshold, with the band ("Low", "Medium", "High") the threshold is in. For
// a DVR only the on/off box shows, in its third state while the channels
// differ.
#pragma once

#include <QString>
#include <QWidget>

#include <memory>

#include "config/Settings.h"
#include "config/widgets/SettingsPageBase.h"

namespace Ui {
class AudioDetectorPage;
}

namespace trovix {

class AudioOutputWidget;
class CameraPreviewManager;

class AudioDetectorPage final : public RecordPage<Settings> {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(AudioDetectorPage)

 public:
  explicit AudioDetectorPage(QWidget* parent = nullptr);
  ~AudioDetectorPage() override;

  // The dialog's preview manager (not owned): threshold changes go to its
  // sound detector at once. Null until set.
  void SetPreviewManager(CameraPreviewManager* previewManager);
  // The level meter the preview manager feeds.
  AudioOutputWidget* GetAudioOutputWidget() const;

  // The sound detector's use, threshold and partial flag.
  void Load(const Settings& settings) override;
  void Save(Settings& settings) const override;

 signals:
  void LinkActivated(QString link);

 public slots:
  void SetHintLabel(QString labelTxt);
  // The general page's audio source list: detection needs a source.
  void OnAudioDeviceChanged(int idx, int count);
  void OnPreviewStateChanged(Settings::PreviewState state);
  void UpdateUseAudioDetection();
  void UpdateActiavtionThresholdLabeles();

 private:
  std::unique_ptr<Ui::AudioDetectorPage> ui_;
  CameraPreviewManager* previewManager_ = nullptr;
  AudioOutputWidget* meter_;  // in the form's place of audioOutputWidget
  bool dvrLayout_ = false;    // the controls below the box are hidden for good
};

}  // namespace trovix
