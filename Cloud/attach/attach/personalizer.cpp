/*
 * Runs one attach request at a time and turns its outcome into a result code, with an account when
 * the stored one should change. StartAttach creates the request and remembers the identity it was
 * sent with; WaitAttach waits, compares the answer with that identity and leaves the session idle
 * for the next start. Cancel may come from another thread, so the session state sits behind a
 * mutex that is not held during the wait. PersonalizeSync wraps this between reading a JSON
 * configuration file and replacing it through a temporary file.
 */
#include "attach/personalizer.h"

#include <sys/stat.h>

#include <iostream>

#include <json/reader.h>
#include <json/writer.h>

#include "korvane_rest/errors.h"
#include "korvane_rest/request_log.h"
#include "platform/vscore/utils/file.h"
#include "platform/vscore/utils/mutex.h"
#include "ulxlog/log.h"

ULXLOG_DEFINE_CHANNEL(attach, "attach")

namespace vs_attach_utils {
namespace {

using korvane_rest::attach::Account;
using korvane_rest::attach::AttachRequest;
using korvane_rest::attach::ServerSettings;
using korvane_rest::attach::Settings;

constexpr char kWaitAttach[] = "WaitAttach: Personalizer: ";
constexpr char kPersonalizeSync[] = "PersonalizeSync: Personalizer: ";

std::string Quoted(const std::string& path) { return "`" + path + "`"; }

// Writes the temporary file given by the caller owner-only, flushed to disk.
bool WriteOwnerOnly(const std::string& path, const std::string& text) {
  utils::File file;
  if (!file.Open(path, utils::File::kWrite | utils::File::kCreate | utils::File::kTruncate | utils::File::kNoFollow,
                 0600)) {
    return false;
  }
  // An existing file keeps its mode on open.
  if (::fchmod(file.Descriptor(), 0600) != 0) return false;
  // A short write counts as failure, and the flush is tried only after the whole text was written.
  return file.Write(text) == static_cast<int>(text.size()) && file.Flush();
}

}  // namespace

// ---------------------------------------------------------------- configuration file

bool ConfigFile::CanOpenForWriting() const {
  utils::File file;
  // Opened without kTruncate, because this is only a probe and the existing content must survive
  // it.
  return file.Open(path, utils::File::kWrite | utils::File::kCreate, 0600);
}

bool ConfigFile::Write() const { return WriteConfigFile(value, path, temporaryPath); }

bool ReadConfigFile(ConfigFile& file) {
  // Cleared first, so that after a failure the caller holds a null document and not an earlier
  // one.
  file.value = Json::Value();
  try {
    std::string text;
    // Only a missing file reads as empty: one that exists but cannot be read
    // must not be replaced by a document that lost its content.
    if (!utils::ReadFile(file.path, &text) && utils::IsFileExists(file.path)) {
      ULX_ERROR(attach) << "ReadConfigFile: Error: cannot read file: " << file.path;
      return false;
    }
    if (text.empty()) {
      ULX_WARN(attach) << "ReadConfigFile: file: " << file.path << " is empty";
      return true;
    }
    Json::Reader reader;
    Json::Value value;
    // The last argument makes the reader keep JSON comments, which lets the styled writer put them
    // back when the file is rewritten.
    if (!reader.parse(text, value, true)) {
      ULX_ERROR(attach) << "ReadConfigFile: Error: parse configuration file error:"
                        << reader.getFormattedErrorMessages();
      return false;
    }
    file.value = std::move(value);
    return true;
  } catch (const std::exception& e) {
    ULX_ERROR(attach) << "ReadConfigFile: Error: parse configuration file exception:" << e.what();
    return false;
  }
}

bool WriteConfigFile(const Json::Value& value, const std::string& path, const std::string& temporaryPath) {
  const std::string text = Json::StyledWriter().write(value);
  if (temporaryPath.empty()) {
    try {
      utils::WriteFileAtomic(path, text, 0600);
      return true;
    } catch (const std::exception& e) {
      ULX_ERROR(attach) << "WriteConfigFile: failed to write to: " << path << ": " << e.what();
      return false;
    }
  }
  // The text must be complete and flushed before the rename. A failure up to that point leaves the
  // file at path as it was.
  if (!WriteOwnerOnly(temporaryPath, text)) {
    ULX_ERROR(attach) << "WriteConfigFile: failed to write to: " << temporaryPath;
    return false;
  }
  if (!utils::RenameFile(temporaryPath, path)) {
    ULX_ERROR(attach) << "WriteConfigFile: failed to rename from: " << temporaryPath << ", to: " << path;
    return false;
  }
  return true;
}

void StoreAccount(Json::Value& document, const Account& account) {
  // Replaces the whole member, so other keys inside an old "account" are lost while the rest of
  // the document stays. A null document becomes an object here.
  document["account"] = korvane_rest::attach::AccountToJson(account);
}

void DebugResultHandler(int result, int httpOrTcpCode, const std::string& body) {
  ULX_DEBUG(attach) << "DebugResultHandler: result: " << result << ", httpOrTcp code: " << httpOrTcpCode;
  // The body is logged for a successful result only.
  if (result == 0) {
    ULX_DEBUG(attach) << "DebugResultHandler: " << korvane_rest::details::HideResponseMember(body, "password");
  }
}

// ---------------------------------------------------------------- personalizer

class Personalizer::Session {
 public:
  mutable utils::ThreadMutex mutex;
  // Set while one thread is inside WaitAttach; a second waiter is turned away.
  bool waiting = false;
  bool byToken = false;
  // The uin and password the request was sent with, copied so that WaitAttach can tell whether the
  // answer differs from them.
  std::int64_t uin = 0;
  std::string password;
  // Not null from a successful start until the end of WaitAttach; this is what marks a session as
  // in progress.
  std::unique_ptr<AttachRequest> request;
  // Once set it is never cleared, so a cancelled personalizer cannot be started again.
  bool stopped = false;
};

namespace {

// The outcome of the request, classified; never throws a standard exception.
Result Classify(AttachRequest& request, bool byToken, std::int64_t uin, const std::string& password) {
  const Account empty;
  // An empty account in the result tells the caller to overwrite the stored one; without a stored
  // uin there is nothing to forget. With uin 42, an answer of uin 0 gives code 1 and the empty
  // account.
  const std::optional<Account> forgetStored = uin != 0 ? std::optional<Account>(empty) : std::nullopt;
  try {
    const Account account = request.Wait();
    if (account.uin == 0) {
      ULX_ERROR(attach) << kWaitAttach << "uin == 0 in cloud response";
      return Result{1, forgetStored};
    }
    // Only the uin and password decide. An answer that differs just in email or server name counts
    // as unchanged and returns no account.
    if (account.uin != uin || account.password != password) {
      ULX_INFO(attach) << kWaitAttach << "account is updated";
      return Result{0, account};
    }
    ULX_INFO(attach) << kWaitAttach << "account is not changed";
    return Result{0, std::nullopt};
  } catch (const korvane_rest::ApiError& e) {
    ULX_INFO(attach) << kWaitAttach << "ApiError: " << e.message << " [" << e.code << "]";
    switch (e.code) {
      case 10004:
      // With a login the stored account is kept. Without one, uin 42 gives code 1 and an empty
      // account, and uin 0 gives code 1 alone.
      case 10006: return Result{1, byToken ? std::nullopt : forgetStored};
      case 10005:
        if (byToken) return Result{2, std::nullopt};
        // Without a login, a server that already has a uin gets code 0 and keeps its account; one
        // with uin 0 gets code 1.
        return Result{uin == 0 ? 1 : 0, std::nullopt};
      case 500:
      case korvane_rest::TooFrequentApiError::kCode: return Result{4, std::nullopt};
      default: return Result{5, std::nullopt};
    }
  } catch (const korvane_rest::NetworkError& e) {
    ULX_ERROR(attach) << kWaitAttach << "NetworkError:" << e.what();
    return Result{3, std::nullopt};
  } catch (const korvane_rest::HttpError& e) {
    ULX_ERROR(attach) << kWaitAttach << "HttpError: " << e.status;
    return Result{4, std::nullopt};
  } catch (const std::exception& e) {
    ULX_ERROR(attach) << kWaitAttach << "Error: cannot personalize server: " << e.what();
    return Result{6, std::nullopt};
  }
}

}  // namespace

Personalizer::Personalizer() : session_(new Session) {}

// Defined here because unique_ptr needs the complete Session type to destroy it, and the header
// only declares that type.
Personalizer::~Personalizer() = default;

bool Personalizer::StartAttach(const Settings& settings, const ServerSettings& server,
                               AttachRequest::CompletionFunction onResponse) {
  Session& s = *session_;
  utils::ScopedLock<utils::ThreadMutex> lock(s.mutex);
  // Checked under the same lock that creates the request, so a concurrent Cancel either blocks the
  // start or finds the request to cancel.
  if (s.stopped) return false;
  if (s.request) {
    ULX_ERROR(attach) << "StartAttach: Personalizer: session already in progress";
    return false;
  }
  // A stored uin does not count as identity here; a login or one of the device identifiers is
  // required.
  if (server.login.empty() && settings.iface.empty() && settings.macAddress.empty() && settings.hwId.empty() &&
      settings.serialNumber.empty()) {
    ULX_ERROR(attach) << "StartAttach: Personalizer: both sn and hwId are empty";
    return false;
  }
  const bool byToken = !server.login.empty();
  ULX_INFO(attach) << "StartAttach: Personalizer: byToken: " << (byToken ? 1 : 0)
                   << ", hasUin: " << (server.uin != 0 ? 1 : 0);
  try {
    // If the constructor throws, the request stays null and a later start is still possible.
    s.request = std::make_unique<AttachRequest>(settings, server, std::move(onResponse));
  } catch (const std::exception& e) {
    ULX_ERROR(attach) << "StartAttach: Personalizer: failed to start attaching: " << e.what();
    return false;
  }
  s.byToken = byToken;
  s.uin = server.uin;
  s.password = server.password;
  return true;
}

Result Personalizer::WaitAttach() {
  Session& s = *session_;
  AttachRequest* request = nullptr;
  bool byToken;
  std::int64_t uin;
  std::string password;
  {
    utils::ScopedLock<utils::ThreadMutex> lock(s.mutex);
    if (!s.request || s.waiting) return Result{6, std::nullopt};
    s.waiting = true;
    // The plain pointer stays valid without the lock: StartAttach refuses to replace a pending
    // request, and only the thread that set the waiting flag moves it out. The personalizer itself
    // must outlive the wait.
    request = s.request.get();
    byToken = s.byToken;
    uin = s.uin;
    password = s.password;
  }
  // Runs unlocked, because Cancel needs the mutex to interrupt a wait.
  const Result result = Classify(*request, byToken, uin, password);
  // The session ends idle whatever the outcome; the request goes outside the
  // mutex (its destruction waits for the HTTP client's worker).
  std::unique_ptr<AttachRequest> done;
  {
    utils::ScopedLock<utils::ThreadMutex> lock(s.mutex);
    done = std::move(s.request);
    s.waiting = false;
  }
  return result;
}

void Personalizer::Cancel() {
  Session& s = *session_;
  utils::ScopedLock<utils::ThreadMutex> lock(s.mutex);
  s.stopped = true;
  // Holding the mutex keeps WaitAttach from taking the request away and destroying it during this
  // call.
  if (s.request) s.request->Cancel();
}

bool Personalizer::IsStopped() const {
  utils::ScopedLock<utils::ThreadMutex> lock(session_->mutex);
  return session_->stopped;
}

Result Personalizer::Personalize(const Settings& settings, const ServerSettings& server) {
  if (!StartAttach(settings, server, DebugResultHandler)) return Result{6, std::nullopt};
  return WaitAttach();
}

int Personalizer::PersonalizeSync(const std::string& configPath, Settings& settings, ServerSettings& server,
                                  const PrepareFunction& prepare) {
  const bool toStdout = configPath == "-";
  // The empty temporary path selects the WriteFileAtomic branch of WriteConfigFile.
  ConfigFile file(configPath, std::string());
  if (!toStdout) {
    if (!ReadConfigFile(file)) {
      ULX_ERROR(attach) << kPersonalizeSync << "Error: cannot read configuration file " << Quoted(configPath);
      return 6;
    }
    // Tested before the request is sent, so that an unwritable file is noticed before the server
    // hands out an account that could not be stored.
    if (!file.CanOpenForWriting()) {
      ULX_ERROR(attach) << kPersonalizeSync << "Error: cannot open configuration file " << Quoted(configPath)
                        << " for writing";
      return 6;
    }
  }
  // Runs before the settings are read from the document, so what it does to the caller's own
  // settings can still be overridden by the file.
  if (prepare) prepare(file.value);
  settings.ReadNetwork(file.value);
  ServerSettings::ReadAccount(server, file.value);

  const Result result = Personalize(settings, server);
  // An account can come with a failure code: code 1 with an empty account still rewrites the file,
  // and 1 is returned. A failed write returns 6 instead.
  if (result.account) {
    StoreAccount(file.value, *result.account);
    if (toStdout) {
      std::cout << Json::StyledWriter().write(file.value) << std::flush;
    } else if (!file.Write()) {
      ULX_ERROR(attach) << kPersonalizeSync << "Error: cannot write configuration file " << Quoted(configPath);
      return 6;
    }
  }
  return result.code;
}

}  // namespace vs_attach_utils
