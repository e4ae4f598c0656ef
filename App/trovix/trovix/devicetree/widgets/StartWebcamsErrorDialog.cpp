/*
 * Builds a rich-text message about webcams that did not start, and decides when to show it. The
 * collector counts results in AddResult and keeps the names of failures; the result that brings
 * the count to the expected number opens the dialog modally.
 */
#include "devicetree/widgets/StartWebcamsErrorDialog.h"

#include <QCoreApplication>

#include "ui_StartWebcamsErrorDialog.h"

namespace trovix {

namespace {

// Texts set here are translated in the context of the class's plain name, as
// the form's are; the class's own tr() would add the namespace.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(StartWebcamsErrorDialog)
};

}  // namespace

const char kWebcamSharingToolUrl[] = "https://manycam.com/";

StartWebcamsErrorDialog::StartWebcamsErrorDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::StartWebcamsErrorDialog>()) {
  ui_->setupUi(this);
  connect(ui_->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(ui_->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

StartWebcamsErrorDialog::~StartWebcamsErrorDialog() = default;

// An empty list takes the singular sentence as well, since the test is for fewer than two names.
void StartWebcamsErrorDialog::SetWebcams(const QStringList& names) {
  QString text = names.size() < 2 ? Texts::tr("Cannot start capturing video from this webcam:")
                                  : Texts::tr("Cannot start capturing video from these webcams:");
  text += QStringLiteral("<ul>");
  // The label shows HTML, so a name such as "A<B" must be escaped or part of it would be read as a
  // tag.
  for (const QString& name : names) text += QStringLiteral("<li><b>%1</b></li>").arg(name.toHtmlEscaped());
  text += QStringLiteral("</ul>");
  // The link is filled in before this piece joins the text, so a "%1" inside a webcam name stays
  // as it is.
  text += Texts::tr(
              "Try closing other programs that could be using your webcams, or try installing software that allows "
              "multiple applications to share a webcam (e.g., <a href=\"%1\">ManyCam</a>).")
              .arg(QString::fromLatin1(kWebcamSharingToolUrl));
  ui_->informationLabel->setText(text);
  // Comes after setText because the size hint depends on the text.
  ui_->informationLabel->setFixedSize(ui_->informationLabel->sizeHint());
}

StartWebcamsErrorCollector::StartWebcamsErrorCollector(unsigned expected, QWidget* parent)
    : expected_(expected), parent_(parent) {}

void StartWebcamsErrorCollector::AddResult(const WebcamHolder& holder, bool failed) {
  if (shown_) return;
  if (failed) failed_.push_back(holder.GetSettings().name);
  ++received_;
  // Equality holds for one call only: if the parent is hidden or minimised at that moment, later
  // results do not bring the dialog back. It also keeps results that arrive while exec() runs from
  // opening a second one.
  if (received_ != expected_ || failed_.isEmpty()) return;
  if (!parent_ || !parent_->isVisible() || parent_->isMinimized()) return;
  StartWebcamsErrorDialog dialog(parent_);
  dialog.SetWebcams(failed_);
  dialog.exec();
  shown_ = true;
}

}  // namespace trovix
