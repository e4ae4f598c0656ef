// The state machine behind utils::getoptxx::ParseArguments, fed one argument
// at a time. One parser serves one parse and is discarded after it.
#pragma once

#include <memory>
#include <string>

#include "utils/getoptxx/getoptxx.h"

namespace utils {
namespace getoptxx {
namespace details {

class ArgumentParser {
 public:
  enum State_t {
    kNormal = 0,         // options and non-option arguments
    kArgumentsOnly = 1,  // every further argument is a non-option argument
    kValueExpected = 2,  // the next argument is the value of the pending option
  };

  // The list and the result must outlive the parser.
  ArgumentParser(const OptionList& options, ParsedArguments* result, bool stopAtNonOption);
  ~ArgumentParser();
  ArgumentParser(const ArgumentParser&) = delete;
  ArgumentParser& operator=(const ArgumentParser&) = delete;

  // One step; isLast says that no argument follows, so an option that needs
  // a value cannot take the next one. Throws OptionParserError.
  void ParseArgument(const std::string& argument, bool isLast);

  State_t GetState() const;

 private:
  class Private;
  std::unique_ptr<Private> d_;
};

}  // namespace details
}  // namespace getoptxx
}  // namespace utils
