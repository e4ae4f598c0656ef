/*
 * Setup builds the whole strip in code: a title row and, below it, a row of step pictures, held in
 * one vertical layout between two stretching spacers. Which pictures appear follows from the step
 * count and the current step alone. Passed steps are white, coming ones light blue, and a dots
 * picture separates each icon from the next. After Setup the contents stay fixed, except for the
 * animated separator.
 */
#include "wizard/widgets/SetupWizardHeaderWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMovie>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace trovix {

namespace {

constexpr int kHeaderHeight = 120;
// Three numbered icons plus the finish icon. A higher limit needs more entries in kStepWhite and
// kStepLightBlue, since the loops in Setup index them by step number.
constexpr quint16 kMaxSteps = 4;

#define TROVIX_WIZARD_PICTURE(name) ":/trovix/wizard/app_resources/wizard/" name

// Steps 1 to 3 have icons of their own; the last step is the finish icon.
const char* const kStepWhite[] = {TROVIX_WIZARD_PICTURE("first_step_white_26x26px.png"),
                                  TROVIX_WIZARD_PICTURE("second_step_white_26x26px.png"),
                                  TROVIX_WIZARD_PICTURE("third_step_white_26x26px.png")};
const char* const kStepLightBlue[] = {TROVIX_WIZARD_PICTURE("first_step_light_blue_26x26px.png"),
                                      TROVIX_WIZARD_PICTURE("second_step_light_blue_26x26px.png"),
                                      TROVIX_WIZARD_PICTURE("third_step_light_blue_26x26px.png")};
const char kFinishWhite[] = TROVIX_WIZARD_PICTURE("finish_white_26x26px.png");
const char kFinishLightBlue[] = TROVIX_WIZARD_PICTURE("finish_light_blue_26x26px.png");
const char kDotsWhite[] = TROVIX_WIZARD_PICTURE("dots_white_18x2px.png");
const char kDotsLightBlue[] = TROVIX_WIZARD_PICTURE("dots_light_blue_18x2px.png");
const char kDotsMovie[] = TROVIX_WIZARD_PICTURE("dots_18x2px.gif");

#undef TROVIX_WIZARD_PICTURE

QSpacerItem* VerticalSpacer() { return new QSpacerItem(20, 27, QSizePolicy::Minimum, QSizePolicy::Expanding); }

}  // namespace

QLabel* MakeImageLabel(const char* path) {
  auto* label = new QLabel;
  label->setPixmap(QPixmap(QString::fromLatin1(path)));
  return label;
}

SetupWizardHeaderWidget::SetupWizardHeaderWidget(QWidget* parent) : QWidget(parent) {}

SetupWizardHeaderWidget::~SetupWizardHeaderWidget() = default;

void SetupWizardHeaderWidget::Setup(const WizardPageHeader& header) {
  // A widget holds one layout, so the contents can be built only once.
  if (isSetUp_) return;
  isSetUp_ = true;

  auto* titleRow = new QHBoxLayout;
  titleRow->setContentsMargins(0, 0, 0, 0);
  titleRow->setSpacing(6);
  if (!header.icon.isNull()) {
    auto* iconLabel = new QLabel;
    iconLabel->setPixmap(header.icon);
    titleRow->addWidget(iconLabel);
  }
  auto* titleLabel = new QLabel(header.title);
  titleLabel->setStyleSheet(QStringLiteral("color: white;font-family: \"Arial\";font-size: 18px;font-weight: 600;"));
  titleRow->addWidget(titleLabel);
  titleRow->addItem(new QSpacerItem(25, 25, QSizePolicy::Expanding, QSizePolicy::Minimum));

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(40, 0, 40, 0);
  outer->setSpacing(9);
  outer->addItem(VerticalSpacer());
  outer->addLayout(titleRow);

  // A negative value wraps to a large one and fails the range check below: -1 becomes 65535. The
  // strip then has a title but no indicator, as it does with the default step count of 0.
  const auto steps = static_cast<quint16>(header.stepCount);
  const auto current = static_cast<quint16>(header.currentStep);
  if (steps >= 1 && steps <= kMaxSteps && current <= steps) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // Steps already passed. With 4 steps and step 3 current this adds icon 1, dots, icon 2, dots;
    // the code below then adds white icon 3, a separator and the light blue finish icon.
    for (quint16 i = 1; i < current; ++i) {
      row->addWidget(MakeImageLabel(kStepWhite[i - 1]));
      row->addWidget(MakeImageLabel(kDotsWhite));
    }
    // The loop above has already drawn each numbered step, so only the finish icon is left.
    if (current == steps) {
      row->addWidget(MakeImageLabel(kFinishWhite));
    } else {
      // Step 0 means that no step has been reached: nothing is white and the loop below starts at
      // step 1.
      if (current >= 1) {
        row->addWidget(MakeImageLabel(kStepWhite[current - 1]));
        if (header.betweenSteps) {
          QLabel* separator = MakeImageLabel(kDotsWhite);
          // QLabel does not take ownership of a movie, so the header is made its parent and
          // deletes it.
          auto* movie = new QMovie(QString::fromLatin1(kDotsMovie), QByteArray(), this);
          separator->setMovie(movie);
          movie->start();
          row->addWidget(separator);
        } else {
          row->addWidget(MakeImageLabel(kDotsLightBlue));
        }
      }
      // Stops before the last step, which has no numbered icon; j - 1 therefore stays within the
      // three entries.
      for (quint16 j = current + 1; j < steps; ++j) {
        row->addWidget(MakeImageLabel(kStepLightBlue[j - 1]));
        row->addWidget(MakeImageLabel(kDotsLightBlue));
      }
      row->addWidget(MakeImageLabel(kFinishLightBlue));
    }
    // Takes up the free width and so keeps the icons at the left.
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    outer->addLayout(row);
  }
  outer->addItem(VerticalSpacer());

  // Equal minimum and maximum fix the height whatever the page's layout asks for.
  setMinimumHeight(kHeaderHeight);
  setMaximumHeight(kHeaderHeight);
  setStyleSheet(QStringLiteral("background-image: url(:/customization/wizard/server_header.png);"));
}

}  // namespace trovix
