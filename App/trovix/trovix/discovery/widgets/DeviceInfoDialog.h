// "Device information": the identification texts of one found device. The
// texts come from the network, so they are shown as text, never as markup,
// and only web pages (http, https) become links.
#pragma once

#include <QDialog>
#include <QString>

#include <memory>
#include <string>

#include "discovery/DiscoveredDevice.h"

namespace Ui {
class DeviceInfoDialog;
}

namespace trovix {

class DeviceInfoDialog final : public QDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(DeviceInfoDialog)

 public:
  DeviceInfoDialog(QWidget* parent, const discovery::BasicDevice& device);
  ~DeviceInfoDialog() override;

 private:
  std::unique_ptr<Ui::DeviceInfoDialog> ui_;
};

// Rich text of the text (UTF-8) linking to the URL: "<a href='URL'>text</a>"
// with both HTML-escaped; the escaped text alone when the URL is empty or not
// a web page.
QString MakeLinkText(const std::string& text, const std::string& url);
// True for an http or https URL.
bool IsWebPageUrl(const QString& url);
// Opens a web page in the desktop's browser; any other URL is not opened.
// False when it was not opened.
bool OpenWebPage(const QString& url);

}  // namespace trovix
