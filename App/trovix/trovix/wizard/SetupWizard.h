// The setup wizard, run by the start-up when the configuration is incomplete
// and by the main window. The guided setup is not built yet: this wizard
// shows one page that says so. Finish accepts (the settings stay as they
// were), Cancel rejects.
#pragma once

#include <QWizard>

#include <json/value.h>

#include <memory>

#include "config/ApplicationSettings.h"

class SetupWizard final : public QWizard {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(SetupWizard)

 public:
  // Works on a copy of the settings; may change the document.
  SetupWizard(const ApplicationSettings& settings, Json::Value& document, QWidget* parent = nullptr);
  ~SetupWizard() override;

  // The wizard's result, after an accepted run.
  void GetSettings(ApplicationSettings& settings) const;
  // True unless the copy-configuration flow was completed: the caller then
  // starts the server.
  bool NeedStartServer() const;

 private:
  class Private;
  std::unique_ptr<Private> d_;
};
