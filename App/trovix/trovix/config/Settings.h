// One device as the GUI holds it while the user looks at it or edits it: an
// IP camera, a webcam, a DVR/NVR with its channel cameras, or a device found
// on the network whose kind is not known yet. A plain value: copies are deep
// (the channel maps hold whole camera records). Most fields mirror a key of
// the configuration records; the key is named beside the field.
//
// The groups are real nested types because the settings pages take and
// return them whole.
#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

#include <json/value.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/ApplicationSettings.h"
#include "platform/viddb/motion_detector.h"
#include "platform/vscore/utils/entity_id.h"
#include "platform/vscore/utils/schedule.h"

namespace trovix {

struct Settings {
  // Device kinds of Common::deviceType.
  enum DeviceType_t : int {
    kDeviceUnidentified = -1,  // found on the network, kind not settled yet
    kDeviceIpCamera = 0,
    kDeviceWebcam = 1,
    kDeviceDvr = 2,
  };

  // The state of a dialog's live preview, as it tells its pages.
  enum PreviewState : int {
    kPreviewStarting = 0,
    kPreviewStarted = 1,
    kPreviewStopped = 2,
  };

  // Identity and login.
  struct Common {
    int deviceType = kDeviceIpCamera;
    bool use = true;  // "useCamera" of a camera, "useDvr" of a DVR
    QString name;
    utils::EntityId id;
    utils::EntityId archiveId;        // as loaded
    utils::EntityId localArchiveId;   // the local archive recorded into
    utils::EntityId remoteArchiveId;  // the archive standing for the device's own storage
    QString manufacturer;
    QString model;
    QString ip;  // a DVR's address; unused for other kinds
    QString user;
    QString password;
    utils::EntityId dvrId;  // a DVR channel camera: its DVR; none for a standalone camera
    int channels = 0;       // DVR
    QString recordQuality = QStringLiteral("high+low");
    QString customDevInfoType;
    // Edited elsewhere right now: the dialog shows it but answers no page's
    // request for the live record. Never stored.
    bool locked = false;
    int specificControlPort = 80;
    bool specificControlHttps = false;
  };

  struct StreamUrls {
    QString urlHigh;  // the main stream
    QString urlMedium;
    QString urlLow;
    QString urlPreview;
  };

  struct Audio {
    bool useSound = true;
    // Sound from a local capture device (audioIndex, audioDeviceName) rather
    // than audioUrl; always so for a webcam.
    bool useAudioInput = false;
    int audioIndex = -1;  // -1: none
    QString audioDeviceName;
    QString audioUrl;
  };

  // The advanced connection values of the general page.
  struct Connection {
    bool showAdvancedSettings = false;
    bool showSubstreamsSettings = false;
    bool syncSubstreams = true;  // substream URLs follow the main URL
    int channel = 0;             // IP camera
    QString rtspTransport;       // "auto", "udp" or "tcp"
    bool useCustomPort = false;  // video and audio on a non-standard port
    QString backendProtocol;     // the device-specific protocol
    bool showBackendSettings = true;
    bool usePreview = false;  // live viewing uses the preview substream
    // The non-standard port; a DVR stores it only with useCustomPort, else 0.
    int port = 0;
  };

  struct Ptz {
    bool ptzPartial = false;  // DVR: the channels differ in usePtz
    bool usePtz = false;
    QString ptzUrl;
  };

  // Detectors, recording mode and schedule.
  struct Detector {
    Detector();

    bool motionPartial = false;  // DVR: the channels differ in their motion detector use
    bool soundPartial = false;   // DVR: the channels differ in their sound detector use
    // Never both set by the configuration reader.
    bool useSoftwareDetector = false;                                    // the media core's own video analysis
    bool useCameraDetector = false;                                      // motion events of the camera itself
    int mdSensitivity = 50;                                              // 0..100
    int recordType = kRecordOnDetector;                                  // CameraRecordMode
    std::set<utils::DayInterval> schedule;                               // default: the whole week, action 1
    std::vector<vid_db::motion_detector::Rectangle> mdExcludedZoneList;  // relative units
    bool useSoundDetector = false;
    int soundDetectorThreshold = 50;  // 0..100
    std::string mdType;               // motion event source with its query items
    Json::Value onvif;                // the camera's ONVIF event settings, carried unchanged
    QString eventUrl;
    bool allEvents = false;  // mdType carries "all_events=1"
  };

  Settings();

  // Conversions from and to the configuration records. A To conversion
  // assigns only the fields it knows; the record's other fields stay.
  static Settings FromIpCamera(const ApplicationSettings::IpCamera& camera);
  static void ToIpCamera(const Settings& settings, ApplicationSettings::IpCamera& camera);
  // A webcam is edited as the camera record that stands for it; resolution is
  // the default archive's webcam resolution code.
  static Settings FromWebCamera(const ApplicationSettings::WebCamera& webcam, int resolution);
  static void ToWebCamera(const Settings& settings, ApplicationSettings::WebCamera& webcam);
  // A DVR with its channel cameras. Where the channels differ, the DVR-level
  // value is partial (a flag, a record mode of 0, an empty quality, mixed
  // schedule stretches); saving leaves each channel's own value there.
  static Settings FromDvr(const ApplicationSettings::Dvr& dvr, utils::EntityId defaultArchiveId);
  static void ToDvr(const Settings& settings, ApplicationSettings::Dvr& dvr);

  Common common;
  StreamUrls streamUrls;
  Audio audio;
  Connection connection;
  Ptz ptz;
  Detector detector;

  // The device's own recordings (on-board or DVR storage), when it offers
  // them, and a DVR's first channel number as its catalogue entry gives it.
  QString externalArchiveUrl;
  int firstChannel = 0;
  // The type of a DVR's own archive, carried for the DVR record.
  int externalArchiveType = 0;

  Json::Value analytics;  // IP camera or webcam
  // DVR: the enabled channels by channel identifier, and the channels the
  // DVR does not offer at its current count, kept for when it grows again.
  std::map<QString, ApplicationSettings::IpCamera> channelsSettings;
  std::map<QString, ApplicationSettings::IpCamera> disabledChannels;
  // DVR: 2 manufacturer, model and channel count settled, 1 the manufacturer
  // only, any other value nothing.
  int dvrFieldLock = 2;
};

// Recording qualities: the record keeps the lower-case name of an entry of
// this table ("high+low"); the Recording page keeps the index.
// "High", "Medium", "High+Medium", "Low", "High+Low" at 0..4.
const QStringList& RecordQualityNames();
// The lower-case name of an index, clamped to the table.
QString RecordQualityName(int index);
// The index of a stored quality string in any case: -1 for an empty string,
// 0 ("High") for a string that names no entry.
int RecordQualityIndex(const QString& quality);

}  // namespace trovix

Q_DECLARE_METATYPE(trovix::Settings)
Q_DECLARE_METATYPE(trovix::Settings::PreviewState)
