/*
 * Answers each recorded call and passes it on to memory, an optional file and an optional
 * observer. Record chooses the answer and stores the call under mutex_, wakes WaitForCall, then
 * runs the observer under observerMutex_; the two mutexes are never held together. Readers get
 * copies, so they hold no lock while they go through the calls.
 */
#include "simulated/call_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/vscore/utils/env.h"

namespace vs_core {

CallJournal::CallJournal() {
  std::string journal;
  if (utils::GetEnv("TROVIX_CORE_JOURNAL", &journal) && !journal.empty()) {
    // If the open fails the descriptor is negative, and calls are journaled in memory only.
    journalFd_ = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  }
}

CallJournal::~CallJournal() {
  if (journalFd_ >= 0) ::close(journalFd_);
}

int CallJournal::Record(const std::string& operation, const std::string& arguments, std::any record, Answer_t kind) {
  int result = 0;
  // The observer's copy; the journal takes the call itself.
  std::optional<CMainApp::Call> observed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Scripted values come first, one per call, then the standing result, then the default: true
    // for a bool, 0 for a number. With values 7 and 8 and a standing 5, a number call answers 7,
    // 8, 5, 5.
    const auto standing = standing_.find(operation);
    int answer = standing != standing_.end() ? standing->second : (kind == kAnswerBool ? 1 : 0);
    auto scripted = scripted_.find(operation);
    if (scripted != scripted_.end() && !scripted->second.empty()) {
      answer = scripted->second.front();
      scripted->second.pop_front();
    }
    CMainApp::Call call;
    call.name = operation;
    call.arguments = arguments;
    call.result = kind == kAnswerBool ? (answer != 0 ? 1 : 0) : answer;
    call.resultText = kind == kAnswerBool ? (call.result ? "true" : "false") : std::to_string(answer);
    call.record = std::move(record);
    result = call.result;
    if (journalFd_ >= 0) {
      const std::string line = operation + "(" + arguments + ") -> " + call.resultText + "\n";
      // One append per line, so that lines of several cores never mix.
      if (::write(journalFd_, line.data(), line.size()) < 0) {
        ::close(journalFd_);
        // After a failed write the file is given up for good, while the answers go on as before.
        journalFd_ = -1;
      }
    }
    // The copy must be made before the call is moved into calls_ below.
    if (observing_.load(std::memory_order_acquire)) observed = call;
    if (calls_.size() == kKeptCalls) calls_.pop_front();
    calls_.push_back(std::move(call));
    ++counts_[operation];
  }
  called_.notify_all();
  if (observed) {
    // mutex_ is free by now, so the observer may read the journal. It must not call Record or
    // SetObserver, which could lock this mutex again.
    std::lock_guard<std::mutex> lock(observerMutex_);
    if (observer_) observer_(*observed);
  }
  return result;
}

void CallJournal::ScriptValues(const std::string& operation, std::vector<int> values) {
  std::lock_guard<std::mutex> lock(mutex_);
  scripted_[operation].assign(values.begin(), values.end());
}

void CallJournal::SetStandingResult(const std::string& operation, int value) {
  std::lock_guard<std::mutex> lock(mutex_);
  standing_[operation] = value;
}

void CallJournal::SetObserver(CMainApp::Observer observer) {
  std::lock_guard<std::mutex> lock(observerMutex_);
  // The flag is read from the observer before the move empties it.
  observing_.store(static_cast<bool>(observer), std::memory_order_release);
  observer_ = std::move(observer);
}

bool CallJournal::WaitForCall(const std::string& operation, std::size_t count,
                              std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // Counts run since Clear and include calls already dropped from calls_; a count of 0 returns at
  // once.
  return called_.wait_for(lock, timeout, [&] {
    const auto counted = counts_.find(operation);
    return (counted != counts_.end() ? counted->second : 0) >= count;
  });
}

std::vector<CMainApp::Call> CallJournal::Calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::vector<CMainApp::Call>(calls_.begin(), calls_.end());
}

std::vector<CMainApp::SchedulerTask> CallJournal::SchedulerTasks() const {
  std::vector<CMainApp::SchedulerTask> tasks;
  for (const CMainApp::Call& call : Calls()) {
    // The pointer form gives null for a record of another type.
    const auto* task = std::any_cast<CMainApp::SchedulerTask>(&call.record);
    if (call.name != "SchedulerAddTask" || !task) continue;
    tasks.push_back(*task);
    tasks.back().accepted = call.result != 0;
  }
  return tasks;
}

// Scripts, standing results and the observer stay in place.
void CallJournal::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
  counts_.clear();
}

}  // namespace vs_core
