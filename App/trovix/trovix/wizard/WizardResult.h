// What the setup wizard hands its caller. A restored or copied configuration
// is taken as the wizard's working settings hold it. A new configuration is
// merged with the devices the settings held when the wizard was built:
// devices that were there keep their place and ids, new ones get ids, the
// cameras that DVR/NVR records carry for their channels go back into the IP
// camera list, and a DVR/NVR recording into its own device archive gets an
// archive entry. No widgets: the wizard frame calls it after its run.
#pragma once

#include <vector>

#include "config/ApplicationSettings.h"

namespace trovix {

// The devices of the working settings once the wizard's pages are built: the
// standalone IP cameras (those of no DVR/NVR) and every DVR/NVR, each
// carrying the cameras of its channels, in their order.
struct WizardSnapshot {
  std::vector<ApplicationSettings::IpCamera> cameras;
  std::vector<ApplicationSettings::Dvr> dvrs;
};

WizardSnapshot TakeWizardSnapshot(const ApplicationSettings& working);

// Writes the result into `out`, every member. configurationTaken: the wizard
// ended on the finish page of the restore or copy flow, whose configuration
// the working settings hold; nothing is merged then. Otherwise the device
// lists of `working` are merged with the snapshot in place, drawing new ids
// from its generators (which go to `out` with the rest): call it once.
void MergeWizardResult(ApplicationSettings& working, const WizardSnapshot& snapshot, bool configurationTaken,
                       ApplicationSettings& out);

}  // namespace trovix
