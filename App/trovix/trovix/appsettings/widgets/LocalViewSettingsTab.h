// The settings window's Local view tab: viewing the cameras on this computer
// and over the network, the streamer's port and the viewing password. The
// port belongs to the local view; "Network settings" only opens it to other
// machines. Ticked without a password, it says that the server keeps the
// local view off; open to the network without a certificate, it warns as the
// server's log does.
#pragma once

#include <cstdint>
#include <string>

#include "config/ApplicationSettings.h"
#include "config/widgets/SettingsPageBase.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace Ui {
class MainSettingsDialog;
}

namespace trovix {

class LocalViewSettingsTab final : public RecordPage<ApplicationSettings> {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(LocalViewSettingsTab)

 public:
  explicit LocalViewSettingsTab(QWidget* parent = nullptr);
  ~LocalViewSettingsTab() override;

  void TakeOver(const Ui::MainSettingsDialog& form);

  void Load(const ApplicationSettings& settings) override;
  void Save(ApplicationSettings& settings) const override;
  // Where the field can be edited (the local view on), the streamer port
  // must be 1-65535: false, after saying so and putting the cursor in the
  // field, when it is not.
  bool CheckPort();

 private slots:
  void OnResetLocalStreamerPort();
  void OnResetPassword();
  void OnLocalViewNetworkCheck(bool checked);
  void OnReachChanged();

 private:
  // The password button's text and the line saying that no password keeps
  // the local view off.
  void UpdatePasswordState();

  QGroupBox* localViewBox_ = nullptr;
  QGroupBox* localViewNetworkGB_ = nullptr;
  QLineEdit* localViewStreamerPortEdit_ = nullptr;
  QPushButton* localViewResetPasswordBtn_ = nullptr;
  QLabel* networkWarning_ = nullptr;
  QLabel* passwordWarning_ = nullptr;
  // The port as loaded: kept when the field, with the local view off, holds
  // no port.
  std::uint32_t loadedPort_ = 0;
  // A new password is kept only as its hash.
  std::string passwordHash_;
  // The file holds a password in the clear (an older form the server still takes).
  bool clearPassword_ = false;
  // The server has a certificate (set in its file, not here).
  bool servesHttps_ = false;
};

}  // namespace trovix
