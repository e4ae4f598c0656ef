// The devices the setup wizard's camera list offers, without widgets: the
// webcams of this machine, the DVR/NVRs and IP cameras configured or added in
// the wizard, those a network search found, and found devices whose kind is
// not known. The list shows them in this order, one row each.
#pragma once

#include <QString>

#include <string>
#include <vector>

#include "config/ApplicationSettings.h"
#include "platform/viddb/audio_input.h"
#include "platform/vscore/devices/discovery.h"

namespace trovix {

class WizardDeviceList {
 public:
  struct WebcamEntry {
    ApplicationSettings::WebCamera webcam;
    // The user chose its audio input in the settings dialog on this page:
    // the pairing by name leaves it alone.
    bool audioChosen = false;
  };
  // discovered: found by the last search and not accepted in the settings
  // dialog yet. Such an entry shows unchecked, goes at the next search unless
  // switched on, and is never committed.
  struct IpCameraEntry {
    ApplicationSettings::IpCamera camera;
    bool discovered = false;
  };
  struct DvrEntry {
    ApplicationSettings::Dvr dvr;
    bool discovered = false;
  };
  struct PresentWebcam {
    QString name;
    QString deviceLink;
  };

  enum Group_t { kWebcamGroup, kDvrGroup, kIpCameraGroup, kUnknownGroup };
  struct Row {
    Group_t group = kUnknownGroup;
    std::size_t index = 0;  // in the group's list
  };
  // What a row shows.
  struct RowContent {
    QString text;
    const char* icon = nullptr;  // resource path
    bool checked = false;
    bool dimmed = false;  // a configured webcam that is not plugged in
  };

  // Moves every IP camera that a DVR/NVR's channel maps name out of the
  // settings' camera list into that DVR/NVR's channel camera maps (the wizard
  // works on DVR/NVRs carrying their channels), then lists the webcams,
  // DVR/NVRs and the cameras left.
  void Load(ApplicationSettings& settings);

  // Marks the webcams not among the present ones as not connected and adds
  // the present ones not listed yet, switched on with the default values.
  // A device link is compared up to its first NUL character.
  void RefreshWebcams(const std::vector<PresentWebcam>& present);
  // Webcams without an archive record into this one.
  void SetMissingArchives(utils::EntityId archive);
  // Each webcam takes the first input whose name holds the webcam's first
  // word, else the last input; no inputs: none. Webcams whose input the user
  // chose keep it.
  void PairAudioInputs(const std::vector<vid_db::audio_input::DeviceInfo>& inputs);
  // Drops the discovered entries nobody switched on and the unknown devices,
  // then adds the found DVR/NVRs and cameras, switched off and discovered,
  // unless a listed one has the address; found devices of no known kind
  // that match nothing listed become unknown devices. Found webcams are
  // left to the enumeration.
  void MergeSearchResult(const std::vector<discovery::BasicDevice>& found);

  // The webcams (all of them), and the cameras and DVR/NVRs that are not
  // discovered, into the settings' lists.
  void Commit(ApplicationSettings& settings) const;
  // No webcam, DVR/NVR or IP camera listed (unknown devices do not count).
  bool HoldsNoDevices() const;

  int RowCount() const;
  // The group and index of a row; false for a row out of range.
  bool RowAt(int row, Row& out) const;
  int RowOf(Group_t group, std::size_t index) const;
  RowContent ContentOf(int row) const;

  std::vector<WebcamEntry> webcams;
  std::vector<DvrEntry> dvrs;
  std::vector<IpCameraEntry> ipCameras;
  std::vector<discovery::BasicDevice> unknownDevices;
};

// Whether any webcam, IP camera or DVR/NVR of the settings is switched on.
bool AnyDeviceInUse(const ApplicationSettings& settings);

}  // namespace trovix
