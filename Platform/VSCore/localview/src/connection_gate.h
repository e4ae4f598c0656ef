// Who may hold a connection to the service. The descriptors are the
// recorder's first: the service holds at most a budget of them, and a client
// that has not shown a session yet holds only a few per address. When the
// budget is spent, a newcomer takes the place of the oldest connection that
// has shown no session, so idle or half-sent requests cannot keep the owner
// out and nobody signed in is cut off.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace local_view {

// Descriptors that the rest of the server keeps from the service: its own
// (logs, libraries, indexes, thread wake-ups, listening sockets) and, per
// camera it records, the source's sockets, the open fragment and its index
// with their journals, and the overlap of a reconnection.
constexpr std::size_t kServerDescriptors = 128;
constexpr std::size_t kDescriptorsPerCamera = 32;
// A stream read from the archive or a download holds, besides its socket,
// the archive's index with its journal, a fragment and the export's output.
constexpr std::size_t kDescriptorsPerArchiveStream = 8;
// However high the limit, connections stay within what memory bears.
constexpr std::size_t kMostConnections = 16384;
// Below this the page cannot work; the recorder still keeps its share.
constexpr std::size_t kFewestConnections = 16;
// Connections an address may hold before it shows a session: a browser opens
// six at once.
constexpr std::size_t kPendingPerAddress = 8;

// The connections the service may hold under an open-file limit with
// `cameras` recorded: the limit less the server's and the cameras' share,
// within [kFewestConnections, kMostConnections].
std::size_t ConnectionBudget(std::size_t openFileLimit, std::size_t cameras);

class ConnectionGate {
 public:
  ConnectionGate(std::size_t budget, std::size_t perAddress);
  ConnectionGate(const ConnectionGate&) = delete;
  ConnectionGate& operator=(const ConnectionGate&) = delete;

 private:
  struct Entry;

 public:
  // One connection's place; given back when it goes (or at once when it is
  // evicted).
  class Ticket {
   public:
    Ticket() = default;
    Ticket(Ticket&& other) noexcept;
    Ticket& operator=(Ticket&& other) noexcept;
    ~Ticket();
    explicit operator bool() const { return entry_ != nullptr; }

    // It showed a session: no longer evicted, no longer counted against its
    // address.
    void SignedIn();
    // Room for a stream from the archive on this connection; false when the
    // budget has none.
    bool Widen(std::size_t descriptors);
    // Gives back what Widen took: the connection holds its socket only.
    void Narrow();

   private:
    friend class ConnectionGate;
    Ticket(ConnectionGate* gate, std::shared_ptr<Entry> entry) : gate_(gate), entry_(std::move(entry)) {}
    void Release();
    ConnectionGate* gate_ = nullptr;
    std::shared_ptr<Entry> entry_;
  };

  // A place for a new connection from `address`, or none when the address
  // holds its few unsigned connections (unless `trusted`: it holds a
  // session) or when the budget is spent by signed-in connections. A place
  // taken from an older connection calls that one's `evict`, outside the
  // gate's lock; `evict` must close it soon.
  Ticket Admit(const std::string& address, bool trusted, std::function<void()> evict);

  std::size_t Budget() const { return budget_; }
  std::size_t Used() const;

 private:
  void Drop(Entry& entry);

  const std::size_t budget_;
  const std::size_t perAddress_;
  mutable std::mutex mutex_;
  std::size_t used_ = 0;
  // Unsigned connections, oldest first: the first to make room.
  std::list<std::shared_ptr<Entry>> pending_;
  std::map<std::string, std::size_t> pendingByAddress_;
};

}  // namespace local_view
