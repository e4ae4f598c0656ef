/*
 * Makes the two blocking cloud calls, linking a server and registering an account, and turns their
 * failures into values and message text. Both calls build a client from the settings and pass a
 * caught korvane_rest::Error to ClassifyCloudFailure. LinkFailureDetail then picks the words for
 * that class, and CloudFailureText joins them to a title.
 */
#include "cloud/CloudLink.h"

#include <QTime>

#include "config/CloudRequestInfo.h"
#include "korvane_rest/client.h"
#include "korvane_rest/errors.h"

namespace trovix {

namespace {

// The kind of account the desktop creates.
const char kAccountType[] = "business";

}  // namespace

CloudFailure_t ClassifyCloudFailure(const korvane_rest::Error& error) {
  // The class of the exception decides first; codes are looked at only for an ApiError, and what
  // is neither ends as kOther.
  if (dynamic_cast<const korvane_rest::NetworkError*>(&error) != nullptr) return CloudFailure_t::kNetwork;
  if (const auto* api = dynamic_cast<const korvane_rest::ApiError*>(&error)) {
    switch (api->code) {
      case 10004:
      case 10006: return CloudFailure_t::kNoAccount;
      case 10005: return CloudFailure_t::kNameTaken;
      default: return CloudFailure_t::kOtherApi;
    }
  }
  return CloudFailure_t::kOther;
}

ServerLinkResult LinkServerToAccount(const ApplicationSettings& settings, const QString& email,
                                     const QString& serverName, const QString& deviceId) {
  // The client gets a raw pointer to the proxy, so this shared_ptr is declared before it and is
  // destroyed after it.
  const std::shared_ptr<utils::HttpProxyInfo> proxy = MakeHttpProxyInfo(settings.httpProxy);
  const korvane_rest::version3::Client client(proxy.get(), settings.korvaneApiUrl.toStdString(),
                                              utils::kConnectionModeAny);
  const QString instanceId = email == settings.account.email ? QTime::currentTime().toString(Qt::TextDate) : QString();
  ServerLinkResult result;
  try {
    std::string password;
    client.Attach(email.toStdString(), serverName.toStdString(), deviceId.toStdString(), instanceId.toStdString(),
                  MakeDeviceInfoString(), &result.uin, &password);
    // Reached only when Attach did not throw, so a failed link leaves the result's password empty.
    result.password = QString::fromStdString(password);
  } catch (const korvane_rest::Error& error) {
    result.failure = ClassifyCloudFailure(error);
    // Attach writes straight into result.uin; clearing it keeps a failed result from carrying an
    // identity.
    result.uin = 0;
  }
  return result;
}

CloudFailure_t RegisterAccount(const ApplicationSettings& settings, const QString& email, const QString& password) {
  const std::shared_ptr<utils::HttpProxyInfo> proxy = MakeHttpProxyInfo(settings.httpProxy);
  const korvane_rest::version3::Client client(proxy.get(), settings.korvaneApiUrl.toStdString(),
                                              utils::kConnectionModeAny);
  try {
    client.Register(email.toStdString(), password.toStdString(), kAccountType, nullptr);
  } catch (const korvane_rest::Error& error) {
    return ClassifyCloudFailure(error);
  }
  return CloudFailure_t::kNone;
}

QString LinkFailureDetail(CloudFailure_t failure, const LinkFailureWords& words, const QString& email,
                          const QString& serverName) {
  switch (failure) {
    case CloudFailure_t::kNetwork: return words.network;
    // The words contain HTML tags, so the inserted text is escaped: a<b becomes a&lt;b and is
    // shown as typed.
    case CloudFailure_t::kNoAccount: return QString(words.noAccount).arg(email.toHtmlEscaped());
    case CloudFailure_t::kNameTaken: return QString(words.nameTaken).arg(serverName.toHtmlEscaped());
    default: return QString();
  }
}

QString CloudFailureText(const QString& title, const QString& detail) {
  // The two-argument arg replaces both places in one pass, so a "%2" inside the title stays as it
  // is. "Failed" with an empty detail gives "Failed!".
  return detail.isEmpty() ? QStringLiteral("%1!").arg(title) : QStringLiteral("%1: %2!").arg(title, detail);
}

}  // namespace trovix
