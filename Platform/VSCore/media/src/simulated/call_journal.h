// The journal of the simulated core: the calls received, in order, with the
// answer its script gave. It keeps the latest kKeptCalls calls, so that a
// core that runs for months (the server's) holds no more than a test needs;
// the count of every operation's calls is kept whole. Shared, so that what
// outlives the core (a preview handle) can still journal into it.
#pragma once

#include <any>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/vscore/media/main_app.h"

namespace vs_core {

class CallJournal {
 public:
  enum Answer_t : int { kAnswerBool = 0, kAnswerNumber = 1 };
  static constexpr std::size_t kKeptCalls = 1024;

  // Opens the file TROVIX_CORE_JOURNAL names, if any (see CMainApp).
  CallJournal();
  ~CallJournal();
  CallJournal(const CallJournal&) = delete;
  CallJournal& operator=(const CallJournal&) = delete;

  // Journals the call and gives its answer (see CMainApp).
  int Record(const std::string& operation, const std::string& arguments, std::any record, Answer_t kind);

  void ScriptValues(const std::string& operation, std::vector<int> values);
  void SetStandingResult(const std::string& operation, int value);
  void SetObserver(CMainApp::Observer observer);
  bool WaitForCall(const std::string& operation, std::size_t count, std::chrono::milliseconds timeout) const;
  std::vector<CMainApp::Call> Calls() const;
  // The tasks of the SchedulerAddTask calls kept, refused ones marked.
  std::vector<CMainApp::SchedulerTask> SchedulerTasks() const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable called_;
  std::deque<CMainApp::Call> calls_;           // the latest kKeptCalls
  std::map<std::string, std::size_t> counts_;  // per operation, since Clear
  std::map<std::string, std::deque<int>> scripted_;
  std::map<std::string, int> standing_;
  std::mutex observerMutex_;
  CMainApp::Observer observer_;         // guarded by observerMutex_
  std::atomic<bool> observing_{false};  // an observer is set: calls are copied for it
  int journalFd_ = -1;                  // TROVIX_CORE_JOURNAL, written under mutex_
};

}  // namespace vs_core
