// The one shape of the camera settings dialog's pages. The dialog loads every
// page with the whole record, and gathers the record back by handing it to
// every page in the same order; a page writes the parts of the record it edits
// and leaves the rest as it is. A page emits Changed when the user changes
// something it gives back.
//
// A page derives from SettingsPage and implements the two calls:
//
//   class SchedulePage final : public SettingsPage {
//    public:
//     void LoadSettings(const Settings& settings) override;  // fill the widgets
//     void SaveSettings(Settings& settings) const override;  // write the schedule
//   };
//
// calls ReportUserEdits once its widgets exist, and emits Changed itself for
// edits made in its own dialogs or custom widgets. What a page needs besides
// the record (the configuration's archives, another page) it is given when it
// is made. The setup wizard's and the application settings' pages have the
// same shape over their own records.
#pragma once

#include <QWidget>

#include "config/Settings.h"

namespace trovix {

class SettingsPage : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(SettingsPage)

 public:
  explicit SettingsPage(QWidget* parent = nullptr);
  ~SettingsPage() override;

  // Shows the record. Loading is not an edit: it emits no Changed.
  virtual void LoadSettings(const Settings& settings) = 0;
  // Writes the parts of the record the page edits.
  virtual void SaveSettings(Settings& settings) const = 0;

  // The record is a DVR/NVR, or one of its channel cameras.
  static bool IsDvr(const Settings& settings);
  static bool IsDvrChannel(const Settings& settings);

 signals:
  void Changed();

 protected:
  // Emits Changed on every user edit of the page's standard editors (typing
  // in a line edit, choosing in a combo box, clicking a check box or radio
  // button, moving a slider); what the program sets emits nothing. Called
  // again once the page has built more editors, it connects only those.
  void ReportUserEdits();
};

}  // namespace trovix
