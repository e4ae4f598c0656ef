// The one server of a configuration file. A server in its run mode claims
// its configuration file before it writes anything, so that a second one
// started on the same file (however its path is spelt) stops at once,
// naming the first, instead of writing into the first one's log while it is
// refused the archive, the port and the state file. The claim is a state
// file (utils::SharedStateFile) that the server holds locked while it runs,
// with its process id in it; a server killed with -9 leaves the file but
// not the lock, and the next start takes it over.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace video_server_lite {

// A running server holds the configuration; the text names it by its
// process id and names the configuration file.
class ConfigurationTaken : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ConfigurationClaim {
 public:
  // Claims the configuration file for this process. Throws
  // ConfigurationTaken when a running server holds it. A claim that cannot
  // be made for another reason (its file is another user's and no server
  // holds it, the state folder cannot be written) leaves it unclaimed, with
  // why.
  explicit ConfigurationClaim(const std::string& configPath);
  // Gives the claim up; its file goes.
  ~ConfigurationClaim();
  ConfigurationClaim(const ConfigurationClaim&) = delete;
  ConfigurationClaim& operator=(const ConfigurationClaim&) = delete;

  // Empty when the configuration is claimed; otherwise why it is not.
  const std::string& Unclaimed() const;

 private:
  class Private;
  std::unique_ptr<Private> d_;
};

// The state name of the claim on the configuration file: its server state
// name (utils::ServerStateName) and ".server".
std::string ConfigurationClaimName(const std::string& configPath);

}  // namespace video_server_lite
