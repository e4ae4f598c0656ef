/*
 * Keeps the wizard's lists of webcams, DVRs, IP cameras and unknown devices, and presents them as
 * one run of rows. Load fills the lists from the settings, RefreshWebcams and MergeSearchResult
 * bring in what is present or found, and Commit rebuilds the settings' device vectors. Rows are
 * not stored: RowAt and RowOf compute them from the list sizes, in the order webcams, DVRs, IP
 * cameras, unknown devices. A change in one list's size therefore shifts the rows of the groups
 * after it.
 */
#include "wizard/WizardDeviceList.h"

#include <algorithm>
#include <utility>

#include "config/Settings.h"
#include "discovery/DiscoveredDeviceList.h"

namespace trovix {

namespace {

using IpCamera = ApplicationSettings::IpCamera;
using Dvr = ApplicationSettings::Dvr;

const char kWebcamIcon[] = ":/trovix/wizard/app_resources/wizard/web_camera_black_14x14px.png";
const char kDvrIcon[] = ":/trovix/wizard/app_resources/wizard/dvr_black_16x14px.png";
const char kIpCameraIcon[] = ":/trovix/wizard/app_resources/wizard/ip_camera_black_14x14px.png";
const char kUnknownIcon[] = ":/trovix/wizard/app_resources/wizard/question.png";

// Moves the cameras a channel map names from the camera list into the
// channel camera map, under their channel.
void TakeChannelCameras(const std::map<utils::EntityId, QString>& streams, std::map<QString, IpCamera>& channels,
                        std::vector<IpCamera>& cameras) {
  // Each pair holds a camera id and its channel. An id with no camera in the list is skipped.
  for (const auto& stream : streams) {
    const auto camera =
        std::find_if(cameras.begin(), cameras.end(), [&stream](const IpCamera& c) { return c.id == stream.first; });
    if (camera == cameras.end()) continue;
    // The camera is copied before the erase, which invalidates the iterator. Once erased, it
    // cannot be taken again by a later map that names the same id.
    channels[stream.second] = *camera;
    cameras.erase(camera);
  }
}

// A QString can hold a NUL inside, and whatever follows it would make two equal links compare as
// different. A link without a NUL is returned whole.
QString LinkUpToNul(const QString& link) {
  const int nul = link.indexOf(QChar(u'\0'));
  return nul < 0 ? link : link.left(nul);
}

}  // namespace

void WizardDeviceList::Load(ApplicationSettings& settings) {
  // This must run before the lists are copied below; otherwise a DVR's channel cameras would also
  // be listed as separate IP cameras. It changes the caller's settings. The enabled streams go
  // first, so a camera named in both maps ends up in channelCameras.
  for (Dvr& dvr : settings.dvrs) {
    TakeChannelCameras(dvr.streams, dvr.channelCameras, settings.ipCameras);
    TakeChannelCameras(dvr.disabledStreams, dvr.disabledChannelCameras, settings.ipCameras);
  }
  webcams.clear();
  for (const ApplicationSettings::WebCamera& webcam : settings.webCameras) webcams.push_back({webcam, false});
  ipCameras.clear();
  for (const IpCamera& camera : settings.ipCameras) ipCameras.push_back({camera, false});
  dvrs.clear();
  for (const Dvr& dvr : settings.dvrs) dvrs.push_back({dvr, false});
  unknownDevices.clear();
}

void WizardDeviceList::RefreshWebcams(const std::vector<PresentWebcam>& present) {
  std::vector<WebcamEntry> refreshed = webcams;
  // Each known webcam counts as absent until its link turns up among the present ones. Those that
  // do not turn up stay in the list with their settings, marked as not connected.
  for (WebcamEntry& entry : refreshed) entry.webcam.notConnected = true;
  for (const PresentWebcam& device : present) {
    const QString link = LinkUpToNul(device.deviceLink);
    // The search also covers entries added earlier in this loop, so a link that is present twice
    // gives one entry.
    const auto listed = std::find_if(refreshed.begin(), refreshed.end(),
                                     [&link](const WebcamEntry& entry) { return entry.webcam.deviceLink == link; });
    if (listed != refreshed.end()) {
      listed->webcam.notConnected = false;
      continue;
    }
    WebcamEntry added;
    added.webcam.name = device.name;
    added.webcam.deviceLink = link;
    refreshed.push_back(std::move(added));
  }
  webcams = std::move(refreshed);
}

void WizardDeviceList::SetMissingArchives(utils::EntityId archive) {
  for (WebcamEntry& entry : webcams) {
    if (!entry.webcam.archiveId.IsValid()) entry.webcam.archiveId = archive;
  }
}

void WizardDeviceList::PairAudioInputs(const std::vector<vid_db::audio_input::DeviceInfo>& inputs) {
  for (WebcamEntry& entry : webcams) {
    // A choice already marked as made is left alone, even when there are no inputs.
    if (entry.audioChosen) continue;
    ApplicationSettings::WebCamera& webcam = entry.webcam;
    if (inputs.empty()) {
      webcam.audioInputDeviceIndex = -1;
      webcam.audioInputDeviceName.clear();
      continue;
    }
    // The match uses the first word of the webcam's name: "Front Cam 2" looks for an input whose
    // name contains "Front", in the same case. An empty name gives an empty word, which each input
    // contains, so the first input is taken.
    const QString firstWord = webcam.name.section(QLatin1Char(' '), 0, 0);
    auto chosen =
        std::find_if(inputs.begin(), inputs.end(), [&firstWord](const vid_db::audio_input::DeviceInfo& input) {
          return QString::fromUtf8(input.name.c_str()).contains(firstWord, Qt::CaseSensitive);
        });
    // With no match the last input is used. The list is not empty here, so end() - 1 is valid.
    if (chosen == inputs.end()) chosen = inputs.end() - 1;
    webcam.audioInputDeviceIndex = chosen->index;
    webcam.audioInputDeviceName = QString::fromUtf8(chosen->name.c_str());
  }
}

void WizardDeviceList::MergeSearchResult(const std::vector<discovery::BasicDevice>& found) {
  // Results of an earlier search are dropped unless they are in use. Those kept still take part in
  // the address checks below, so finding them again adds no second entry.
  ipCameras.erase(std::remove_if(ipCameras.begin(), ipCameras.end(),
                                 [](const IpCameraEntry& e) { return e.discovered && !e.camera.useCamera; }),
                  ipCameras.end());
  dvrs.erase(std::remove_if(dvrs.begin(), dvrs.end(), [](const DvrEntry& e) { return e.discovered && !e.dvr.useDvr; }),
             dvrs.end());
  unknownDevices.clear();

  std::vector<DiscoveredDeviceEntry> entries;
  {
    // The entries are copied out because the list is destroyed at the end of this block.
    const std::unique_ptr<DiscoveredDeviceList> list = DiscoveredDeviceList::Create(nullptr, nullptr, found);
    for (const auto& entry : list->Entries()) entries.push_back(entry.second);
  }
  // The order matters beyond display: it decides which of two entries at one address comes first
  // and is taken.
  std::sort(entries.begin(), entries.end(), DiscoveredDeviceLess);

  for (const DiscoveredDeviceEntry& entry : entries) {
    const int kind = entry.settings.common.deviceType;
    if (kind == Settings::kDeviceWebcam) continue;
    // Both conversions are made whatever the kind, because a device of unknown kind is checked
    // against the DVR addresses and the camera hosts alike.
    Dvr dvr;
    Settings::ToDvr(entry.settings, dvr);
    dvr.useDvr = false;
    IpCamera camera;
    Settings::ToIpCamera(entry.settings, camera);
    camera.useCamera = false;
    // The lists grow as the walk goes: of two found devices at one address
    // only the first is taken.
    const bool dvrListed =
        std::any_of(dvrs.begin(), dvrs.end(), [&dvr](const DvrEntry& e) { return e.dvr.ip == dvr.ip; });
    // Cameras are compared by host, so two stream URLs that differ only in their path count as one
    // device.
    const QString host = StreamHost(camera.streamHigh.url);
    const bool cameraListed = std::any_of(ipCameras.begin(), ipCameras.end(), [&host](const IpCameraEntry& e) {
      return StreamHost(e.camera.streamHigh.url) == host;
    });
    // A DVR is checked only against DVRs and a camera only against cameras, so one address can
    // appear in both lists.
    if (kind == Settings::kDeviceDvr) {
      if (!dvrListed) dvrs.push_back({std::move(dvr), true});
    } else if (kind == Settings::kDeviceIpCamera) {
      if (!cameraListed) ipCameras.push_back({std::move(camera), true});
    } else if (!dvrListed && !cameraListed) {
      unknownDevices.push_back(entry.device);
    }
  }
}

// Each vector is cleared and refilled in list order, so repeating the call gives the same result.
// Unknown devices are not written.
void WizardDeviceList::Commit(ApplicationSettings& settings) const {
  settings.webCameras.clear();
  for (const WebcamEntry& entry : webcams) settings.webCameras.push_back(entry.webcam);
  settings.ipCameras.clear();
  for (const IpCameraEntry& entry : ipCameras) {
    if (!entry.discovered) settings.ipCameras.push_back(entry.camera);
  }
  settings.dvrs.clear();
  for (const DvrEntry& entry : dvrs) {
    if (!entry.discovered) settings.dvrs.push_back(entry.dvr);
  }
}

// Unknown devices do not count here, though they do take up rows in RowCount.
bool WizardDeviceList::HoldsNoDevices() const { return webcams.empty() && ipCameras.empty() && dvrs.empty(); }

int WizardDeviceList::RowCount() const {
  return static_cast<int>(webcams.size() + dvrs.size() + ipCameras.size() + unknownDevices.size());
}

bool WizardDeviceList::RowAt(int row, Row& out) const {
  if (row < 0) return false;
  std::size_t r = static_cast<std::size_t>(row);
  const std::pair<Group_t, std::size_t> groups[] = {{kWebcamGroup, webcams.size()},
                                                    {kDvrGroup, dvrs.size()},
                                                    {kIpCameraGroup, ipCameras.size()},
                                                    {kUnknownGroup, unknownDevices.size()}};
  // Each group that does not hold the row takes its size off it. With 2 webcams, 1 DVR and 3 IP
  // cameras, row 4 becomes 2, then 1, which is IP camera 1. An empty group is passed over, and a
  // row past the end leaves out untouched.
  for (const auto& group : groups) {
    if (r < group.second) {
      out.group = group.first;
      out.index = r;
      return true;
    }
    r -= group.second;
  }
  return false;
}

int WizardDeviceList::RowOf(Group_t group, std::size_t index) const {
  // The inverse of RowAt: IP camera 1 in the same example gives 1 + 2 + 1 = 4. The comparisons
  // need the group enumerators to ascend in row order. The index itself is not checked.
  std::size_t row = index;
  if (group > kWebcamGroup) row += webcams.size();
  if (group > kDvrGroup) row += dvrs.size();
  if (group > kIpCameraGroup) row += ipCameras.size();
  return static_cast<int>(row);
}

WizardDeviceList::RowContent WizardDeviceList::ContentOf(int row) const {
  RowContent content;
  Row at;
  // A row outside the lists gives a default RowContent.
  if (!RowAt(row, at)) return content;
  switch (at.group) {
    case kWebcamGroup: {
      const ApplicationSettings::WebCamera& webcam = webcams[at.index].webcam;
      content.text = webcam.name;
      content.icon = kWebcamIcon;
      content.checked = webcam.inUse;
      content.dimmed = webcam.notConnected;
      break;
    }
    case kDvrGroup: {
      const Dvr& dvr = dvrs[at.index].dvr;
      content.text = dvr.name + QStringLiteral(" (") + dvr.ip + QLatin1Char(')');
      content.icon = kDvrIcon;
      content.checked = dvr.useDvr;
      break;
    }
    case kIpCameraGroup: {
      const IpCamera& camera = ipCameras[at.index].camera;
      content.text = QString::fromStdString(camera.name) + QStringLiteral(" (") + StreamHost(camera.streamHigh.url) +
                     QLatin1Char(')');
      content.icon = kIpCameraIcon;
      content.checked = camera.useCamera;
      break;
    }
    // Only text and icon are set here; checked and dimmed keep their defaults.
    case kUnknownGroup: {
      const discovery::BasicDevice& device = unknownDevices[at.index];
      content.text = QString::fromUtf8((device.friendlyName + " (" + device.address + ")").c_str());
      content.icon = kUnknownIcon;
      break;
    }
  }
  return content;
}

// Empty lists give false. For a DVR only its own flag counts, not those of its channel cameras.
bool AnyDeviceInUse(const ApplicationSettings& settings) {
  return std::any_of(settings.webCameras.begin(), settings.webCameras.end(),
                     [](const ApplicationSettings::WebCamera& w) { return w.inUse; }) ||
         std::any_of(settings.ipCameras.begin(), settings.ipCameras.end(),
                     [](const IpCamera& c) { return c.useCamera; }) ||
         std::any_of(settings.dvrs.begin(), settings.dvrs.end(), [](const Dvr& d) { return d.useDvr; });
}

}  // namespace trovix
