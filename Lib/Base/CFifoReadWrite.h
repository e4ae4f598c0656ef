// One end of a named pipe. Opening one end blocks until the other end opens.
#pragma once

#include <cstdint>

class CFifoReadWrite {
 public:
  CFifoReadWrite() = default;
  // Leaves an open descriptor open: call Close.
  ~CFifoReadWrite() = default;

  // Create the pipe (owner-only) unless a file of that name exists, then open
  // it for writing or reading.
  bool OpenWrite(const char* path);
  bool OpenRead(const char* path);
  // One write call; a short write counts as success.
  bool Write(const void* data, std::uint32_t length);
  // One read call; false at the end of data or on failure.
  bool Read(void* buffer, std::uint32_t size);
  // The result of closing (0 on success), -1 when nothing is open.
  std::int32_t Close();

 private:
  bool Open(const char* path, int flags);

  int fd_ = -1;
};
