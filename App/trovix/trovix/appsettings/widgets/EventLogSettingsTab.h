// The settings window's event log tab ("Analytics[Legacy]"): the default
// archive's log of motion events and its size. The window no longer shows
// the tab, but keeps the values it holds; the log needs the archive on.
#pragma once

#include <cstdint>

#include "config/ApplicationSettings.h"
#include "config/widgets/SettingsPageBase.h"

class QGroupBox;
class QLabel;
class QSpinBox;

namespace Ui {
class MainSettingsDialog;
}

namespace trovix {

class EventLogSettingsTab final : public RecordPage<ApplicationSettings> {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(EventLogSettingsTab)

 public:
  explicit EventLogSettingsTab(QWidget* parent = nullptr);
  ~EventLogSettingsTab() override;

  void TakeOver(const Ui::MainSettingsDialog& form);

  void Load(const ApplicationSettings& settings) override;
  void Save(ApplicationSettings& settings) const override;

  // The log can be switched on only while the default archive is on; a
  // warning links to the tab that switches it.
  void ShowArchiveOn(bool on);
  bool IsLogOn() const;
  std::uint32_t LogSize() const;

 signals:
  // A link of the warning: "tab.General" and the like.
  void PageLinkActivated(const QString& link);

 private:
  QGroupBox* analyticsMdLogCB_ = nullptr;
  QSpinBox* analyticsMdLogSizeSpin_ = nullptr;
  QLabel* analyticsWarnLabel_ = nullptr;
};

}  // namespace trovix
