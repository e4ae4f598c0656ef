/*
 * Copies the event log switch and size between the form's widgets and the default archive's
 * record. TakeOver has to run before the other calls, because the widget pointers are null until
 * then.
 */
#include "appsettings/widgets/EventLogSettingsTab.h"

#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>

#include <algorithm>

#include "appsettings/ArchiveRules.h"
#include "ui_MainSettingsDialog.h"

namespace trovix {

EventLogSettingsTab::EventLogSettingsTab(QWidget* parent) : RecordPage<ApplicationSettings>(parent) {}

EventLogSettingsTab::~EventLogSettingsTab() = default;

void EventLogSettingsTab::TakeOver(const Ui::MainSettingsDialog& form) {
  analyticsMdLogCB_ = form.analyticsMdLogCB;
  analyticsMdLogSizeSpin_ = form.analyticsMdLogSizeSpin;
  analyticsWarnLabel_ = form.analyticsWarnLabel;
  connect(analyticsWarnLabel_, &QLabel::linkActivated, this, &EventLogSettingsTab::PageLinkActivated);
}

void EventLogSettingsTab::Load(const ApplicationSettings& settings) {
  const ApplicationSettings::Archive archive = DefaultArchiveOrNone(settings.archives);
  analyticsMdLogCB_->setChecked(archive.useEventLog);
  // The limit is applied while the value is still unsigned, so a stored 4000000000 becomes 1000
  // and not a negative int.
  analyticsMdLogSizeSpin_->setValue(static_cast<int>(std::min<std::uint32_t>(archive.maxEventLogSize, 1000)));
}

void EventLogSettingsTab::Save(ApplicationSettings& settings) const {
  // The reference reaches into the settings themselves, and only the two log fields are written;
  // the archive's other fields stay as another page left them.
  ApplicationSettings::Archive& archive = settings.archives[DefaultArchiveId(settings)];
  archive.useEventLog = IsLogOn();
  archive.maxEventLogSize = LogSize();
}

// Only the enabled state changes, not the tick, so a log that was on is still saved as on while
// the archive is off.
void EventLogSettingsTab::ShowArchiveOn(bool on) {
  analyticsMdLogCB_->setEnabled(on);
  analyticsWarnLabel_->setVisible(!on);
}

bool EventLogSettingsTab::IsLogOn() const { return analyticsMdLogCB_->isChecked(); }

std::uint32_t EventLogSettingsTab::LogSize() const {
  return static_cast<std::uint32_t>(analyticsMdLogSizeSpin_->value());
}

}  // namespace trovix
