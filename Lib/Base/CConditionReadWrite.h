// A reader/writer gate in which readers never wait: they are refused while a
// writer waits or works, and must retry. One writer at a time waits for the
// readers to leave; a second writer is refused.
#pragma once

#include <cstdint>
#include <memory>

class CConditionReadWrite {
 public:
  CConditionReadWrite();
  // Does not destroy the mutex and the condition: Destroy does.
  ~CConditionReadWrite();
  CConditionReadWrite(const CConditionReadWrite&) = delete;
  CConditionReadWrite& operator=(const CConditionReadWrite&) = delete;

  // The result of initialising the condition (0 on success).
  std::int32_t Create();
  // The result of destroying the condition.
  std::int32_t Destroy();

  bool EnterRead();
  void LeaveRead();
  // Blocks while readers are inside; false when another writer waits or works.
  bool EnterWrite();
  void LeaveWrite();

 private:
  class Private;
  std::unique_ptr<Private> d_;
};
