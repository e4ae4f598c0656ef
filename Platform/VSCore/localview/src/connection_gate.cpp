/*
 * Counts descriptors against one budget and decides which connections get a place. Admit makes an
 * Entry that the returned Ticket holds and that the pending list shares while the connection is
 * unsigned. One mutex guards the counts and entries, and used_ stays the sum of the weights of
 * entries not yet gone. Tickets point back at the gate, so it must outlive them.
 */
#include "connection_gate.h"

#include <algorithm>
#include <utility>

namespace local_view {

struct ConnectionGate::Entry {
  std::string address;
  std::function<void()> evict;
  std::size_t weight = 1;
  bool pending = true;
  // Set once the place is given back, by eviction or release, so the weight is not subtracted
  // twice.
  bool gone = false;
  // Position in pending_, usable only while pending is true.
  std::list<std::shared_ptr<Entry>>::iterator at;
};

// A limit of 1024 with 10 cameras leaves 1024 - 448 = 576; a limit of 256 with 4 cameras leaves 0,
// which is raised to 16.
std::size_t ConnectionBudget(std::size_t openFileLimit, std::size_t cameras) {
  const std::size_t reserved = kServerDescriptors + kDescriptorsPerCamera * cameras;
  const std::size_t left = openFileLimit > reserved ? openFileLimit - reserved : 0;
  return std::clamp(left, kFewestConnections, kMostConnections);
}

ConnectionGate::ConnectionGate(std::size_t budget, std::size_t perAddress)
    : budget_(std::max<std::size_t>(budget, 1)), perAddress_(perAddress) {}

ConnectionGate::Ticket ConnectionGate::Admit(const std::string& address, bool trusted, std::function<void()> evict) {
  std::shared_ptr<Entry> victim;
  auto entry = std::make_shared<Entry>();
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto count = pendingByAddress_.find(address);
    if (!trusted && count != pendingByAddress_.end() && count->second >= perAddress_) return Ticket();
    if (used_ >= budget_) {
      if (pending_.empty()) return Ticket();
      victim = pending_.front();
      // Gives back at least one descriptor, so the newcomer fits; victim keeps the entry alive for
      // the evict call below.
      Drop(*victim);
    }
    entry->address = address;
    entry->evict = std::move(evict);
    entry->at = pending_.insert(pending_.end(), entry);
    ++pendingByAddress_[address];
    ++used_;
  }
  // Called after unlocking because closing may destroy the victim's ticket, whose Release takes
  // the same mutex.
  if (victim && victim->evict) victim->evict();
  return Ticket(this, std::move(entry));
}

std::size_t ConnectionGate::Used() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return used_;
}

// Under the lock: the entry's place and its count of its address go.
void ConnectionGate::Drop(Entry& entry) {
  if (entry.gone) return;
  entry.gone = true;
  used_ -= entry.weight;
  if (!entry.pending) return;
  entry.pending = false;
  pending_.erase(entry.at);
  const auto count = pendingByAddress_.find(entry.address);
  if (count != pendingByAddress_.end() && --count->second == 0) pendingByAddress_.erase(count);
}

ConnectionGate::Ticket::Ticket(Ticket&& other) noexcept
    : gate_(std::exchange(other.gate_, nullptr)), entry_(std::move(other.entry_)) {}

ConnectionGate::Ticket& ConnectionGate::Ticket::operator=(Ticket&& other) noexcept {
  // Without this test a self-move would give back the ticket's own place.
  if (this != &other) {
    Release();
    gate_ = std::exchange(other.gate_, nullptr);
    entry_ = std::move(other.entry_);
  }
  return *this;
}

ConnectionGate::Ticket::~Ticket() { Release(); }

void ConnectionGate::Ticket::Release() {
  if (!entry_) return;
  {
    const std::lock_guard<std::mutex> lock(gate_->mutex_);
    gate_->Drop(*entry_);
  }
  entry_.reset();
  gate_ = nullptr;
}

void ConnectionGate::Ticket::SignedIn() {
  if (!entry_) return;
  const std::lock_guard<std::mutex> lock(gate_->mutex_);
  Entry& entry = *entry_;
  if (entry.gone || !entry.pending) return;
  entry.pending = false;
  entry.evict = nullptr;
  gate_->pending_.erase(entry.at);
  const auto count = gate_->pendingByAddress_.find(entry.address);
  if (count != gate_->pendingByAddress_.end() && --count->second == 0) gate_->pendingByAddress_.erase(count);
}

bool ConnectionGate::Ticket::Widen(std::size_t descriptors) {
  if (!entry_) return false;
  const std::lock_guard<std::mutex> lock(gate_->mutex_);
  // Unlike Admit, this evicts nobody to make room.
  if (entry_->gone || gate_->used_ + descriptors > gate_->budget_) return false;
  gate_->used_ += descriptors;
  entry_->weight += descriptors;
  return true;
}

void ConnectionGate::Ticket::Narrow() {
  if (!entry_) return;
  const std::lock_guard<std::mutex> lock(gate_->mutex_);
  // After Widen(8) the weight is 9, so 8 go back and 1 stays for the socket; an evicted entry has
  // already returned its whole weight.
  if (!entry_->gone) gate_->used_ -= entry_->weight - 1;
  entry_->weight = 1;
}

}  // namespace local_view
