// Personalizing a server: one attach request at a time, its outcome classified
// into a result code, and PersonalizeSync, which links the server of a
// configuration file and writes the account it obtains back into the file.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <json/value.h>

#include "attach/attach_request.h"
#include "attach/interfaces.h"
#include "attach/settings.h"

namespace vs_attach_utils {

// A JSON configuration document and where it lives.
struct ConfigFile {
  ConfigFile(std::string path, std::string temporaryPath)
      : path(std::move(path)), temporaryPath(std::move(temporaryPath)) {}

  // Whether the file can be opened for writing (it is created, owner-only,
  // when missing).
  bool CanOpenForWriting() const;
  // WriteConfigFile(value, path, temporaryPath).
  bool Write() const;

  Json::Value value;  // null until read
  std::string path;
  // Where a write goes before it replaces path; empty: a temporary file of
  // its own next to path.
  std::string temporaryPath;
};

// Reads and parses the file into file.value. A missing or empty file is a
// null document (with a warning); a file that cannot be read or parsed gives
// false.
bool ReadConfigFile(ConfigFile& file);
// Writes the document as styled JSON, owner-only, replacing the file at once:
// through temporaryPath when one is given, else through a temporary file of
// its own in the same directory.
bool WriteConfigFile(const Json::Value& value, const std::string& path, const std::string& temporaryPath);
// Sets the document's "account" to the account's JSON form.
void StoreAccount(Json::Value& document, const korvane_rest::attach::Account& account);

// A completion function of the attach request that logs its outcome (the
// returned password hidden).
void DebugResultHandler(int result, int httpOrTcpCode, const std::string& body);

class Personalizer {
 public:
  // Gets the configuration document before it is read for the attach.
  using PrepareFunction = std::function<void(const Json::Value& config)>;

  Personalizer();
  // Destroys a pending request (cancelling it).
  ~Personalizer();
  Personalizer(const Personalizer&) = delete;
  Personalizer& operator=(const Personalizer&) = delete;

  // Starts an attach request. False when one is pending, when the server has
  // no identity at all (no login, interface, MAC address, hardware id or
  // serial number), when the personalizer was cancelled, or when the request
  // cannot start.
  bool StartAttach(const korvane_rest::attach::Settings& settings, const korvane_rest::attach::ServerSettings& server,
                   korvane_rest::attach::AttachRequest::CompletionFunction onResponse);
  // Waits for the pending request and classifies its outcome (codes in
  // attach/interfaces.h); 6 when nothing is pending or another wait runs.
  Result WaitAttach();
  // Cancels the pending request and refuses every later start; from any
  // thread, also while another thread waits.
  void Cancel();
  bool IsStopped() const;

  // StartAttach (logging the outcome) and WaitAttach; 6 when the start is
  // refused.
  Result Personalize(const korvane_rest::attach::Settings& settings,
                     const korvane_rest::attach::ServerSettings& server);
  // Links the server of the configuration file ("-": none; the document goes
  // to standard output): reads the file's "network" into settings and its
  // "account" uin and password into server, personalizes, and writes an
  // account that comes back into the file's "account". The personalizer's
  // result code; 6 for a file that cannot be read, opened for writing or
  // written (the file stays as it was).
  int PersonalizeSync(const std::string& configPath, korvane_rest::attach::Settings& settings,
                      korvane_rest::attach::ServerSettings& server, const PrepareFunction& prepare = PrepareFunction());

 private:
  class Session;
  std::unique_ptr<Session> session_;
};

}  // namespace vs_attach_utils
