/*
 * Runs the chosen configuration through the base class's parsing and archive repair on a local
 * copy, then emits that copy instead of storing it.
 */
#include "wizard/widgets/SetupWizardCopyConfigListPage.h"

#include <QCoreApplication>
#include <QLabel>

#include "ui_SetupWizardConfigListPage.h"

namespace trovix {

namespace {

// Texts set here are translated in the context of the class's plain name; the
// class's own tr() would add the namespace.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(SetupWizardCopyConfigListPage)
};

}  // namespace

SetupWizardCopyConfigListPage::SetupWizardCopyConfigListPage(SetupWizardState& state, QWizard* wizard,
                                                             const WizardPageHeader& header, int nextId)
    : SetupWizardConfigListPage(state, wizard, header, nextId) {
  Form().noConfigsLabel->setText(
      Texts::tr("<html><head/><body><p>There are no Korvane Server configurations to copy.</p></body></html>"));
}

SetupWizardCopyConfigListPage::~SetupWizardCopyConfigListPage() = default;

// The base ApplyConfiguration is not virtual, so this override is what makes Next reach the
// version below.
bool SetupWizardCopyConfigListPage::validatePage() { return ApplyConfiguration(GetSelectedConfiguration()); }

bool SetupWizardCopyConfigListPage::ApplyConfiguration(const korvane_rest::version3::ConfigurationInfo& config) {
  ApplicationSettings copied;
  const ApplicationSettings current = WorkingSettings();
  if (!ParseConfiguration(copied, current, config)) return false;
  bool goOn = true;
  // The faulty archives are already switched off in the copy when the question is asked; the
  // answer decides only whether the wizard moves on.
  if (RepairArchives(copied, true)) {
    goOn =
        ConfirmDisabledArchives(this, Texts::tr("The archive settings in the selected configuration are incorrect. "
                                                "Using them could destabilize your system. Would you like to continue "
                                                "with a disabled archive?"));
  }
  // After a refusal the page stays, and the next choice that parses is sent anew, replacing the
  // settings the receiving slots stored.
  emit sendSettings(copied);
  return goOn;
}

}  // namespace trovix
