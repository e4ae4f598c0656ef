// Creating a cloud account and linking this server to one, as the
// account-link dialog and the setup wizard's account pages do it, and how
// their failures are told apart and worded. The request blocks its caller: windows run it through AskCloud.
#pragma once

#include <QString>

#include <cstdint>

#include "config/ApplicationSettings.h"

namespace korvane_rest {
class Error;
}  // namespace korvane_rest

namespace trovix {

enum class CloudFailure_t {
  kNone,
  kNetwork,    // no answer: refused, timed out, no API address
  kNoAccount,  // API codes 10004 and 10006: the cloud knows no such account
  kNameTaken,  // API code 10005: the name (of a server, or an account's login) is taken
  kOtherApi,   // any other API code, "too frequent" included
  kOther,      // an HTTP status or an answer that cannot be read
};

// What a failure of the cloud client comes to.
CloudFailure_t ClassifyCloudFailure(const korvane_rest::Error& error);

struct ServerLinkResult {
  CloudFailure_t failure = CloudFailure_t::kNone;  // kNone: linked
  std::int64_t uin = 0;                            // the server's cloud identity
  QString password;
};

// Asks the cloud of the settings (API address, proxy) to link the server to
// the account of `email` under `serverName`, sending `deviceId`, the local
// time of day (HH:mm:ss) as instance id only when `email` is the account's
// e-mail of the settings, and the device information. Blocks until the cloud
// answers or the request's time limit passes; failures of the cloud come back
// as the result's failure.
ServerLinkResult LinkServerToAccount(const ApplicationSettings& settings, const QString& email,
                                     const QString& serverName, const QString& deviceId);

// Asks the cloud of the settings to create a business account with the
// e-mail as its login. Blocks as LinkServerToAccount does; kNone: created.
CloudFailure_t RegisterAccount(const ApplicationSettings& settings, const QString& email, const QString& password);

// The words of a failed link, which each page that shows them translates
// in its own context (with the disambiguation "Has punctuation sign after").
struct LinkFailureWords {
  QString network;    // "Network connection error"
  QString noAccount;  // "There is no <b>%1</b> account"
  QString nameTaken;  // "There is already a server named <b>%1</b>"
};
// The detail of a failed link: the network, no such account (the e-mail,
// escaped, in bold), a taken server name (the name, escaped, in bold); empty
// for the others.
QString LinkFailureDetail(CloudFailure_t failure, const LinkFailureWords& words, const QString& email,
                          const QString& serverName);
// The text of a failure message: "<title>: <detail>!", or "<title>!" without
// a detail.
QString CloudFailureText(const QString& title, const QString& detail);

}  // namespace trovix
