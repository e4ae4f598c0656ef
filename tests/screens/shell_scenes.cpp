// The shell's windows: the start-up's warning box, the main window and the
// update check's version dialog in each of its states, driven directly.
#include <QMessageBox>

#include "screens.h"
#include "shell/RosterWindow.h"
#include "shell/StartUp.h"
#include "shell/VersionInfoDialog.h"

namespace {

std::unique_ptr<QWidget> Checking() {
  auto dialog = std::make_unique<VersionInfoDialog>();
  dialog->InitiateVersionChecking();
  return dialog;
}

std::unique_ptr<QWidget> Checked(unsigned major_, unsigned minor_, unsigned bugfix) {
  auto dialog = std::make_unique<VersionInfoDialog>();
  dialog->InitiateVersionChecking();
  dialog->CheckVersion(major_, minor_, bugfix);
  return dialog;
}

const screens::Scene kScenes[] = {
    {"config_rights_warning", [] { return std::unique_ptr<QWidget>(MakeConfigRightsWarning()); }},
    {"roster_window", [] { return std::make_unique<RosterWindow>(CommandLineSettings()); }},
    {"version_info_checking", Checking},
    {"version_info_up_to_date", [] { return Checked(3, 12, 0); }},
    {"version_info_new_version", [] { return Checked(3, 13, 2); }},
    {"version_info_no_information", [] { return Checked(0, 0, 0); }},
};

}  // namespace
