// The file-permission guard and the shared state file.
//
// The shared state file is how one process publishes a short text (the
// server's cloud-connection state) for others to read. The record in it
// carries its length and an MD5 digest, so a reader never takes a torn,
// truncated or foreign record for the state. Layout, binding byte for byte:
//   offset 0   16 bytes  MD5 of the bytes from offset 16 to the end of the payload
//   offset 16   4 bytes  payload length L, signed 32-bit little-endian
//   offset 20   L bytes  payload, no terminating zero
// Bytes behind the record are not part of it.
//
// The files lie in "/tmp/", or in the folder the environment variable
// KORVANE_STATE_DIR names when it is set and not empty; writer and readers
// must be given the same.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace utils {

// True when the file's nine permission bits (mode & 0777) equal mode; the
// status is read following symbolic links. Logs and answers false when the
// status cannot be read.
bool CheckFilePermissionSecurity(const std::string& path, int mode);
// Makes the file readable and writable by its owner only (0600, whatever mode
// says) unless CheckFilePermissionSecurity(path, mode) holds already. Logs and
// answers false when that fails.
bool SetFilePermissionSecurity(const std::string& path, int mode);

// The state the server publishes, and the largest payload writer and readers use.
extern const char kServerStateName[];  // "Global\9F53A7AA-0969-11E2-932B-0BE36188709B"
constexpr int kServerStateMaxPayload = 255;
// The state name of the server run with this configuration file: several
// servers on one machine each publish their own. kServerStateName, a dot and
// the MD5 (32 hexadecimal digits) of the file's canonical path (the path as
// given when it cannot be resolved); kServerStateName for an empty path.
std::string ServerStateName(const std::string& configPath);

// Where the state file of the name lies: the state folder + name.
std::string SharedStatePath(const std::string& name);

// Payload length + 20 for a length from 0 up to 2147483627; 0 otherwise.
int GetStateRecordSize(int payloadLength);
// Resizes the record to the record size and fills it; false (record untouched)
// for an invalid length or a null payload with a length.
bool BuildStateRecord(const void* payload, int length, std::vector<unsigned char>& record);
// Checks the record at the start of count bytes; on success the payload lies
// at payloadOffset (20) and is payloadLength bytes long.
bool ParseStateRecord(const void* buffer, int count, int& payloadOffset, int& payloadLength);

// Reads the state folder + name: 1 with the payload in output, 0 when the file holds no
// valid record, -1 when it cannot be opened (a symbolic link is not followed),
// when maxPayload gives no record size, or when nothing could be read. The
// output changes only on 1.
int ReadSharedStateFile(const std::string& name, int maxPayload, std::string& output);

// The writer of one state file. Used by one thread.
class SharedStateFile {
 public:
  SharedStateFile();
  // Closes (and so removes the file this object opened).
  ~SharedStateFile();
  SharedStateFile(const SharedStateFile&) = delete;
  SharedStateFile& operator=(const SharedStateFile&) = delete;

  // Opens the state folder + name for writing, created (0644) when missing. Refused: a
  // symbolic link at the path, anything but a regular file, a file of another
  // user, a file with more than one link, a file another writer holds open
  // (errno EBUSY; its writer alone removes it). The path is kept even on failure.
  bool Open(const std::string& name, int maxPayload);
  // Writes one record at offset 0 in one write call; true only when all of it
  // reached the file. A payload longer than the maximum is refused.
  bool Write(const void* payload, int length);
  bool IsOpen() const;
  // Closes the file and removes it, but only when this object opened it and
  // it is still the same file; clears the path.
  void Close();

 private:
  class Private;
  std::unique_ptr<Private> d_;
};

}  // namespace utils
