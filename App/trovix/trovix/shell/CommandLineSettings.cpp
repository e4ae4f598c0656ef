/*
 * Turns the program's arguments into start-up settings and answers the questions that depend on
 * them. Parse fills the fields; IsSilentExit and NeedSetupWizard then combine them with the loaded
 * configuration to choose how the start goes on. Overrides picks the few fields that also affect
 * the configuration, and ApplyToJson passes them on to be written into a document.
 */
#include "shell/CommandLineSettings.h"

#include <algorithm>
#include <climits>
#include <exception>

#include "ulxlog/log.h"
#include "utils/getoptxx/getoptxx.h"

namespace trovix {

void CommandLineSettings::Parse(int argc, const char* const* argv, CommandLineSettings& settings) {
  using utils::getoptxx::Option;
  // Nothing thrown as a std::exception leaves this function, so a bad argument does not end the
  // start. Fields assigned before the exception keep their new values.
  try {
    utils::getoptxx::OptionList options;
    const Option forceHiddenMode = Option("force-hidden-mode").AddToList(&options);
    const Option forceStartBroadcast = Option("force-start-broadcast").AddToList(&options);
    const Option hideMainWindow = Option("hide-main-window").AddToList(&options);
    const Option restartedAfterFail = Option("restarted-after-fail").AddToList(&options);
    // The delay is clamped when it is read below: -5 becomes 0, and 3000000 becomes 2147483, whose
    // 2147483000 milliseconds still fit an int.
    const Option startDelay = Option("start-delay").SetHasArgument(true).SetArgumentName("SEC").AddToList(&options);
    const Option postInstall = Option("post-install").AddToList(&options);
    const Option preRm = Option("pre-rm").AddToList(&options);
    const Option disableRestart = Option("disable-restart").AddToList(&options);
    const Option logLimit = Option("log-limit").SetHasArgument(true).AddToList(&options);

    utils::getoptxx::ParsedArguments parsed;
    utils::getoptxx::ParseArguments(argc, argv, options, &parsed, 0);

    settings.forceHiddenMode = utils::getoptxx::IsOptionSet(parsed, forceHiddenMode);
    settings.forceStartBroadcast = utils::getoptxx::IsOptionSet(parsed, forceStartBroadcast);
    settings.hideMainWindow = utils::getoptxx::IsOptionSet(parsed, hideMainWindow);
    settings.restartedAfterFail = utils::getoptxx::IsOptionSet(parsed, restartedAfterFail);
    settings.postInstall = utils::getoptxx::IsOptionSet(parsed, postInstall);
    settings.preRm = utils::getoptxx::IsOptionSet(parsed, preRm);
    // Whole seconds that the start-up sleeps; the milliseconds must fit an int.
    settings.startDelay =
        std::clamp(utils::getoptxx::details::TryGetOptionValue<int>(parsed, startDelay, 0), 0, INT_MAX / 1000);
    settings.disableRestart = utils::getoptxx::IsOptionSet(parsed, disableRestart);
    // Read last because a value that is not a number throws here: by then the other options have
    // been taken over, and logLimit alone keeps its earlier value.
    settings.logLimit = utils::getoptxx::GetOptionValueOr<int>(parsed, logLimit, 4);
  } catch (const std::exception& e) {
    ULX_ERROR(trovix) << "command line parsing error: " << e.what();
  }
}

// Covers a hidden start that NeedSetupWizard turns down: with hideMainWindow set and the
// configuration loaded, no wizard can complete the account.
bool CommandLineSettings::IsSilentExit(bool loaded, const trovix::ApplicationSettings& settings) const {
  const bool accountIncomplete = settings.account.email.isEmpty() || settings.account.serverName.isEmpty();
  return hideMainWindow && forceStartBroadcast && loaded && accountIncomplete && !settings.localView.useLocalView;
}

bool CommandLineSettings::NeedSetupWizard(bool loaded, const trovix::ApplicationSettings& settings) const {
  // Tested before the flags, so even a hidden or restarted program gets the wizard when no
  // configuration was loaded.
  if (!loaded) return true;
  if (restartedAfterFail || hideMainWindow) return false;
  // Local view does not excuse missing cameras; it only makes up for an incomplete account, in the
  // next test.
  if (settings.webCameras.empty() && settings.ipCameras.empty()) return true;
  if (settings.account.email.isEmpty() || settings.account.serverName.isEmpty()) {
    return !settings.localView.useLocalView;
  }
  return false;
}

ConfigurationOverrides CommandLineSettings::Overrides() const {
  ConfigurationOverrides overrides;
  overrides.forceHiddenMode = forceHiddenMode;
  overrides.hideMainWindow = hideMainWindow;
  overrides.logFilePath = logFilePath;
  overrides.logLimit = logLimit;
  return overrides;
}

bool CommandLineSettings::ApplyToJson(Json::Value& document) const {
  return ApplyConfigurationOverrides(Overrides(), document);
}

}  // namespace trovix
