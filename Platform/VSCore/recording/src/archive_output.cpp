// The recording's archives are local_arc's archive folders, and the recording
// the server gives its cores records into them.
#include <fcntl.h>
#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "platform/local_arc/archive.h"
#include "platform/vscore/recording/archive_recording.h"
#include "platform/vscore/utils/error.h"
#include "platform/vscore/utils/file.h"
#include "platform/vscore/utils/utils_log.h"
#include "recording_engine.h"

namespace vs_core {

const char kArchiveIdentitiesName[] = "archive-identities.json";

namespace {

constexpr std::int64_t kMiB = 1 << 20;

void Log(ulxlog::Severity level, const std::string& text) { utils::LogOnChannel(MediaLogger(), level, text); }

class StreamWriterOutput : public FragmentOutput {
 public:
  StreamWriterOutput(std::shared_ptr<local_arc::Archive> archive, const std::string& camera, int quality)
      : archive_(archive), camera_(camera), quality_(quality), writer_(std::move(archive), camera, quality) {}
  void Begin(const local_arc::FragmentHead& head) override {
    head_ = head;
    writer_.Begin(head);
  }
  void Write(const StoredPacket& packet, std::int64_t nowUs) override {
    writer_.Write(ArchivePacket(head_, packet), nowUs);
  }
  void End() override { writer_.End(); }
  std::int64_t IndexedEndUs(std::int64_t fromUs) override {
    std::int64_t endUs = INT64_MIN;
    for (const local_arc::FragmentInfo& row : archive_->Fragments(camera_, quality_, fromUs, INT64_MAX)) {
      endUs = std::max(endUs, row.endUs);
    }
    return endUs;
  }

 private:
  const std::shared_ptr<local_arc::Archive> archive_;
  const std::string camera_;
  const int quality_;
  local_arc::FragmentHead head_;  // as Begin gave it
  local_arc::StreamWriter writer_;
};

// Why the memory cannot be written, as every viewer of a camera's state may
// read it: in words, without the memory file's path, which the log gives.
std::string InWords(const std::string& why) {
  if (why.empty()) return why;
  std::string words = "the memory file cannot be written";
  if (why.compare(0, 11, "cannot read") == 0) words = "the memory file cannot be read";
  if (why.compare(0, 11, "cannot make") == 0) words = "the memory file's folder cannot be made";
  if (why.find(" is damaged") != std::string::npos) words = "the memory file is damaged and cannot be kept aside";
  const std::size_t colon = why.rfind(": ");
  const std::string error = colon == std::string::npos ? std::string() : why.substr(colon + 2);
  if (!error.empty() && error.find('/') == std::string::npos) words += " (" + error + ")";
  return words;
}

std::shared_ptr<RecordingArchive> Reopen(const VideoServer::ArchiveSettings& settings,
                                         const std::shared_ptr<ArchiveMemory>& memory, const std::string& identity,
                                         const std::string& held);

class LocalArchive : public RecordingArchive {
 public:
  LocalArchive(std::shared_ptr<local_arc::Archive> archive, std::shared_ptr<ArchiveMemory> memory,
               VideoServer::ArchiveSettings settings, std::string unprotected)
      : archive_(std::move(archive)),
        memory_(std::move(memory)),
        settings_(std::move(settings)),
        uuid_(settings_.uuid),
        held_(utils::CanonicalFolder(archive_->Folder())),
        unprotected_(std::move(unprotected)) {}
  std::unique_ptr<FragmentOutput> Output(const std::string& camera, int quality) override {
    return std::make_unique<StreamWriterOutput>(archive_, camera, quality);
  }
  void EnforceLimits(std::int64_t wallUs) override { archive_->EnforceLimits(wallUs); }
  void Check() override {
    archive_->CheckFolder();
    // A memory that could not be written is tried again, so that the
    // protection comes back once its folder can be written.
    if (!memory_ || Unprotected().empty()) return;
    const std::string why = memory_->Remember(archive_->Folder(), archive_->Identity(), uuid_);
    std::lock_guard<std::mutex> lock(mutex_);
    unprotected_ = why;
  }
  std::string Unprotected() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return InWords(unprotected_);
  }
  ArchiveReopener Reopener() const override {
    return [settings = settings_, memory = memory_, identity = archive_->Identity(), held = held_] {
      return Reopen(settings, memory, identity, held);
    };
  }

 private:
  const std::shared_ptr<local_arc::Archive> archive_;
  const std::shared_ptr<ArchiveMemory> memory_;
  const VideoServer::ArchiveSettings settings_;
  const std::string uuid_;
  const std::string held_;  // the folder the archive was opened in, as its path led to it then
  mutable std::mutex mutex_;
  std::string unprotected_;
};

// What the memory holds of one folder.
struct Remembered {
  bool known = false;
  std::string identity;  // empty: an archive was there, which one is not known
  std::string uuid;      // the configuration's "uuid" of the archive then; empty: none
};

std::string ErrorText(int error) { return std::strerror(error); }

// Two servers of one user share the memory in their data directory: each
// reads, changes and renames it only while holding an flock on the lock
// file beside it, or one's rename drops what the other had just added. Where
// the lock file cannot be made (a folder that cannot be written) the memory
// cannot be written either, and the write says why.
class MemoryLock {
 public:
  explicit MemoryLock(const std::string& file) {
    fd_ = ::open((file + ".lock").c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~MemoryLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  MemoryLock(const MemoryLock&) = delete;
  MemoryLock& operator=(const MemoryLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace

local_arc::Packet ArchivePacket(const local_arc::FragmentHead& head, const StoredPacket& packet) {
  local_arc::Packet archived;
  archived.video = packet.video;
  archived.keyFrame = packet.keyFrame;
  archived.decodeUs = local_arc::DecodeUsFromWall(head, packet.storedUs);
  archived.presentUs = archived.decodeUs + packet.presentAfterUs;
  archived.data = packet.data;
  archived.size = packet.size;
  return archived;
}

// The file holds one member per folder: an object with "identity" and
// "uuid" (either may be missing), or, as older versions wrote it, the
// identity alone as a text. A member is named by the folder's canonical path
// (utils::CanonicalFolder); those that older versions wrote under
// another spelling of the same folder (a trailing slash, "//", a link on the
// way) count for it too, so that what they remember keeps protecting it. It
// is read at each opening (a few lines) and written atomically, owner-only,
// when what it holds changes; a mutex for the process's threads, and the
// lock file for other servers.
struct ArchiveMemory::Private {
  explicit Private(std::string f) : file(std::move(f)) {}

  // The file's members; false, with the reason, when it cannot be read. A
  // damaged file is kept aside and read as an empty one, with every folder
  // counting as remembered from then on.
  bool Load(Json::Value* members, std::string* why) {
    *members = Json::Value(Json::objectValue);
    std::string text;
    if (!utils::ReadFile(file, &text)) {
      const int error = errno;
      if (error == ENOENT) return true;
      *why = "cannot read " + file + ": " + ErrorText(error);
      return false;
    }
    Json::Value parsed;
    std::string errors;
    Json::CharReaderBuilder builder;
    std::istringstream in(text);
    if (Json::parseFromStream(builder, in, &parsed, &errors) && parsed.isObject()) {
      *members = std::move(parsed);
      return true;
    }
    // Neither a bare mount point may be written in silence nor may every
    // archive be refused for good: what is found in the folders is
    // remembered anew, and an empty folder waits for its disk or for its
    // archive to be added again.
    const std::string aside = file + ".damaged";
    if (utils::RenameFile(file, aside)) {
      lost = true;
      Log(ulxlog::kError, "The memory of the archives in " + file + " is damaged, kept as " + aside +
                              ": an archive found in its folder is remembered anew, a missing or empty folder is "
                              "refused until its disk is mounted or its archive is removed in the settings and "
                              "added again");
      return true;
    }
    // Nothing can be remembered then: the memory's folder cannot be written.
    *why = file + " is damaged and cannot be kept aside: " + ErrorText(errno);
    return false;
  }

  static Remembered Read(const Json::Value& entry) {
    Remembered remembered;
    remembered.known = true;
    if (entry.isString()) {
      remembered.identity = entry.asString();
    } else if (entry.isObject()) {
      const Json::Value& identity = entry["identity"];
      const Json::Value& uuid = entry["uuid"];
      if (identity.isString()) remembered.identity = identity.asString();
      if (uuid.isString()) remembered.uuid = uuid.asString();
    }
    return remembered;
  }

  // The names of the members that remember the folder (canonical), its own
  // first, then those of its other spellings.
  static std::vector<std::string> Names(const Json::Value& members, const std::string& folder) {
    std::vector<std::string> names;
    if (members.isMember(folder)) names.push_back(folder);
    for (const std::string& name : members.getMemberNames()) {
      if (name != folder && !name.empty() && name.front() == '/' && utils::CanonicalFolder(name) == folder) {
        names.push_back(name);
      }
    }
    return names;
  }

  // Whether a member stays true of a folder configured with the uuid: one
  // remembered with another (or none, when one is configured) was removed
  // and another added in the settings.
  static bool Current(const Remembered& remembered, const std::string& uuid) {
    return uuid.empty() || remembered.uuid == uuid;
  }

  // Remembers the archive of the folder (canonical) when that changes
  // (without a uuid, the one remembered stays): its member holds it, and
  // the other spellings' members that it makes needless go (those of a
  // removed archive, those without an identity or with the same one).
  // Where the folder's own member holds another archive still configured
  // (older versions remembered one folder twice, under two spellings), both
  // stay: either archive is taken there. Empty, else why not.
  std::string Store(const std::string& folder, const Remembered& remembered) {
    const std::size_t slash = file.rfind('/');
    const std::string directory =
        slash == std::string::npos ? std::string() : file.substr(0, std::max<std::size_t>(slash, 1));
    if (!directory.empty() && !utils::IsDirectory(directory) && !utils::MakeDirectories(directory, 0700)) {
      return "cannot make " + directory + ": " + ErrorText(errno);
    }
    const MemoryLock lock(file);
    Json::Value members;
    std::string why;
    if (!Load(&members, &why)) return why;
    const std::vector<std::string> names = Names(members, folder);
    std::string uuid = remembered.uuid;
    for (const std::string& name : names) {
      if (uuid.empty()) uuid = Read(members[name]).uuid;
    }
    Json::Value entry(Json::objectValue);
    if (!remembered.identity.empty()) entry["identity"] = remembered.identity;
    if (!uuid.empty()) entry["uuid"] = uuid;
    std::string kept = folder;  // the member that holds the archive afterwards
    if (members.isMember(folder)) {
      const Remembered own = Read(members[folder]);
      const bool another = Current(own, remembered.uuid) && !own.identity.empty() && !remembered.identity.empty() &&
                           own.identity != remembered.identity;
      for (std::size_t i = 1; another && i < names.size(); ++i) {
        if (Read(members[names[i]]).identity == remembered.identity) kept = names[i];
      }
    }
    const Json::Value before = members;
    for (const std::string& name : names) {
      if (name == folder || name == kept) continue;
      const Remembered other = Read(members[name]);
      if (!Current(other, remembered.uuid) || other.identity.empty() || other.identity == remembered.identity) {
        members.removeMember(name);
      }
    }
    if (kept == folder) members[folder] = entry;
    if (members == before) return std::string();
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    try {
      utils::WriteFileAtomic(file, Json::writeString(builder, members) + "\n", 0600);
    } catch (const utils::Error& e) {
      return "cannot write " + file + ": " + e.GetErrorText();
    }
    return Written(kept, members[kept]);
  }

  // The file read back holds the entry: a writer that takes no lock (an
  // older server) could have replaced it meanwhile. Empty, else why not.
  std::string Written(const std::string& folder, const Json::Value& entry) {
    Json::Value members;
    std::string why;
    if (!Load(&members, &why)) return why;
    const Json::Value* found = members.find(folder.data(), folder.data() + folder.size());
    if (found != nullptr && *found == entry) return std::string();
    return "the entry of " + folder + " is missing from " + file + " after it was written";
  }

  // Logs a failure to remember once, not at every try, and the return.
  void Said(const std::string& why) {
    if (why == lastError) return;
    lastError = why;
    if (why.empty()) {
      Log(ulxlog::kInfo, "The archives' identities are remembered in " + file + " again");
    } else {
      Log(ulxlog::kError, "The archives' identities cannot be remembered (" + why +
                              "): recording goes on, but a folder whose disk is not mounted is not told from "
                              "its archive");
    }
  }

  const std::string file;
  std::mutex mutex;
  bool lost = false;  // the file was damaged in this run
  std::string lastError;
  std::set<std::string> twice;  // the folders said to be remembered with two archives
  // The folder each archive of the server tried first holds, by owner: no
  // other archive of it may record there.
  std::map<std::string, std::string> claims;
};

ArchiveMemory::ArchiveMemory(std::string file) : d_(std::make_unique<Private>(std::move(file))) {}
ArchiveMemory::~ArchiveMemory() = default;

const std::string& ArchiveMemory::File() const { return d_->file; }

std::string ArchiveMemory::Claim(const std::string& folder, const std::string& owner) {
  const std::string canonical = utils::CanonicalFolder(folder);
  std::lock_guard<std::mutex> lock(d_->mutex);
  for (const auto& [other, claimed] : d_->claims) {
    if (other != owner && claimed == canonical) return other;
  }
  d_->claims[owner] = canonical;
  return std::string();
}

std::shared_ptr<local_arc::Archive> ArchiveMemory::Open(const std::string& path, const std::string& uuid,
                                                        const local_arc::ArchiveLimits& limits,
                                                        std::string* unprotected, const std::string& identity) {
  const std::string folder = utils::CanonicalFolder(path);
  std::lock_guard<std::mutex> lock(d_->mutex);
  if (!identity.empty()) {
    // Throws, with nothing written or remembered, where it is not there.
    auto archive = std::make_shared<local_arc::Archive>(path, limits, identity);
    Remembered remembered;
    remembered.known = true;
    remembered.identity = identity;
    remembered.uuid = uuid;
    *unprotected = d_->Store(folder, remembered);
    d_->Said(*unprotected);
    return archive;
  }
  Json::Value members;
  std::string why;
  bool read = false;
  {
    // A damaged file is renamed aside by the reader: never one another
    // server has just written in its place.
    const MemoryLock memoryLock(d_->file);
    read = d_->Load(&members, &why);
  }
  bool known = false;
  bool removed = false;
  std::set<std::string> identities;
  for (const std::string& name : Private::Names(members, folder)) {
    const Remembered remembered = Private::Read(members[name]);
    if (!Private::Current(remembered, uuid)) {
      removed = true;
      continue;
    }
    known = true;
    if (!remembered.identity.empty()) identities.insert(remembered.identity);
  }
  if (!known && removed) {
    Log(ulxlog::kInfo, "The archive in " + path +
                           " was removed and another added in the settings: what was remembered of the folder is "
                           "forgotten");
  } else if (d_->lost && !known) {
    known = true;
  }
  std::string expected;
  if (known) expected = identities.empty() ? local_arc::kAnyIdentity : *identities.begin();
  if (identities.size() > 1) {
    // Either is taken: which one was recorded there first is not known, and
    // refusing the one on the disk would stop its recording.
    const std::string found = local_arc::FolderIdentity(path);
    if (identities.count(found) > 0) expected = found;
    if (d_->twice.insert(folder).second) {
      Log(ulxlog::kWarn, "The folder " + folder + " is remembered with " + std::to_string(identities.size()) +
                             " archives, under different spellings of its path: any of them is taken there");
    }
  }
  Remembered remembered;
  remembered.known = known;
  remembered.uuid = uuid;
  std::shared_ptr<local_arc::Archive> archive;
  try {
    archive = std::make_shared<local_arc::Archive>(path, limits, expected);
  } catch (const local_arc::NotTheArchiveError&) {
    // A folder remembered without its identity stays so, with the uuid that
    // lets its archive be added again.
    if (read && known && identities.empty()) d_->Store(folder, remembered);
    throw;
  }
  remembered.identity = archive->Identity();
  if (read) why = d_->Store(folder, remembered);
  d_->Said(why);
  *unprotected = why;
  return archive;
}

std::string ArchiveMemory::Remember(const std::string& path, const std::string& identity, const std::string& uuid) {
  const std::string folder = utils::CanonicalFolder(path);
  std::lock_guard<std::mutex> lock(d_->mutex);
  Remembered remembered;
  remembered.known = true;
  remembered.identity = identity;
  remembered.uuid = uuid;
  const std::string why = d_->Store(folder, remembered);
  d_->Said(why);
  return why;
}

namespace {

// The archive of the settings; with an identity, that archive only.
std::shared_ptr<RecordingArchive> OpenArchive(const VideoServer::ArchiveSettings& settings,
                                              std::shared_ptr<ArchiveMemory> memory, const std::string& identity) {
  // A read-only archive is only read: its cameras are not recorded.
  if (settings.readOnly) throw std::runtime_error("the archive " + settings.path + " is read-only");
  if (settings.path.empty()) throw std::runtime_error("the archive has no folder");
  // A relative path is the folder it leads to from the data directory: the
  // memory knows the folder by that, whatever directory a later start is in.
  const std::string folder = settings.path.front() == '/' ? settings.path : utils::ExpandPath(settings.path);
  if (memory) {
    // Each archive would have the memory forget the other's (their uuids
    // differ) and make a new archive in an unmounted disk's folder: the
    // folder is the first one's, whatever becomes of its opening.
    const std::string owner = memory->Claim(folder, settings.id.ToString());
    if (!owner.empty()) {
      throw std::runtime_error("the folder " + utils::CanonicalFolder(folder) + " is archive " + owner +
                               "'s: two archives cannot record into one folder; give this one another folder");
    }
  }
  local_arc::ArchiveLimits limits;
  limits.sizeLimitBytes = std::max<std::int64_t>(settings.sizeLimit, 0) * kMiB;
  limits.sizeToCleanupBytes = std::max<std::int64_t>(settings.sizeToCleanup, 0) * kMiB;
  limits.timeLimitUs = std::max<std::int64_t>(settings.timeLimitHours, 0) * 3600 * 1'000'000;
  limits.criticalFreeBytes =
      settings.criticalAvailDiskSpace < 0 ? -1 : std::int64_t{settings.criticalAvailDiskSpace} * kMiB;
  if (settings.maxFragmentDuration > 0) {
    limits.maxFragmentDurationUs = std::int64_t{settings.maxFragmentDuration} * 1'000'000;
  }
  limits.maxFragmentBytes = std::max<std::int64_t>(settings.maxFragmentSize, 0) * kMiB;
  limits.readOnly = false;
  limits.entireDisk = settings.useEntireDisk;
  if (!memory) {
    return std::make_shared<LocalArchive>(std::make_shared<local_arc::Archive>(folder, limits, identity), nullptr,
                                          settings, std::string());
  }
  std::string unprotected;
  auto archive = memory->Open(folder, settings.uuid, limits, &unprotected, identity);
  return std::make_shared<LocalArchive>(std::move(archive), std::move(memory), settings, std::move(unprotected));
}

std::shared_ptr<RecordingArchive> Reopen(const VideoServer::ArchiveSettings& settings,
                                         const std::shared_ptr<ArchiveMemory>& memory, const std::string& identity,
                                         const std::string& held) {
  try {
    return OpenArchive(settings, memory, identity);
  } catch (const local_arc::NotTheArchiveError& e) {
    // A link on the path turned elsewhere: said as that, not as a disk to
    // mount.
    const std::string folder = settings.path.front() == '/' ? settings.path : utils::ExpandPath(settings.path);
    const std::string now = utils::CanonicalFolder(folder);
    if (now != held) throw local_arc::NotTheArchiveError(folder, e.Why(), now);
    throw;
  }
}

}  // namespace

std::shared_ptr<RecordingArchive> OpenLocalArchive(const VideoServer::ArchiveSettings& settings) {
  return OpenLocalArchive(settings, nullptr);
}

std::shared_ptr<RecordingArchive> OpenLocalArchive(const VideoServer::ArchiveSettings& settings,
                                                   std::shared_ptr<ArchiveMemory> memory) {
  return OpenArchive(settings, std::move(memory), std::string());
}

std::unique_ptr<CoreRecording> MakeArchiveRecording(const std::string& dataDirectory) {
  RecordingEngine::Options options;
  // The identities outlive restarts in the server's data directory.
  if (!dataDirectory.empty()) options.identities = utils::JoinPath(dataDirectory, kArchiveIdentitiesName);
  return std::make_unique<RecordingEngine>(std::move(options));
}

}  // namespace vs_core
