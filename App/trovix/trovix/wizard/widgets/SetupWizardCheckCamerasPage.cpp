/*
 * Shows a fixed request to connect the devices, with nothing to enter or check, so Next is
 * available at once. The constructor stacks a header, a text band and a picture in one column, and
 * the page then leads on to the camera list.
 */
#include "wizard/widgets/SetupWizardCheckCamerasPage.h"

#include <QCoreApplication>
#include <QLabel>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "wizard/widgets/SetupWizardHeaderWidget.h"

namespace trovix {

namespace {

const char kPicture[] = ":/customization/wizard/ip_camera_and_web_camera_connection.png";
// The camera list follows.
constexpr int kNextPageId = 5;

// The page builds its form itself; its texts are translated in the form's
// context, the class's plain name (the class's own tr() would add the
// namespace).
class Texts {
  Q_DECLARE_TR_FUNCTIONS(SetupWizardCheckCamerasPage)
};

}  // namespace

SetupWizardCheckCamerasPage::SetupWizardCheckCamerasPage(QWizard* wizard, const WizardPageHeader& header)
    : QWizardPage(wizard) {
  if (objectName().isEmpty()) setObjectName(QStringLiteral("SetupWizardCheckCamerasPage"));
  resize(625, 450);
  setWindowTitle(Texts::tr("WizardPage"));

  // Made with the page as parent, the layout is installed on it at once. Zero margins and spacing
  // let the header and the text band reach the page's edges.
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(0);
  layout->setContentsMargins(0, 0, 0, 0);

  header_ = new SetupWizardHeaderWidget(this);
  header_->setObjectName(QStringLiteral("headerWidget"));
  layout->addWidget(header_);

  aboutLabel_ = new QLabel(this);
  aboutLabel_->setObjectName(QStringLiteral("aboutLabel"));
  aboutLabel_->setMinimumHeight(65);
  aboutLabel_->setStyleSheet(
      QStringLiteral("background-color: rgb(238, 239, 248);\nfont-family: \"Arial\";\nfont-size: 13px;"));
  aboutLabel_->setAlignment(Qt::AlignCenter);
  aboutLabel_->setWordWrap(true);
  aboutLabel_->setMargin(10);
  // QLabel detects the tags and shows rich text, so a translation has to keep them.
  aboutLabel_->setText(
      Texts::tr("<html><head/><body><p>In the next step, Korvane will search for available devices.<br/>Make sure all "
                "your webcams, IP cameras and DVRs/NVRs are connected.</p></body></html>"));
  layout->addWidget(aboutLabel_);

  // This spacer and the one below the picture both expand, so they share the spare height and keep
  // the picture in the middle of it.
  layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
  pictureLabel_ = new QLabel(this);
  pictureLabel_->setObjectName(QStringLiteral("label"));
  pictureLabel_->setAlignment(Qt::AlignCenter);
  pictureLabel_->setPixmap(QPixmap(QString::fromLatin1(kPicture)));
  layout->addWidget(pictureLabel_);
  layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

  header_->Setup(header);
}

SetupWizardCheckCamerasPage::~SetupWizardCheckCamerasPage() = default;

int SetupWizardCheckCamerasPage::nextId() const { return kNextPageId; }

}  // namespace trovix
