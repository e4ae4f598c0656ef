#include "shell/UpdateManager.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <tuple>

#include "common/AppPaths.h"
#include "common/ProductInfo.h"
#include "config/CloudRequestInfo.h"
#include "korvane_rest/client.h"
#include "platform/vscore/utils/error.h"
#include "platform/vscore/utils/mutex.h"
#include "ulxlog/log.h"

namespace trovix {

namespace {

// Texts set here are translated in the context of the class's plain name, as
// the desktop's forms are; the class's own tr() would add the namespace.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(UpdateManager)
};

// A part of the version text as a decimal number; 0 when it is missing or
// does not convert.
unsigned VersionPart(const QStringList& parts, int index) {
  bool ok = false;
  const unsigned value = index < parts.size() ? parts[index].toUInt(&ok, 10) : 0;
  return ok ? value : 0;
}

}  // namespace

void BuildVersionCheckResult(unsigned major_, unsigned minor_, unsigned bugfix, VersionCheckResult& result,
                             const QString& linkLanguage) {
  const QString reported = QStringLiteral("%1.%2.%3").arg(major_).arg(minor_).arg(bugfix);
  const QString iconDir = trovix::GetResourcePath(QString());
  const QString product = QString::fromUtf8(trovix::kProductName);

  if (major_ == 0 && minor_ == 0 && bugfix == 0) {
    result.status = kNoVersionInfo;
    result.text = Texts::tr("<p align=\"center\">Information about updates is not available.</p>");
    result.iconPath = iconDir + QLatin1String("update-error.png");
    return;
  }
  if (std::make_tuple(major_, minor_, bugfix) <=
      std::make_tuple(trovix::kVersionMajor, trovix::kVersionMinor, trovix::kVersionBugfix)) {
    result.status = kUpToDate;
    result.text = Texts::tr("<p align=\"center\">%1 is up to date.</p>").arg(product);
    result.iconPath = iconDir + QLatin1String("update.png");
    return;
  }
  QUrl download;
  download.setScheme(QStringLiteral("https"));
  download.setHost(QString::fromUtf8(trovix::kDownloadHost));
  download.setPath(QStringLiteral("/downloads"));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("lang"), linkLanguage);
  download.setQuery(query);
  result.status = kNewVersionAvailable;
  result.text = Texts::tr(
                    "<p align=\"center\">A new version of %1 is available (%2).<br/>You can "
                    "download it from <a href=\"%3\">%4</a>.</p>")
                    .arg(product, reported, download.toString(QUrl::FullyEncoded).toHtmlEscaped(),
                         QString::fromUtf8(trovix::kWebSiteHost) + QLatin1String("/downloads"));
  result.iconPath = iconDir + QLatin1String("update-important.png");
}

class UpdateManager::Private {
 public:
  QTimer timer;
  QThread thread;
  utils::ThreadMutex mutex;
  QString apiUrl;                                // guarded by mutex
  trovix::ApplicationSettings::HttpProxy proxy;  // guarded by mutex
};

UpdateManager::UpdateManager(int period, const trovix::ApplicationSettings& settings, QObject* parent)
    : QObject(parent), d_(new Private) {
  SetSettings(settings);
  connect(this, &UpdateManager::InitiateVersionChecking, this, &UpdateManager::CheckVersionImpl);
  // Direct: the signal leaves on the timer's (GUI) thread, so receivers there
  // run at once and only the check itself is queued to the worker.
  connect(&d_->timer, &QTimer::timeout, this, &UpdateManager::InitiateVersionChecking, Qt::DirectConnection);
  moveToThread(&d_->thread);
  d_->thread.start(QThread::InheritPriority);
  d_->timer.start(period);
}

UpdateManager::~UpdateManager() {
  d_->timer.stop();
  d_->thread.quit();
  d_->thread.wait();
}

void UpdateManager::SetSettings(const trovix::ApplicationSettings& settings) {
  utils::ScopedLock<utils::ThreadMutex> lock(d_->mutex);
  d_->apiUrl = settings.korvaneApiUrl;
  d_->proxy = settings.httpProxy;
}

void UpdateManager::CheckVersion() { emit InitiateVersionChecking(); }

void UpdateManager::CheckVersionImpl() {
  std::shared_ptr<utils::HttpProxyInfo> proxy;
  std::string apiUrl;
  {
    utils::ScopedLock<utils::ThreadMutex> lock(d_->mutex);
    proxy = trovix::MakeHttpProxyInfo(d_->proxy);
    apiUrl = d_->apiUrl.toStdString();
  }
  try {
    const korvane_rest::version3::Client client(proxy.get(), apiUrl, utils::kConnectionModeAny);
    ULX_INFO(trovix) << "Trying to check verson...";
    std::string version;
    client.GetLatestVersion("server", &version);
    ULX_INFO(trovix) << "Latest version is `" << version << "' (current is `" << trovix::kVersionText << "')";
    const QStringList parts =
        QString::fromStdString(version).split(QLatin1Char('.'), Qt::KeepEmptyParts, Qt::CaseSensitive);
    emit VersionReceived(VersionPart(parts, 0), VersionPart(parts, 1), VersionPart(parts, 2));
    return;
  } catch (const utils::Error& e) {
    ULX_ERROR(trovix) << "Failed to check verison: " << e.what() << ": " << e.GetErrorText();
  } catch (const std::exception& e) {
    // korvane_rest::Error and anything else: nothing may leave a slot of the
    // worker thread.
    ULX_ERROR(trovix) << "Failed to check verison: " << e.what();
  }
  // The version dialog stops waiting.
  emit VersionCheckFailed();
}

}  // namespace trovix
