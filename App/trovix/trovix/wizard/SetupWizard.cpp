#include "wizard/SetupWizard.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWizardPage>

#include "common/ProductInfo.h"
#include "common/gui/AppIcon.h"

class SetupWizard::Private {
 public:
  explicit Private(const ApplicationSettings& settings) : settings(settings) {}

  ApplicationSettings settings;  // the working copy
};

namespace {

QWizardPage* MakePlaceholderPage() {
  auto* page = new QWizardPage;
  page->setObjectName(QStringLiteral("placeholderPage"));
  page->setTitle(QCoreApplication::translate("SetupWizard", "Welcome to %1").arg(QString::fromUtf8(kProductName)));
  auto* text = new QLabel(QCoreApplication::translate(
      "SetupWizard",
      "The guided setup is not available in this version.\n\n"
      "Click Finish to go on with the current settings, or Cancel to leave them as they are."));
  text->setWordWrap(true);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(text);
  layout->addStretch();
  return page;
}

}  // namespace

// The placeholder page changes nothing, so the document stays as it is.
SetupWizard::SetupWizard(const ApplicationSettings& settings, Json::Value& /*document*/, QWidget* parent)
    : QWizard(parent), d_(std::make_unique<Private>(settings)) {
  setObjectName(QStringLiteral("SetupWizard"));
  setWindowTitle(QString::fromUtf8(kProductName));
  setWindowIcon(GetAppIcon());
  setWizardStyle(QWizard::ClassicStyle);
  setOption(QWizard::NoBackButtonOnStartPage);
  addPage(MakePlaceholderPage());
  resize(560, 380);
}

SetupWizard::~SetupWizard() = default;

void SetupWizard::GetSettings(ApplicationSettings& settings) const { settings = d_->settings; }

bool SetupWizard::NeedStartServer() const { return true; }
