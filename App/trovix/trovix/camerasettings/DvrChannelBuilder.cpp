/*
 * Turns a DVR's answer into channel records. Run updates the DVR through GuardedUpdate and goes on
 * to MakeDvrChannels only after kOk; that function sorts the existing records into kept and
 * disabled ones and makes new records for the identifiers left over. DecideIdentifiedKind stands
 * apart and works on its arguments alone.
 */
#include "camerasettings/DvrChannelBuilder.h"

#include <QCoreApplication>

#include <algorithm>
#include <exception>

#include "ulxlog/log.h"

namespace trovix {

namespace {

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }

// Texts set here are translated in the context of the page that shows them,
// GeneralPage.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(GeneralPage)
};

// The default archive of new channels: the first flagged as default, else
// archive 0 when it exists, else none.
utils::EntityId DefaultArchiveId(const std::map<utils::EntityId, ApplicationSettings::Archive>& archives) {
  // The map is walked in id order, so with several flagged archives the lowest id wins.
  for (const auto& entry : archives) {
    if (entry.second.isDefault) return entry.first;
  }
  const utils::EntityId zero = utils::EntityId::FromInt(0);
  return archives.count(zero) != 0 ? zero : utils::EntityId();
}

}  // namespace

introspection::UpdateResult GuardedUpdate(const char* what, const std::function<introspection::UpdateResult()>& run) {
  try {
    return run();
  } catch (const std::exception& e) {
    ULX_ERROR(trovix) << what << ": " << e.what();
    return introspection::kServiceUnavailable;
  }
}

// Without an updater the code stays kNotFinished; a failed update returns its code with empty
// tables.
DvrSubdevicesUpdater::Result DvrSubdevicesUpdater::Run() const {
  Result result;
  if (!updater) return result;
  result.code = GuardedUpdate("DVR channel query failed", [this] { return updater->Update(params); });
  if (result.code != introspection::kOk) return result;
  try {
    // The DVR is asked again while records are built, outside GuardedUpdate, so a failure here
    // needs its own catch. The half-built result is dropped as a whole.
    return MakeDvrChannels(*this);
  } catch (const std::exception& e) {
    ULX_ERROR(trovix) << "DVR channel query failed: " << e.what();
    return Result{introspection::kServiceUnavailable, {}, {}, {}, {}};
  }
}

DvrSubdevicesUpdater::Result MakeDvrChannels(const DvrSubdevicesUpdater& request) {
  DvrSubdevicesUpdater::Result result;
  const utils::EntityId defaultArchive = DefaultArchiveId(request.archives);
  utils::EntityId::Generator ids = request.idGenerator;
  // Ids come from a copy of the request's generator, and each one is noted in newIds so that the
  // caller can register it.
  const auto newId = [&ids, &result] {
    const utils::EntityId id = ids.GenerateId();
    result.newIds.push_back(id);
    return id;
  };

  std::uint32_t count = request.channelCount;
  if (count == 0) {
    const auto description = request.updater->GetDeviceInfo();
    count = description->channels.empty() ? 0 : description->channels.front();
  }
  std::vector<std::string> identifiers = request.updater->ChannelsId(count);
  introspection::ChannelMap noted;

  for (const auto& entry : request.channels) {
    const std::string key = Utf8(entry.first);
    const auto found = std::find(identifiers.begin(), identifiers.end(), key);
    if (found == identifiers.end()) {
      result.disabledChannels.insert(entry);
      continue;
    }
    ApplicationSettings::IpCamera channel = entry.second;
    FillChannelFromDescription(channel, key, request.updater);
    // The id must be valid before it becomes the key of noted below.
    if (!channel.id.IsValid()) channel.id = newId();
    if (!channel.archiveId.IsValid()) channel.archiveId = defaultArchive;
    noted[channel.id] = key;
    result.channels[entry.first] = channel;
    // What remains in identifiers after this loop are the channels without a record.
    identifiers.erase(found);
  }
  for (const std::string& identifier : identifiers) {
    ApplicationSettings::IpCamera channel;
    channel.id = newId();
    channel.archiveId = defaultArchive;
    channel.dvrId = request.dvrId;
    channel.manufacturer = request.manufacturer.toStdString();
    channel.model = request.model.toStdString();
    // Numbered by the records already in the result: with two kept channels the first new one is
    // "Camera 3".
    channel.name = Texts::tr("Camera %1").arg(result.channels.size() + 1).toStdString();
    FillChannelFromDescription(channel, identifier, request.updater);
    noted[channel.id] = identifier;
    result.channels[QString::fromUtf8(identifier.c_str())] = channel;
  }
  result.archiveUrl = request.updater->UpdateArchive(noted).Value();
  result.code = introspection::kOk;
  return result;
}

IdentifiedKind DecideIdentifiedKind(bool passedAsCamera, bool takesChannel, bool askedAsDvr, bool passedAsDvr) {
  IdentifiedKind kind;
  kind.camera = passedAsCamera;
  // With both probes passed, takesChannel decides: true gives a DVR, false a camera. If only the
  // DVR probe passed, the device is a DVR; if neither did, both flags stay false.
  if (askedAsDvr && passedAsDvr) {
    kind.camera = passedAsCamera && !takesChannel;
    kind.dvr = !kind.camera;
  }
  return kind;
}

}  // namespace trovix
