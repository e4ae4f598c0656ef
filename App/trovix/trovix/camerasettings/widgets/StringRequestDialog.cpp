/*
 * Builds a dialog of labelled text fields, one per item, with the first always visible and the
 * others in a collapsible substreams part. While the fields are linked, a user's edit in one
 * travels through UpdateUrls to SyncUrlFields, which copies host, login and port into the others.
 * lineEdits_ keeps the fields in item order, and the returned values follow that order.
 * ExecRequest restores the collapsed and linked states before showing the dialog and hands them
 * back after acceptance.
 */
#include "camerasettings/widgets/StringRequestDialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QIcon>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "camerasettings/widgets/UrlValidator.h"
#include "config/widgets/FormUtils.h"

namespace trovix {

namespace {

// Texts set here are translated in the context of the class's plain name, as
// the desktop's forms are; the class's own tr() would add the namespace.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(StringRequestDialog)
};

QFormLayout* NewForm() {
  auto* form = new QFormLayout;
  form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  return form;
}

}  // namespace

namespace request_dialog {

// With a maximum height of 0 the layout's minimum decides the height, so of the 600 by 80 it is
// the width that matters.
void ApplyGeometry(QDialog* dialog) {
  dialog->setWindowFlags(dialog->windowFlags() & ~Qt::WindowContextHelpButtonHint);
  dialog->setMaximumHeight(0);
  dialog->resize(600, 80);
  dialog->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// adjustSize may change the width as well, so the old one is put back and only the height follows
// the content. Position (0, 0) is taken as not placed yet, as when ExecRequest opens the
// substreams before the dialog is shown, and moving there would pin it to the corner.
void GrowInPlace(QDialog* dialog) {
  const QPoint position = dialog->pos();
  const int width = dialog->width();
  dialog->adjustSize();
  dialog->resize(width, dialog->height());
  if (position != QPoint(0, 0)) dialog->move(position);
}

// Scheme, path and query of the other fields survive: typing host cam2 with port 8554 changes a
// field with host cam1 and path /b to host cam2, port 8554 and path /b. Empty fields stay empty,
// and unparsable ones are left alone.
void SyncUrlFields(QLineEdit* sender, const QString& newString, const std::vector<QLineEdit*>& fields) {
  if (sender == nullptr || fields.empty()) return;
  // What the user types is kept as typed: a first character moves nothing
  // (as a URL it has no authority, and the others would lose theirs), and no
  // field is rewritten under the cursor while the user is typing a URL.
  if (newString.size() == 1) return;
  const QUrl typed(newString, QUrl::TolerantMode);
  if (!typed.isValid()) return;
  for (QLineEdit* field : fields) {
    if (field == sender || field->text().isEmpty()) continue;
    QUrl url(field->text(), QUrl::TolerantMode);
    if (!url.isValid()) continue;
    url.setHost(typed.host(QUrl::FullyDecoded), QUrl::DecodedMode);
    url.setUserInfo(typed.userInfo(QUrl::PrettyDecoded), QUrl::TolerantMode);
    // port() gives -1 when none was typed, and setting -1 removes the port here too.
    url.setPort(typed.port());
    // setText emits textChanged but not textEdited, the signal UpdateUrls listens to, so the
    // update doesn't loop back.
    field->setText(url.toString());
  }
}

void StyleLinkButton(QPushButton* button) {
  button->setFlat(true);
  button->setFocusPolicy(Qt::NoFocus);
  button->setIconSize(QSize(24, 24));
  button->setStyleSheet(QStringLiteral("QPushButton:pressed{ margin: 0; padding: 0; border: none; }"));
  button->setFixedHeight(24);
}

void SetLinkIcon(QPushButton* button, bool linked) {
  button->setIcon(QIcon(linked ? QStringLiteral(":/trovix/app_resources/link.png")
                               : QStringLiteral(":/trovix/app_resources/unlink.png")));
}

}  // namespace request_dialog

StringRequestDialog::StringRequestDialog(const QString& title, const Item& item, QWidget* parent)
    : StringRequestDialog(title, QVector<Item>{item}, parent) {}

StringRequestDialog::StringRequestDialog(const QString& title, const QVector<Item>& items, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(title);
  Build(items);
  request_dialog::ApplyGeometry(this);
}

StringRequestDialog::~StringRequestDialog() = default;

void StringRequestDialog::Build(const QVector<Item>& items) {
  auto* mainLayout = new QVBoxLayout(this);
  mainLayout->setSpacing(9);

  QFormLayout* first = NewForm();
  if (!items.isEmpty()) AddRow(first, items.front());
  mainLayout->addLayout(first);

  if (items.size() > 1) BuildSubstreams(mainLayout, items);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  mainLayout->addWidget(buttons);

  // Connected last, when lineEdits_ also holds the substream rows.
  for (QLineEdit* edit : lineEdits_) connect(edit, &QLineEdit::textEdited, this, &StringRequestDialog::UpdateUrls);
}

void StringRequestDialog::AddRow(QFormLayout* form, const Item& item) {
  auto* edit = new QLineEdit(this);
  if (item.validator != nullptr) {
    // The field takes ownership of the validator and deletes it with itself, so one validator must
    // not be shared between items.
    item.validator->setParent(edit);
    edit->setValidator(item.validator);
  }
  // After the validator, so that an invalid initial URL shows red at once.
  edit->setText(item.text);
  form->addRow(item.label, edit);
  lineEdits_.push_back(edit);
}

// Runs only for two or more items. With a single item the check box, link button and frame are not
// created, which is why other methods test them for null.
void StringRequestDialog::BuildSubstreams(QVBoxLayout* mainLayout, const QVector<Item>& items) {
  substreamsCheckBox_ = new QCheckBox(Texts::tr("Substreams"), this);
  substreamsCheckBox_->setStyleSheet(MakeTreeCheckBoxStyleSheet());
  substreamsCheckBox_->setChecked(false);
  substreamsCheckBox_->setFixedHeight(24);
  connect(substreamsCheckBox_, &QCheckBox::toggled, this, &StringRequestDialog::UpdateSubstreamsFrame);

  linkButton_ = new QPushButton(this);
  request_dialog::StyleLinkButton(linkButton_);
  UpdateLinkButton(linked_);
  linkButton_->hide();
  connect(linkButton_, &QPushButton::clicked, this, &StringRequestDialog::UpdateSyncUrls);

  auto* grid = new QGridLayout;
  grid->addWidget(substreamsCheckBox_, 0, 0);
  grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 1);
  grid->addWidget(linkButton_, 0, 2);
  grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 3);
  // Column 4 holds no widget; its width offsets the check box in column 0 and brings the link
  // button nearer the middle.
  grid->setColumnMinimumWidth(4, substreamsCheckBox_->width());
  mainLayout->addLayout(grid);

  substreamsFrame_ = new QFrame(this);
  substreamsFrame_->setFrameShape(QFrame::NoFrame);
  substreamsFrame_->setFrameShadow(QFrame::Plain);
  auto* frameLayout = new QVBoxLayout(substreamsFrame_);
  frameLayout->setContentsMargins(frameLayout->contentsMargins().left(), 0, frameLayout->contentsMargins().right(),
                                  frameLayout->contentsMargins().bottom());
  const auto addLine = [this, frameLayout] {
    auto* line = new QFrame(substreamsFrame_);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    frameLayout->addWidget(line);
  };
  addLine();
  QFormLayout* second = NewForm();
  // Items 1 and 2 go into this form and any later ones into a third below another line. With four
  // items that gives 1 and 2, then 3.
  for (int i = 1; i < std::min(items.size(), 3); ++i) AddRow(second, items[i]);
  frameLayout->addLayout(second);
  if (items.size() > 3) {
    addLine();
    QFormLayout* third = NewForm();
    for (int i = 3; i < items.size(); ++i) AddRow(third, items[i]);
    frameLayout->addLayout(third);
  }
  // Starts hidden to match the unchecked box; UpdateSubstreamsFrame shows it.
  substreamsFrame_->hide();
  mainLayout->addWidget(substreamsFrame_);
}

// The pointers are optional, and the two flags serve as both input and output. Checking the box
// here fires toggled, so the dialog has already grown when it opens.
bool StringRequestDialog::ExecRequest(QStringList* values, bool* substreamsShown, bool* linked) {
  if (substreamsShown != nullptr && substreamsCheckBox_ != nullptr) substreamsCheckBox_->setChecked(*substreamsShown);
  if (linked != nullptr && linkButton_ != nullptr) {
    linked_ = *linked;
    UpdateLinkButton(linked_);
  }
  const bool accepted = exec() == QDialog::Accepted;
  // After a cancel nothing is written back. A null values pointer also returns early, leaving both
  // flags untouched.
  if (values == nullptr || !accepted) return accepted;
  values->clear();
  for (const QLineEdit* edit : lineEdits_) values->append(edit->text().trimmed());
  if (substreamsShown != nullptr && substreamsCheckBox_ != nullptr) *substreamsShown = substreamsCheckBox_->isChecked();
  if (linked != nullptr && linkButton_ != nullptr) *linked = linked_;
  return true;
}

// Returns the text as it stands, untrimmed, unlike ExecRequest.
QStringList StringRequestDialog::Values() const {
  QStringList values;
  for (const QLineEdit* edit : lineEdits_) values.append(edit->text());
  return values;
}

void StringRequestDialog::UpdateLinkButton(bool linked) {
  if (linkButton_ != nullptr) request_dialog::SetLinkIcon(linkButton_, linked);
}

void StringRequestDialog::UpdateSubstreamsFrame(bool toggled) {
  // The link button is created before the frame, so this one test covers both.
  if (substreamsFrame_ == nullptr) return;
  substreamsFrame_->setVisible(toggled);
  linkButton_->setVisible(toggled);
  request_dialog::GrowInPlace(this);
}

void StringRequestDialog::UpdateUrls(QString newString) {
  // Clearing a field is not passed on, so the others keep their host.
  if (!linked_ || newString.isEmpty()) return;
  request_dialog::SyncUrlFields(qobject_cast<QLineEdit*>(sender()), newString, lineEdits_);
}

void StringRequestDialog::UpdateSyncUrls() {
  linked_ = !linked_;
  UpdateLinkButton(linked_);
  // Re-emitting the first field's signal reaches UpdateUrls with that field as sender(); in a
  // direct call sender() would be the button and the cast would give null. Linking thus copies the
  // first URL's host at once, while unlinking has no effect on the texts because UpdateUrls
  // returns early.
  if (!lineEdits_.empty()) emit lineEdits_.front()->textEdited(lineEdits_.front()->text());
}

namespace {

// Takes label and text in turn and drops a last label that has no text. Every item gets its own
// validator, as AddRow hands it to the field.
QVector<StringRequestDialog::Item> UrlItems(const QStringList& labelsAndTexts) {
  QVector<StringRequestDialog::Item> items;
  for (int i = 0; i + 1 < labelsAndTexts.size(); i += 2) {
    items.push_back({labelsAndTexts[i], labelsAndTexts[i + 1], new UrlValidator});
  }
  return items;
}

}  // namespace

UrlRequestDialog::UrlRequestDialog(const QString& title, const QString& label, const QString& text, QWidget* parent)
    : StringRequestDialog(title, UrlItems({label, text}), parent) {}

// Three URLs make one main field and two substream fields in a single form.
UrlRequestDialog::UrlRequestDialog(const QString& title, const QString& label1, const QString& text1,
                                   const QString& label2, const QString& text2, const QString& label3,
                                   const QString& text3, QWidget* parent)
    : StringRequestDialog(title, UrlItems({label1, text1, label2, text2, label3, text3}), parent) {}

// The fourth URL lands in the separate form below the second line.
UrlRequestDialog::UrlRequestDialog(const QString& title, const QString& label1, const QString& text1,
                                   const QString& label2, const QString& text2, const QString& label3,
                                   const QString& text3, const QString& label4, const QString& text4, QWidget* parent)
    : StringRequestDialog(title, UrlItems({label1, text1, label2, text2, label3, text3, label4, text4}), parent) {}

}  // namespace trovix
