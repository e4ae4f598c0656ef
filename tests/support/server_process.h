// videoserverd in its run mode as a child process, started from a folder of
// the test's choice, with its local view on so that the test reads each
// camera's state as users see it there.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "local_view_client.h"
#include "process.h"

namespace test_support {

class ServerProcess {
 public:
  // The local view's settings the configuration must give: a free loopback
  // port and the hash of the password the process logs in with.
  struct LocalView {
    LocalView();
    std::uint16_t port = 0;
    std::string passwordHash;
    // The "localView" object of a configuration with them.
    std::string Json() const;
  };

  // Starts `executable` with `--config-filename config` in the folder
  // `startIn`, with the test's environment plus `env`. `log` is the log file
  // the configuration names; what it held before is not this run's.
  ServerProcess(const std::string& executable, const std::string& config, std::string log, const LocalView& view,
                const std::string& startIn, const std::vector<std::string>& env);
  // Stops it when it still runs.
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Waits until the local view listens and logs in; false when the server
  // ended or did not come up in a generous bound.
  bool Up();
  bool Ended() const;
  // What this run logged.
  std::string LogText() const;
  // The camera's state as the local view's camera list gives it ("not
  // listed" when it is not there).
  std::string CameraState(const std::string& camera) const;
  // SIGTERM, then its exit code.
  int Stop();

 private:
  const std::string log_;
  const std::size_t logStart_;
  const LocalView view_;
  const LocalViewClient client_;
  std::unique_ptr<ChildProcess> process_;
  std::string cookie_;
  bool stopped_ = false;
};

}  // namespace test_support
