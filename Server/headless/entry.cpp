#include "headless/entry.h"

#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "BreakpadManager.h"
#include "headless/command_line.h"
#include "headless/configuration_claim.h"
#include "headless/mode_table.h"
#include "platform/vscore/media/main_app.h"
#include "platform/vscore/utils/file.h"
#include "ulxlog/log.h"
#include "utils/getoptxx/getoptxx.h"

namespace video_server_lite {
namespace {

namespace getoptxx = utils::getoptxx;

constexpr char kDumpComponent[] = "videoserverd";

std::string OptionName(const getoptxx::Option& option) {
  if (!option.GetLongName().empty()) return "--" + option.GetLongName();
  return std::string("-") + option.GetShortName();
}

// The parser's what() says only that it failed; this says where and why.
std::string DescribeOptionError(const getoptxx::OptionParserError& error) {
  const std::string name = "'" + OptionName(error.GetOption()) + "'";
  switch (error.GetErrorCode()) {
    case getoptxx::OptionParserError::kUnknownOption: return "unrecognized option " + name;
    case getoptxx::OptionParserError::kMissingArgument: return "option " + name + " requires an argument";
    case getoptxx::OptionParserError::kUnexpectedArgument: return "option " + name + " doesn't allow an argument";
    case getoptxx::OptionParserError::kInvalidValue:
      return "invalid value '" + error.GetValue() + "' for option " + name;
    case getoptxx::OptionParserError::kAmbiguousOption: return "option " + name + " is ambiguous";
  }
  return error.what();
}

void Report(const std::string& program, const std::string& text) {
  std::cerr << program << ": " << text << std::endl;
  ULX_ERROR(vslite) << text;
}

void StartCrashDumps(const CommandLineOptions& options) {
  if (options.dumpsPath.empty()) return;
  utils::RotateFilesByLastModifTime(utils::JoinPath(options.dumpsPath, kDumpComponent), options.dumpsNumber);
  korvane_debug::CreateBreakpadManager(options.dumpsPath.c_str(), kDumpComponent);
}

// The process-wide core of a mode that runs no application, released on the
// way out.
class ProcessCore {
 public:
  ProcessCore() = default;
  ~ProcessCore() {
    if (core_) VideoServer::ReleaseMainApp(core_.get());
  }
  ProcessCore(const ProcessCore&) = delete;
  ProcessCore& operator=(const ProcessCore&) = delete;

  void Create() {
    core_ = std::make_shared<CMainApp>(CMainApp::Params());
    VideoServer::SetMainApp(core_);
  }

 private:
  std::shared_ptr<CMainApp> core_;
};

}  // namespace

int VideoServerMain(int argc, char** argv) {
  const std::string program = argc > 0 && argv[0] != nullptr ? argv[0] : kDumpComponent;
  try {
    const std::optional<CommandLineOptions> options = ParseCommandLine(argc, argv);
    HideSecretArguments(argc, argv);
    if (!options) return kExitUsage;
    if (options->mode == kHelp) return 0;
    // Before the run writes anything: a second server of one configuration
    // would write into the first one's log, and be refused all the rest.
    std::unique_ptr<ConfigurationClaim> claim;
    if (options->mode == kRun && !options->configPath.empty()) {
      try {
        claim = std::make_unique<ConfigurationClaim>(options->configPath);
      } catch (const ConfigurationTaken& e) {
        // Not into the log, which may be the other server's.
        std::cerr << program << ": " << e.what() << std::endl;
        return kExitFailure;
      }
      if (!claim->Unclaimed().empty()) {
        std::cerr << program << ": the configuration is not claimed, so a second server on it would not be stopped: "
                  << claim->Unclaimed() << std::endl;
      }
    }
    StartCrashDumps(*options);
    // The hardware-acceleration test asks the process-wide core, which no
    // application makes in that mode.
    ProcessCore core;
    if (options->mode == kHwAccelTest) core.Create();
    const int result = RunMode(*options);
    return result >= 0 && result <= 255 ? result : kExitFailure;
  } catch (const getoptxx::OptionParserError& e) {
    Report(program, DescribeOptionError(e));
    return kExitUsage;
  } catch (const std::exception& e) {
    Report(program, e.what());
  } catch (...) {
    Report(program, "unknown error");
  }
  return kExitFailure;
}

}  // namespace video_server_lite
