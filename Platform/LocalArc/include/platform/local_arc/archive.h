// A local video archive as the recorder writes it and playback reads it.
//
// An archive folder holds fragments, each one stream (a camera's quality)
// over a stretch of time, as daxo packets in a file
// "<camera>/<quality>/<YYYY-MM-DD>/<start>.daxo" below the folder (local date
// and wall-clock start of the first packet, in microseconds), and
// "archive.db", whose table `archive` lists every fragment (see recovery.h).
// The row of a fragment being written claims what its latest sync put on the
// disk, whole packets only; once closed, it claims the whole file. Every
// column of a row is read back from the fragment alone, so the index can
// always be rebuilt.
//
// A fragment starts with a stream-description packet whose JSON holds, beside
// the codecs, what the fragment is (FragmentHead, as an object "fragment":
// "camera", "quality", "start", "origin", "width", "height", and the codec
// configurations "videoConfig", "audioConfig" in hexadecimal), then the
// packets, the first video packet a key frame. A packet's header timestamp is
// its decode time (it rises); flag 1 marks a key frame; flag
// kPresentTimeFlag says that the payload starts with the presentation time,
// 8 bytes little-endian, before the media data (only when it differs from the
// decode time, so streams without B-frames pay nothing). The wall clock of a
// packet is the head's startUs + (decode time - originUs).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "utils/daxo.h"

namespace local_arc {

constexpr std::uint16_t kPresentTimeFlag = 0x0100;
// The largest packet payload a fragment holds; a larger claim is damage.
constexpr std::uint32_t kMaxPacketBytes = 256u << 20;

// A failure of the archive's storage. `error` is the errno behind it, 0 when
// none (a damaged file, a refused path).
class ArchiveError : public std::runtime_error {
 public:
  ArchiveError(const std::string& what, int error) : std::runtime_error(what), error_(error) {}
  int Error() const { return error_; }

 private:
  int error_;
};

// The archive's disk keeps less free than its floor (or none at all) and no
// closed fragment is left that may go: ENOSPC, with the figures.
class DiskFullError : public ArchiveError {
 public:
  DiskFullError(const std::string& where, std::int64_t availableBytes, std::int64_t keptFreeBytes);
  std::int64_t AvailableBytes() const { return availableBytes_; }
  std::int64_t KeptFreeBytes() const { return keptFreeBytes_; }

 private:
  std::int64_t availableBytes_;
  std::int64_t keptFreeBytes_;
};

// Why a folder is not the archive its owner remembers there.
enum NotTheArchive_t : int {
  kFolderMissing = 0,  // nothing at the path, or no folder
  kFolderEmpty,        // a folder without an identity: an unmounted disk's mount point
  kAnotherArchive,     // an archive of another identity
  kIdentityDamaged,    // "archive.id" cannot be read or holds no identity
  // "archive.id" is gone from a folder that holds the archive's index: the
  // archive is there, its identity was removed.
  kIdentityMissing,
};

// The case with its fix, one text each, as the log and the cameras' state
// say it: "the folder is missing", "the folder holds no archive", "the
// folder holds another archive", "the archive's identity (archive.id) is
// damaged", each followed by "; mount its disk, or remove the archive in the
// settings and add it again"; "the archive's identity (archive.id) is
// missing, though the folder holds its index; put its archive.id back, or
// remove the archive in the settings and add it again".
std::string NotTheArchiveText(NotTheArchive_t why);

// The case where the path leads to another folder than the archive's own
// now, `now` (a link on the path turned elsewhere), which is not the archive
// either: "the path leads to another folder now, `<now>', which holds no
// archive" (is missing, holds another archive, ...), followed by "; while it
// runs, the server records only into the archive it opened there: lead the
// path back to it, or restart the server to take that folder as a start
// does".
std::string NotTheArchiveElsewhereText(NotTheArchive_t why, const std::string& now);

// The folder is not the archive that was recorded there, as in the empty
// mount point of a disk that is not mounted. Nothing is written into it.
// ENODEV; what() is "archive <folder>: " and the case's text.
class NotTheArchiveError : public ArchiveError {
 public:
  NotTheArchiveError(const std::string& folder, NotTheArchive_t why);
  // The path leads to the folder `now`, not to the archive's own.
  NotTheArchiveError(const std::string& folder, NotTheArchive_t why, const std::string& now);
  NotTheArchive_t Why() const { return why_; }
  // The case's text (NotTheArchiveText or NotTheArchiveElsewhereText).
  const std::string& Detail() const { return detail_; }

 private:
  NotTheArchive_t why_;
  std::string detail_;
};

// The identity an owner gives when it remembers an archive in the folder
// but not which one (its memory was lost): any archive found there is taken,
// a missing or empty folder is refused.
extern const char kAnyIdentity[];

// The identity in the folder's "archive.id"; empty when there is none or it
// cannot be read. Reads only.
std::string FolderIdentity(const std::string& folder);

// "disk full: N MiB free, M MiB kept free".
std::string DiskFullText(std::int64_t availableBytes, std::int64_t keptFreeBytes);

// What a fragment is; written in its first packet.
struct FragmentHead {
  std::string camera;         // the camera's entity id, as text
  int quality = 1;            // the stream: 1 high, 2 medium, 4 low
  std::int64_t startUs = 0;   // wall clock (since the epoch) of the first packet
  std::int64_t originUs = 0;  // the source's time of the first packet
  utils::daxo::StreamDesc codecs;
  int width = 0;
  int height = 0;
  // The codec configurations: H.264/H.265 parameter sets in Annex B form, the
  // AAC AudioSpecificConfig; empty when the source gave none.
  std::vector<std::uint8_t> videoConfig;
  std::vector<std::uint8_t> audioConfig;
};

// The wall clock of a packet of the fragment: startUs + (decodeUs - originUs),
// held at the ends of the range, since a file may carry any times.
std::int64_t WallUsFromDecode(const FragmentHead& head, std::int64_t decodeUs);
// The inverse: the decode time that puts a packet of the fragment at wallUs,
// originUs + (wallUs - startUs), held at the ends alike.
std::int64_t DecodeUsFromWall(const FragmentHead& head, std::int64_t wallUs);

// One packet of a stream. Times are the source's, in microseconds: the decode
// time rises from packet to packet of a kind; the presentation time may differ
// from it (B-frames).
struct Packet {
  bool video = true;
  bool keyFrame = false;
  std::int64_t decodeUs = 0;
  std::int64_t presentUs = 0;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

// A row of the index.
struct FragmentInfo {
  std::string path;  // relative to the archive folder
  std::int64_t size = 0;
  std::int64_t modifTime = 0;  // seconds since the epoch
  std::string camera;
  int quality = 1;
  std::int64_t startUs = 0;  // wall clock of the first and the last packet
  std::int64_t endUs = 0;
};

// The limits of an archive (the archive settings of the core's configuration).
struct ArchiveLimits {
  std::int64_t sizeLimitBytes = 0;                   // 0: none
  std::int64_t sizeToCleanupBytes = 0;               // freed beyond the limit once it is reached
  std::int64_t timeLimitUs = 0;                      // 0: none
  std::int64_t criticalFreeBytes = -1;               // -1: none
  std::int64_t maxFragmentDurationUs = 300'000'000;  // by the source's clock; 0: none
  std::int64_t maxFragmentBytes = 0;                 // 0: none
  bool readOnly = false;
  // The archive takes its whole disk ("useEntireDisk"): the two size limits
  // above are not taken; EntireDiskLimits of the disk the folder is on gives
  // them, measured on the folder held open (never on whatever the path
  // shows) when the archive opens and each time the limits are kept.
  bool entireDisk = false;
};

// The size limit of an archive that takes its whole disk of `diskBytes`: the
// disk less 100 MiB, 512 MiB removed beyond it once it is reached; on a
// disk under 1 GiB, 90% of it and a quarter of that; whole MiB. False, with
// nothing set, for a disk under the 100 MiB such an archive needs.
bool EntireDiskLimits(std::uint64_t diskBytes, std::int64_t* sizeLimitBytes, std::int64_t* sizeToCleanupBytes);

class Archive;
class ArchiveAccess;

// Writes one stream into fragments of an archive: opens a fragment at the
// first key frame, rotates at the first key frame after the fragment's
// duration or size limit, syncs the open fragment at least once a second,
// each sync followed by the row of what it put on the disk (readers see the
// stream up to there), and indexes each fragment once it is closed and
// synced. A failed write never leaves part of a packet in a file; a full disk
// makes the archive free space and the write is tried again. Below the
// free-space floor with nothing left to remove, it stops: the fragment is
// closed and the writes throw DiskFullError until space returns. Not
// thread-safe: one stream's thread calls it.
// Packets gather in memory and reach the file at least once a second of the
// clock given to Write (and every 512 KiB), each time followed by fdatasync
// when a second has passed: a killed process loses at most that second.
class StreamWriter {
 public:
  StreamWriter(std::shared_ptr<Archive> archive, std::string camera, int quality);
  // Closes the open fragment.
  ~StreamWriter();
  StreamWriter(const StreamWriter&) = delete;
  StreamWriter& operator=(const StreamWriter&) = delete;

  // The stream's description: the next packet starts a new fragment (at a
  // key frame), since the codecs may have changed.
  void Begin(const FragmentHead& head);
  // Writes a packet; nowUs is the wall clock at its arrival. Packets before the
  // first key frame after Begin are left out (in a stream without video,
  // none is). Throws ArchiveError when the archive cannot take it
  // (unwritable: the errno; read-only: EROFS; full or below the free-space
  // floor with nothing left to remove: DiskFullError; no Begin yet, or a camera id that is no plain file name:
  // EINVAL); the open fragment is then closed and indexed with the packets
  // that reached the disk, and the next key frame opens a new one.
  void Write(const Packet& packet, std::int64_t nowUs);
  // Closes and indexes the open fragment; the next packet opens a new one. The
  // clock of the latest Write stands for the time of the close.
  void End();
  bool IsOpen() const;

 private:
  class Private;
  std::unique_ptr<Private> d_;
};

// One archive folder. An archive knows itself: an identity, made when the
// folder first becomes an archive, is kept in "archive.id" beside the index
// (an archive made before identities is given one when it is next opened for
// writing), and the owner remembers it for the folder, so that a folder that
// is not that archive is never written. Opening it recovers what a crash left: a fragment left
// open is cut at its last whole packet and indexed, rows whose file is gone
// are removed, fragments without rows are indexed (RecoveryArchiveDb does the
// same). Thread-safe. A writable archive holds the folder's lock while it
// lives: one writer per folder, in all processes. A read-only one takes no
// lock, recovers nothing and writes nothing (an export may read while a
// server records). Rows of "*.daxo" files that the recorder did not write
// (no fragment head) stay listed for the desktop's size, but the archive
// neither counts, lists nor removes them.
class Archive {
 public:
  // Throws ArchiveError when the folder cannot be made, read or written
  // (a read-only archive is only read: ENOENT when the folder is missing; no
  // "archive.db" gives no rows), or EBUSY when another archive writes it.
  // Measured on the disk the folder is on (the one it would be made on,
  // when it is made), before anything is written: a free-space floor not
  // below the disk's size throws ArchiveError (EINVAL), and, for a writable
  // archive on its entire disk, a folder that is missing (never made then:
  // its disk is not mounted yet), a disk whose size cannot be read or one
  // too small for EntireDiskLimits throw ArchiveError, each with the key
  // and the figures.
  // `identity` is the one the owner remembers for the folder: empty when it
  // remembers none (a missing or empty folder is made an archive, an archive
  // found there is taken as it is, one whose identity is damaged is given a
  // new one); else a writable archive whose folder is missing or holds no
  // archive of that identity (any, for kAnyIdentity) throws
  // NotTheArchiveError before anything is written, not even the folder.
  Archive(std::string folder, ArchiveLimits limits, std::string identity = std::string());
  ~Archive();
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  const std::string& Folder() const;
  // The limits kept: those given, with the size limits of the disk when the
  // archive takes its entire disk.
  ArchiveLimits Limits() const;
  // The archive's identity, for its owner to remember (empty for a
  // read-only archive of a folder that holds none).
  const std::string& Identity() const;
  // Whether the folder's path still leads to the archive this one holds
  // open: the same folder (device and inode) with the same identity in it.
  // A disk that went while recording (lazily unmounted, a device that
  // vanished) leaves the path to its bare mount point: throws
  // NotTheArchiveError with what the path shows now (and where, when a link
  // on the path turned to another folder), or ArchiveError
  // (ESTALE) when it leads to another copy of this archive (open it again).
  // A folder that can no longer be written (its file system turned
  // read-only) throws ArchiveError with the errno, as the opening does.
  // Writes nothing; a read-only archive is not checked.
  void CheckFolder() const;

  // Removes the oldest closed fragments of the archive (by start), across its
  // cameras, until it keeps its size, time and free-space limits: past the
  // size limit down to the limit less sizeToCleanupBytes; those that ended
  // before nowUs - timeLimitUs; until the folder's disk (the one held open)
  // has criticalFreeBytes available, never a stream's newest closed
  // fragment. An open fragment never goes. Each limit's clean-up is logged:
  // how many fragments, how many bytes; one that takes half the archive or
  // more at once is a warning naming the limit's key ("sizeLimit",
  // "useEntireDisk", "timeLimitHours", "criticalAvailDiskSpace"), the limit
  // and what went. Called at every fragment close, by the
  // writers every 10 s of their clock, and by the owner at least every 10 s;
  // nowUs is the wall clock. Only a regular "*.daxo" file at a row's path
  // inside the folder is removed, never through a symbolic link; a row whose
  // path is anything else loses its row and keeps its file.
  void EnforceLimits(std::int64_t nowUs);
  // After a write failed for want of space: removes the oldest closed
  // fragment that is not its stream's newest; false when there was none.
  bool FreeSpace();
  // The bytes of the indexed fragments that the recorder wrote (closed ones;
  // a read-only archive counts the synced part of open ones too).
  std::int64_t Bytes() const;
  // The rows of a camera's stream that overlap [fromUs, toUs], oldest first;
  // the last may be of a fragment still being written.
  std::vector<FragmentInfo> Fragments(const std::string& camera, int quality, std::int64_t fromUs,
                                      std::int64_t toUs) const;

 private:
  friend class StreamWriter;
  friend class ArchiveAccess;
  class Private;
  std::unique_ptr<Private> d_;
};

// Reads a fragment back, packet by packet.
class FragmentReader {
 public:
  // Throws ArchiveError when the file cannot be opened or its head read.
  explicit FragmentReader(const std::string& path);
  // A fragment of an archive folder by its index row's path, relative to the
  // folder: only a regular file inside it is read, never through a symbolic
  // link (of the file or of a directory on the way). A path that leaves the
  // folder or goes through a link throws ArchiveError with ELOOP, one that
  // names no regular file with EINVAL; a missing file with ENOENT.
  FragmentReader(const std::string& folder, const std::string& relative);
  // As above, read up to what the row claims: of a fragment still being
  // written, the packets of its latest sync; what follows is not read.
  FragmentReader(const std::string& folder, const FragmentInfo& row);
  ~FragmentReader();
  FragmentReader(const FragmentReader&) = delete;
  FragmentReader& operator=(const FragmentReader&) = delete;

  const FragmentHead& Head() const;
  // A fragment still being written, read through its row: reads on up to
  // what a newer row of it claims. False when that claims no more.
  bool Follow(const FragmentInfo& row);
  // The next packet, valid until the next call; false at the end (of the
  // file as it was when opened, or of the row's claim). Throws ArchiveError
  // for a damaged packet, one cut short included; a packet's claimed size
  // costs no more memory than the file still holds.
  bool Next(Packet& packet);

 private:
  class Private;
  std::unique_ptr<Private> d_;
};

}  // namespace local_arc
