// The one shape of a settings page, wherever it is shown: the camera dialog's
// tabs, the analytics modules' pages and the application settings' tabs.
//
// A page edits one record (a camera's Settings, the ApplicationSettings, one
// member of a JSON object). Its owner loads every page with the whole record
// and gathers it back by handing it to every page in the same order; a page
// writes the parts it edits and leaves the rest as it is:
//
//   class SchedulePage final : public RecordPage<Settings> {
//    public:
//     void Load(const Settings& settings) override;  // fill the widgets
//     void Save(Settings& settings) const override;  // write the schedule
//   };
//
// A page calls ReportUserEdits once its widgets exist, and emits Changed
// itself for edits made in its own dialogs or custom widgets. What a page
// needs besides the record it is given when it is made.
#pragma once

#include <QFrame>

namespace trovix {

class SettingsPageBase : public QFrame {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(SettingsPageBase)

 public:
  explicit SettingsPageBase(QWidget* parent = nullptr);
  ~SettingsPageBase() override;

 signals:
  // The user changed something the page gives back.
  void Changed();

 protected:
  // Emits Changed on every user edit of the page's standard editors (typing
  // in a line edit, choosing in a combo box, clicking a check box or radio
  // button, moving a slider); what the program sets emits nothing. Called
  // again once the page has built more editors, it connects only those.
  void ReportUserEdits();
};

template <typename Record>
class RecordPage : public SettingsPageBase {
 public:
  using SettingsPageBase::SettingsPageBase;

  // Shows the record. Loading is not an edit: it emits no Changed.
  virtual void Load(const Record& record) = 0;
  // Writes the parts of the record the page edits.
  virtual void Save(Record& record) const = 0;
};

}  // namespace trovix
