// Usage texts printed from a template in which "${PROGRAM}" stands for the
// program name and "${OPTIONS}" for the listing of an option table:
//
//   utils::getoptxx::PrintUsage(argv[0], "Usage: ${PROGRAM} [OPTION]...\n\nOptions:\n${OPTIONS}\n",
//                               options, std::cout);
#pragma once

#include <ostream>
#include <stdexcept>
#include <string>

#include "utils/getoptxx/getoptxx.h"

namespace utils {
namespace getoptxx {
namespace details {

class TemplateSyntaxError : public std::runtime_error {
 public:
  TemplateSyntaxError();
};

// Expands variables written as marker, opening bracket, name, closing bracket;
// two markers in a row stand for one literal marker. What a variable expands
// to is up to the subclass.
class AbstractTemaplateEngine {
 public:
  AbstractTemaplateEngine(char marker, char openBracket, char closeBracket);
  virtual ~AbstractTemaplateEngine();

  // Writes the expansion to *out (not null). Throws TemplateSyntaxError on a
  // marker at the end, a marker followed by anything but the opening bracket
  // or itself, or an opening bracket without a closing one; what came before
  // the faulty marker is already written then.
  void Substitute(const std::string& text, std::ostream* out);

 protected:
  // Writes the value of the named variable; the name may be empty.
  virtual void GetVariable(const std::string& name, std::ostream& out) = 0;

 private:
  char marker_;
  char openBracket_;
  char closeBracket_;
};

}  // namespace details

// "PROGRAM" is the program name, "OPTIONS" the listing of the table; every
// other variable expands to nothing.
class UsageTemplateEngine : public details::AbstractTemaplateEngine {
 public:
  UsageTemplateEngine(const std::string& program, const OptionList& options);

 protected:
  void GetVariable(const std::string& name, std::ostream& out) override;

 private:
  std::string program_;
  OptionList options_;
};

// Throws std::runtime_error "invalid usage template" for a faulty template.
void PrintUsage(const std::string& program, const std::string& text, const OptionList& options, std::ostream& out);

}  // namespace getoptxx
}  // namespace utils
