/*
 * Builds a plain window with a Close button at the bottom, and keeps the owner and filter it was
 * given. A null owner leaves the dialog without a parent.
 */
#include "discovery/DeviceLookupDialog.h"

#include <QDialogButtonBox>
#include <QVBoxLayout>

#include "discovery/DeviceLookupHost.h"

DeviceLookupDialog::DeviceLookupDialog(DeviceLookupHost* owner, int filter)
    : QDialog(owner != nullptr ? owner->GetHostWindow() : nullptr), owner_(owner), filter_(filter) {
  setObjectName(QStringLiteral("DeviceLookupDialog"));
  setWindowTitle(tr("Device discovery"));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // Close has the reject role, so a click emits rejected rather than accepted.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addStretch(1);
  layout->addWidget(buttons);
  resize(640, 420);
}

DeviceLookupDialog::~DeviceLookupDialog() = default;
