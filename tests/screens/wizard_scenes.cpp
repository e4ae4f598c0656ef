// The setup wizard as the start-up shows it, and its pages, each in a bare
// wizard as the frame will hold it.
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include <vector>

#include "screens.h"
#include "wizard/SetupWizard.h"
#include "wizard/SetupWizardHeaderWidget.h"

namespace {

std::unique_ptr<QWidget> Wizard() {
  static Json::Value document;
  return std::make_unique<SetupWizard>(ApplicationSettings(), document);
}

struct HeaderRow {
  const char* title;
  const char* icon;
  int steps, current;
  bool between;
};

// Step rows the wizard's flows use, one header under the other.
std::unique_ptr<QWidget> HeaderRows(const std::vector<HeaderRow>& rows) {
  auto window = std::make_unique<QWidget>();
  auto* layout = new QVBoxLayout(window.get());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  for (const HeaderRow& row : rows) {
    auto* header = new trovix::SetupWizardHeaderWidget;
    const QPixmap icon =
        row.icon ? QPixmap(QStringLiteral(":/trovix/wizard/app_resources/wizard/") + QLatin1String(row.icon))
                 : QPixmap();
    header->Setup(QString::fromLatin1(row.title), icon, row.steps, row.current, row.between);
    layout->addWidget(header);
  }
  window->resize(625, static_cast<int>(rows.size()) * 122);
  return window;
}

std::unique_ptr<QWidget> FourStepHeaders() {
  return HeaderRows({
      {"4, 1, off", "cloud_28x28px_white.png", 4, 1, false},
      {"4, 1, on", "new_user_28x28px_white.png", 4, 1, true},
      {"4, 2, off", nullptr, 4, 2, false},
      {"4, 3, off", "storage_28x28px_white.png", 4, 3, false},
      {"4, 3, on", "new_user_28x28px_white.png", 4, 3, true},
      {"4, 4, off", "config_28x28px_white.png", 4, 4, false},
  });
}

std::unique_ptr<QWidget> ThreeStepHeaders() {
  return HeaderRows({
      {"3, 1, off", "config_28x28px_white.png", 3, 1, false},
      {"3, 2, off", "config_28x28px_white.png", 3, 2, false},
      {"3, 3, off", "config_28x28px_white.png", 3, 3, false},
      {"0, 0, off: title only", nullptr, 0, 0, false},
  });
}

const screens::Scene kScenes[] = {
    {"setup_wizard", Wizard},
    {"wizard_header_four_steps", FourStepHeaders},
    {"wizard_header_three_steps", ThreeStepHeaders},
};

}  // namespace
