// Where the GPU test runner reports to.
#pragma once

#include <json/value.h>

namespace trovix {

class HwaccelWrapperCallback {
 public:
  // The test measured the hardware: the hardware-acceleration object
  // {"useHwAccel": true, "capabilities": ...}.
  virtual void OnBenchmarkSucceeded(const Json::Value& hwaccel) = 0;
  // The test ended without a usable result; showError is false for a test
  // stopped on request.
  virtual void OnBenchmarkFailed(bool showError) = 0;
  virtual void OnHwaccelSupported() = 0;
  virtual void OnHwaccelNotSupported() = 0;
  // No media core runs in this process, so nothing can be asked or measured.
  virtual void OnHwaccelUnknown() = 0;

 protected:
  ~HwaccelWrapperCallback() = default;  // never deleted through this interface
};

}  // namespace trovix
