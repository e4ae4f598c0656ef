// The setup wizard as the start-up shows it.
#include "screens.h"
#include "wizard/SetupWizard.h"

namespace {

std::unique_ptr<QWidget> Wizard() {
  static Json::Value document;
  return std::make_unique<SetupWizard>(ApplicationSettings(), document);
}

const screens::Scene kScenes[] = {
    {"setup_wizard", Wizard},
};

}  // namespace
