/*
 * Lets the user edit four stream URLs while their passwords stay masked. ExecRequest applies the
 * preset flags, ShowUrls keeps the unmasked originals in shownUrls_ and puts the masked texts in
 * the fields, and after OK EditedUrls combines both into the result. While linked_ is true, a
 * user's edit in one field goes through UpdateUrls to the others.
 */
#include "camerasettings/widgets/SubstreamEditDialog.h"

#include <QCoreApplication>
#include <QFormLayout>

#include "camerasettings/widgets/StringRequestDialog.h"
#include "camerasettings/widgets/UrlValidator.h"
#include "common/UrlDisplay.h"
#include "ui_SubstreamEditDialog.h"

namespace trovix {

namespace {

// Texts set here are translated in the context of the class's plain name, as
// the form's are; the class's own tr() would add the namespace.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(SubstreamEditDialog)
};

}  // namespace

SubstreamEditDialog::SubstreamEditDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::SubstreamEditDialog>()) {
  ui_->setupUi(this);
  ui_->mainFormLayout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  ui_->formLayout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  // The field is the validator's parent, which makes it both the widget that gets coloured and the
  // owner that deletes the validator.
  for (QLineEdit* field : Fields()) field->setValidator(new UrlValidator(field));
  request_dialog::StyleLinkButton(ui_->pbLink);
  UpdateLinkButton(linked_);
  ui_->grid->setColumnMinimumWidth(4, ui_->cbSubstreams->width());
  connect(ui_->cbSubstreams, &QCheckBox::toggled, this, &SubstreamEditDialog::UpdateSubstreamsFrame);
  connect(ui_->pbLink, &QPushButton::clicked, this, &SubstreamEditDialog::UpdateSyncUrls);
  for (QLineEdit* field : Fields()) connect(field, &QLineEdit::textEdited, this, &SubstreamEditDialog::UpdateUrls);
  ui_->subframe->hide();
  request_dialog::ApplyGeometry(this);
}

SubstreamEditDialog::~SubstreamEditDialog() = default;

// ShowUrls and EditedUrls pair this order by index with their own high, medium, low, preview
// arrays, so a change here must be made in both.
std::vector<QLineEdit*> SubstreamEditDialog::Fields() const {
  return {ui_->leHigh, ui_->leMedium, ui_->leLow, ui_->lePreview};
}

bool SubstreamEditDialog::ExecRequest(Settings::StreamUrls* urls, bool* substreamsShown, bool* linked) {
  if (urls == nullptr) return false;
  if (substreamsShown != nullptr) ui_->cbSubstreams->setChecked(*substreamsShown);
  if (linked != nullptr) {
    linked_ = *linked;
    UpdateLinkButton(linked_);
  }
  ShowUrls(*urls);
  if (exec() != QDialog::Accepted) return false;
  *urls = EditedUrls();
  if (substreamsShown != nullptr) *substreamsShown = ui_->cbSubstreams->isChecked();
  if (linked != nullptr) *linked = linked_;
  return true;
}

void SubstreamEditDialog::ShowUrls(const Settings::StreamUrls& urls) {
  shownUrls_.clear();
  const std::vector<QLineEdit*> fields = Fields();
  const QString* const texts[] = {&urls.urlHigh, &urls.urlMedium, &urls.urlLow, &urls.urlPreview};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    shownUrls_.push_back(texts[i]->toUtf8().toStdString());
    // setText emits textChanged but not textEdited, so filling the fields does not start
    // synchronous editing, even when linked_ is already true.
    fields[i]->setText(QString::fromUtf8(MaskPasswordForEditing(shownUrls_.back()).c_str()));
  }
}

Settings::StreamUrls SubstreamEditDialog::EditedUrls() const {
  Settings::StreamUrls urls;
  QString* const texts[] = {&urls.urlHigh, &urls.urlMedium, &urls.urlLow, &urls.urlPreview};
  const std::vector<QLineEdit*> fields = Fields();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::vector<std::string> originals;
    // The field's own URL comes first, then the main one, because synchronous editing can copy the
    // main field's mask into this field. Without an earlier ShowUrls the list stays empty.
    if (i < shownUrls_.size()) originals = {shownUrls_[i], shownUrls_.front()};
    const std::string edited = fields[i]->text().trimmed().toUtf8().toStdString();
    *texts[i] = QString::fromUtf8(RestoreMaskedPassword(edited, originals).c_str());
  }
  return urls;
}

void SubstreamEditDialog::UpdateLinkButton(bool linked) {
  request_dialog::SetLinkIcon(ui_->pbLink, linked);
  ui_->pbLink->setToolTip(linked ? Texts::tr("Synchronous stream URL editing")
                                 : Texts::tr("Independent stream URL editing"));
}

void SubstreamEditDialog::UpdateSubstreamsFrame(bool toggled) {
  ui_->subframe->setVisible(toggled);
  ui_->pbLink->setVisible(toggled);
  // Not on screen yet: its size is settled when it is shown.
  if (pos() == QPoint(0, 0)) return;
  request_dialog::GrowInPlace(this);
}

void SubstreamEditDialog::UpdateUrls(QString newString) {
  if (!linked_ || newString.isEmpty()) return;
  // sender() is the edited field only while a signal is being delivered; in a direct call it would
  // be null.
  request_dialog::SyncUrlFields(qobject_cast<QLineEdit*>(sender()), newString, Fields());
}

void SubstreamEditDialog::UpdateSyncUrls() {
  linked_ = !linked_;
  UpdateLinkButton(linked_);
  // Sends the main URL through UpdateUrls as if it had been typed. On linking, the other fields
  // are brought into line with it at once; on unlinking, linked_ is already false and UpdateUrls
  // returns without touching them.
  emit ui_->leHigh->textEdited(ui_->leHigh->text());
}

}  // namespace trovix
