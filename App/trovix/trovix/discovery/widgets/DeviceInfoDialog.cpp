/*
 * Fills a dialog's labels with the texts of one found device and turns its page addresses into
 * links. MakeLinkText builds the link markup and a click comes back through OpenWebPage; both ask
 * IsWebPageUrl, so one test decides what is shown as a link and what is opened.
 */
#include "discovery/widgets/DeviceInfoDialog.h"

#include <QDesktopServices>
#include <QLabel>
#include <QUrl>

#include "ui_DeviceInfoDialog.h"

namespace trovix {

namespace {

// Escaped for an element's content and for an attribute in either quotes.
QString EscapeHtml(const QString& text) {
  // toHtmlEscaped leaves the apostrophe alone, yet MakeLinkText puts the URL between apostrophes.
  // It is replaced last, so that the ampersand of its entity is not escaped again.
  return text.toHtmlEscaped().replace(QLatin1Char('\''), QStringLiteral("&#39;"));
}

}  // namespace

DeviceInfoDialog::DeviceInfoDialog(QWidget* parent, const discovery::BasicDevice& device)
    : QDialog(parent), ui_(std::make_unique<Ui::DeviceInfoDialog>()) {
  ui_->setupUi(this);
  const auto setText = [](QLabel* label, const std::string& text) {
    label->setTextFormat(Qt::PlainText);
    label->setText(QString::fromStdString(text));
  };
  const auto setLink = [](QLabel* label, const std::string& text, const std::string& url) {
    label->setTextFormat(Qt::RichText);
    label->setText(MakeLinkText(text, url));
    // With external links on, QLabel would open the target itself and not emit linkActivated,
    // passing by the check in OpenWebPage.
    label->setOpenExternalLinks(false);
    connect(label, &QLabel::linkActivated, label, [](const QString& link) { OpenWebPage(link); });
  };
  setText(ui_->nameLabel, device.deviceName);
  setLink(ui_->manufacturerLabel, device.manufacturer, device.manufacturerUrl);
  setText(ui_->modelDescriptionLabel, device.modelDescription);
  setText(ui_->modelNameLabel, device.modelName);
  setText(ui_->serialNumberLabel, device.serialNumber);
  setLink(ui_->presentationUrlLabel, device.presentationUrl, device.presentationUrl);
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

DeviceInfoDialog::~DeviceInfoDialog() = default;

QString MakeLinkText(const std::string& text, const std::string& url) {
  const QString shown = EscapeHtml(QString::fromStdString(text));
  const QString target = QString::fromStdString(url);
  if (!IsWebPageUrl(target)) return shown;
  // Both values go into one arg call: with chained calls a percent sequence in the URL, such as
  // %20, could be taken for a place marker.
  return QStringLiteral("<a href='%1'>%2</a>").arg(EscapeHtml(target), shown);
}

bool IsWebPageUrl(const QString& url) {
  const QString scheme = QUrl(url, QUrl::TolerantMode).scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool OpenWebPage(const QString& url) {
  if (!IsWebPageUrl(url)) return false;
  return QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode));
}

}  // namespace trovix
