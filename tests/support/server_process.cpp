/*
 * Runs a server as a child process and queries its local view over HTTP. The constructor notes the
 * log's length and starts the child; Up waits for this run's listening line, then logs in and
 * keeps the cookie that CameraState sends. Stop ends the child and collects its exit code.
 */
#include "server_process.h"

#include <json/reader.h>
#include <json/value.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <sstream>

#include "platform/vscore/localview/local_view_password.h"
#include "refused_port.h"
#include "spin_until.h"
#include "test_paths.h"

namespace test_support {

namespace {

constexpr char kPassword[] = "archive-keeper-7";
// A bound for a loaded machine and the sanitizers.
constexpr std::chrono::seconds kBound{120};

}  // namespace

ServerProcess::LocalView::LocalView()
    : port(FreeLoopbackPort()), passwordHash(local_view::HashPassword(kPassword, 10000)) {}

std::string ServerProcess::LocalView::Json() const {
  return R"({"useLocalView": true, "streamerPort": )" + std::to_string(port) + R"(, "passwordHash": ")" + passwordHash +
         R"("})";
}

// The folder travels as $0 and the command as "$@", so the shell never splits or expands the
// paths.
ServerProcess::ServerProcess(const std::string& executable, const std::string& config, std::string log,
                             const LocalView& view, const std::string& startIn, const std::vector<std::string>& env)
    : log_(std::move(log)), logStart_(ReadFile(log_).size()), view_(view), client_(view.port) {
  // The shell enters the folder and becomes the server: its pid is the server's.
  process_ = std::make_unique<ChildProcess>(
      "/bin/sh",
      std::vector<std::string>{"-c", "cd \"$0\" && exec \"$@\"", startIn, executable, "--config-filename", config},
      env);
}

ServerProcess::~ServerProcess() {
  if (!stopped_) Stop();
}

bool ServerProcess::Up() {
  // The log may hold an earlier run's lines: only this run's count.
  const std::string listening = "Local view listens on 127.0.0.1:" + std::to_string(view_.port);
  // A child that dies ends the wait early; the second Ended() also rejects one that logged the
  // line and then exited.
  if (!SpinUntil([&] { return LogText().find(listening) != std::string::npos || Ended(); }, kBound) || Ended()) {
    return false;
  }
  try {
    cookie_ = client_.LogIn(kPassword);
  } catch (const std::exception&) {
    cookie_.clear();
  }
  return !cookie_.empty();
}

bool ServerProcess::Ended() const {
  // WNOWAIT leaves the child for Wait to reap. While it runs, WNOHANG returns 0 with si_pid still
  // 0, so the pids differ; an error counts as ended.
  siginfo_t info{};
  const pid_t pid = process_->Pid();
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid;
}

std::string ServerProcess::LogText() const {
  const std::string text = ReadFile(log_);
  // If the log shrank from 500 bytes to 200, substr(200) gives an empty text where substr(500)
  // would throw.
  return text.substr(std::min(logStart_, text.size()));
}

std::string ServerProcess::CameraState(const std::string& camera) const {
  LocalViewReply reply;
  try {
    reply = client_.Get("/api/cameras", cookie_);
  } catch (const std::exception& e) {
    return std::string("unreachable: ") + e.what();
  }
  if (reply.status != 200) return "status " + std::to_string(reply.status);
  Json::Value list;
  Json::CharReaderBuilder builder;
  std::istringstream in(reply.body);
  std::string errors;
  if (!Json::parseFromStream(builder, in, &list, &errors)) return "unreadable: " + reply.body;
  for (const Json::Value& entry : list["cameras"]) {
    if (entry["id"].asString() == camera) return entry["state"].isString() ? entry["state"].asString() : "null";
  }
  return "not listed";
}

// Setting stopped_ keeps the destructor from stopping a second time. A child that has already
// exited gets no signal but is still reaped.
int ServerProcess::Stop() {
  stopped_ = true;
  if (!Ended()) process_->Signal(SIGTERM);
  return process_->Wait();
}

}  // namespace test_support
