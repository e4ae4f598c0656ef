// What the setup wizard's pages share while it runs: one working copy of the
// settings that every page edits, the configuration document the account
// pages write a linked account into (so that a link survives a cancelled
// run), and the e-mail typed on the account pages of each flow. A page that
// shows an e-mail follows it here instead of mirroring other pages.
#pragma once

#include <QObject>
#include <QString>

#include <json/value.h>

#include "config/ApplicationSettings.h"

namespace trovix {

// The flows whose account pages share an e-mail.
enum class WizardFlow_t { kNewConfiguration, kCopy };

// One e-mail shown on several pages.
class WizardEmail final : public QObject {
  Q_OBJECT

 public:
  WizardEmail() = default;
  ~WizardEmail() override;
  Q_DISABLE_COPY_MOVE(WizardEmail)

  const QString& Get() const { return email_; }
  // Changed follows only when the e-mail differs, so a page that shows what
  // it set is not told again.
  void Set(const QString& email);

 signals:
  void Changed(const QString& email);

 private:
  QString email_;
};

class SetupWizardState final {
 public:
  // document: the configuration document, or null for none; it must outlive
  // the state.
  explicit SetupWizardState(const ApplicationSettings& settings = {}, Json::Value* document = nullptr);
  ~SetupWizardState();
  Q_DISABLE_COPY_MOVE(SetupWizardState)

  ApplicationSettings& Settings() { return settings_; }
  const ApplicationSettings& Settings() const { return settings_; }
  Json::Value* Document() const { return document_; }
  WizardEmail& Email(WizardFlow_t flow) { return flow == WizardFlow_t::kCopy ? copyEmail_ : newConfigurationEmail_; }

 private:
  ApplicationSettings settings_;
  Json::Value* document_;
  WizardEmail newConfigurationEmail_;
  WizardEmail copyEmail_;
};

}  // namespace trovix
