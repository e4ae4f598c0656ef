// An e-mail field that shows the e-mail several account pages share: what the
// user types goes into it, and a change made on another page shows here.
#pragma once

class QLineEdit;

namespace trovix {

class WizardEmail;

// Ties the edit to the e-mail for the edit's life; the e-mail must outlive it.
void ShareEmail(QLineEdit* edit, WizardEmail& email);

}  // namespace trovix
