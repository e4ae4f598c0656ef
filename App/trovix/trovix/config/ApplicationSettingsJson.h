// Reading "videoserverd.config" into ApplicationSettings and merging the
// settings back into the document it came from.
//
// The document stays with its owner: the reader never changes it, and the
// writer merges into it in place. The merge never loses what the desktop does
// not manage: every object it writes starts from the object the document held
// before, sets the keys the desktop owns and removes only the keys the desktop
// leaves out, so keys that only the server (or a newer program) reads survive
// a desktop save in every object.
//
// A member of the wrong JSON type raises Json::Exception; the reader then
// leaves its output record unchanged.
#pragma once

#include <QString>

#include <json/value.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/ApplicationSettings.h"
#include "config/DvrChannelBase.h"
#include "utils/json_file.h"

namespace trovix {

// --- file ---

// Reads and parses the file (comments allowed). False, with one line on the
// standard error stream, when it cannot be opened or parsed; the document is
// then unchanged.
bool LoadJsonFile(const QString& path, Json::Value& document);
// The same, saying why it failed (both pointers are needed): for a syntax
// error, messages receives the parser's ("* Line 1, Column 2\n  Missing ...").
bool LoadJsonFile(const QString& path, Json::Value& document, utils::JsonFileError_t* error, std::string* messages);
// Writes the document as styled JSON, replacing the file atomically with
// owner-only permissions (0600). False when it could not be written.
bool SaveJsonFile(const QString& path, const Json::Value& document);

// --- whole document ---

void ApplicationSettingsFromJson(const Json::Value& document, ApplicationSettings& settings);
// Only converts: the program that writes the settings applies them
// (SetStartWithSystem). True when the document it leaves differs from the
// one it was given as Json::Value's operator== sees it (comments and offsets
// aside): then, and only then, a file read as that document needs writing.
// Equal members are left as they are, so an unchanged document is not
// rebuilt.
bool ApplicationSettingsToJson(const ApplicationSettings& settings, Json::Value& document);
// The same with the DVR channel numbering of the given lookup.
void ApplicationSettingsFromJson(const Json::Value& document, ApplicationSettings& settings,
                                 DvrChannelBaseLookup& channelBases);
bool ApplicationSettingsToJson(const ApplicationSettings& settings, Json::Value& document,
                               DvrChannelBaseLookup& channelBases);

// --- sections of the reader ---

// "gui"/"desktop", "network"/"korvaneApiUrl" and "system"/"cloudConfig".
void ReadGuiSettings(const Json::Value& document, ApplicationSettings& settings);
void ReadAccountSettings(const Json::Value& account, ApplicationSettings::Account& result);
// One archive object into the record (which holds the defaults to start from).
void ReadArchive(const Json::Value& archive, ApplicationSettings::Archive& result);
// The "archives" array into the archive map; registers the identifiers.
void ReadArchives(const Json::Value& archives, ApplicationSettings& settings);
// The identifier each element of "archives" stands for, in order: its "id";
// for an object without one, 0 while 0 is not taken (by `taken` or by an
// element) and otherwise a new identifier drawn from `generator` (the space
// as read before the archives). The reader and the writer both call this on
// the document as read, so a merged archive goes back into its own object.
std::vector<utils::EntityId> ArchiveElementIds(const Json::Value& archives, std::set<utils::EntityId> taken,
                                               utils::EntityId::Generator generator);
void ReadLocalViewSettings(const Json::Value& localView, ApplicationSettings::LocalView& result);
// "network": the HTTP proxy.
void ReadNetworkSettings(const Json::Value& network, ApplicationSettings::HttpProxy& result);
// The proxy's host, port, login and password from its URL text; false, and
// the record unchanged, when the text does not parse.
bool ReadHttpProxyUrl(const std::string& text, ApplicationSettings::HttpProxy& proxy);
// The opaque top-level blocks "hwaccel", "debug", "analytics", "localEvents".
void ReadSystemSettings(const Json::Value& document, ApplicationSettings& settings);

// --- sections of the writer ---
// Each merges into the document and answers whether it changed it (as
// ApplicationSettingsToJson does).

bool WriteGuiSettings(const ApplicationSettings& settings, Json::Value& document);
bool WriteAccountSettings(const ApplicationSettings::Account& account, Json::Value& document);
bool WriteArchives(const std::map<utils::EntityId, ApplicationSettings::Archive>& archives, Json::Value& document);
// An archive's object written over its previous object (null: none). The
// default archive writes every key; any other archive only the keys that
// differ from the plain defaults.
Json::Value WriteDefaultArchive(const ApplicationSettings::Archive& archive,
                                const Json::Value& previous = Json::Value());
Json::Value WriteArchive(const ApplicationSettings::Archive& archive, const Json::Value& previous = Json::Value());
bool WriteLocalViewSettings(const ApplicationSettings::LocalView& localView, Json::Value& document);
bool WriteNetworkSettings(const ApplicationSettings& settings, Json::Value& document);
bool WriteSystemSettings(const ApplicationSettings& settings, Json::Value& document);
// Appends one logging rule: {"in": channels, "level": level, "out": [{"file":
// path + "{1}~" + size*512 + "K", "async": true}]}.
void MakeLogRule(Json::Value& rules, const std::string& path, int size, const std::vector<std::string>& channels,
                 const std::string& level);

// --- camera and DVR sections ---

// "cameras": fills ipCameras and webCameras and registers camera identifiers.
void ReadCameras(const Json::Value& cameras, ApplicationSettings& settings);
// The camera record's reader (camera_record.h); false when the element's
// identifier is none.
bool ReadIpCamera(const Json::Value& element, ApplicationSettings::IpCamera& camera);
// Moves the cameras whose main URL has the scheme "webcam" into webCameras.
void SplitWebcamsFromCameras(ApplicationSettings& settings);

// "dvrs": fills dvrs, registers DVR identifiers and links channel cameras.
void ReadDvrs(const Json::Value& dvrs, ApplicationSettings& settings);
void ReadDvrs(const Json::Value& dvrs, ApplicationSettings& settings, DvrChannelBaseLookup& channelBases);
// False when the element's identifier is none.
bool ReadDvr(const Json::Value& element, ApplicationSettings::Dvr& dvr, DvrChannelBaseLookup& channelBases);
std::map<utils::EntityId, QString> ReadDvrStreams(const Json::Value& streams, const QString& manufacturer,
                                                  const QString& model, DvrChannelBaseLookup& channelBases);

// Replaces "cameras" (null when there is none). Each camera and webcam is
// written over the next object of its identifier and kind (webcam objects
// are those whose main URL has the scheme "webcam"), so that objects sharing
// an identifier each go back to the record read from them; elements without
// a valid identifier are nobody's and kept after the cameras. Objects that
// stay in their places are merged where they are.
bool WriteCameras(const ApplicationSettings& settings, Json::Value& document);
// The camera's object: the previous object (or null) with the camera's keys set.
Json::Value WriteIpCamera(Json::Value previous, const ApplicationSettings::IpCamera& camera);
// The same in place: true when the object changed.
bool MergeIpCamera(const ApplicationSettings::IpCamera& camera, Json::Value& object);

// Replaces "dvrs" (removed when there is none); each DVR is written over the
// previous object with its identifier (the last one that has it).
bool WriteDvrs(const std::vector<ApplicationSettings::Dvr>& dvrs, Json::Value& document);
bool WriteDvrs(const std::vector<ApplicationSettings::Dvr>& dvrs, Json::Value& document,
               DvrChannelBaseLookup& channelBases);
Json::Value WriteDvr(const ApplicationSettings::Dvr& dvr, const Json::Value& previous,
                     DvrChannelBaseLookup& channelBases);
// The same in place: true when the object changed.
bool MergeDvr(const ApplicationSettings::Dvr& dvr, Json::Value& object, DvrChannelBaseLookup& channelBases);

}  // namespace trovix
