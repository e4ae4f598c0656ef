/*
 * Turns the texts and channel counts of the catalogue combos into model keys, device names and
 * yes/no answers. The functions keep no state. The special entries are recognised by comparing
 * with their translated text, so a combo must be filled from the same two text functions that the
 * comparisons call.
 */
#include "camerasettings/CatalogueChoice.h"

#include <QCoreApplication>

#include "config/Settings.h"
#include "introspection/factory.h"

namespace trovix {

namespace {

// Texts set here are translated in the context of the page that shows them,
// GeneralPage.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(GeneralPage)
};

}  // namespace

QString OtherManufacturerText() { return Texts::tr("<Other manufacturer>"); }
QString DefaultModelText() { return Texts::tr("<Default>"); }

std::string CatalogueModelKey(const QString& modelText) {
  return modelText == DefaultModelText() ? std::string() : modelText.toUtf8().toStdString();
}

QString CatalogueCameraName(const QString& manufacturerText, const QString& modelText) {
  const QString manufacturer = manufacturerText == OtherManufacturerText() ? QString() : manufacturerText;
  const QString model = modelText == DefaultModelText() ? QString() : modelText;
  const QString name = QStringLiteral("IP Camera");
  // The three-argument arg() replaces all the places in one pass, so a "%1" inside a maker's or
  // model's name is left as it is.
  if (!manufacturer.isEmpty() && !model.isEmpty()) return QStringLiteral("%1 (%2 - %3)").arg(name, manufacturer, model);
  // A model without a maker is dropped: the name is then plain "IP Camera".
  if (!manufacturer.isEmpty()) return QStringLiteral("%1 (%2)").arg(name, manufacturer);
  return name;
}

QString CatalogueDvrName(const QString& manufacturerText, const QString& channelsText) {
  const QString name = QStringLiteral("DVR/NVR");
  if (manufacturerText.isEmpty()) return name;
  return QStringLiteral("%1 %2 (%3)").arg(manufacturerText, name, QStringLiteral("%1 channels").arg(channelsText));
}

bool NeedsNetworkUpdate(const introspection::Factory& factory, int deviceType, bool isDvrChannel,
                        const std::string& manufacturer) {
  // The channel flag counts only for the IP camera type; an unidentified device asks if either
  // catalogue says so.
  switch (deviceType) {
    case Settings::kDeviceIpCamera: return !isDvrChannel && factory.HasNoInstantUpdateCamera(manufacturer);
    case Settings::kDeviceDvr: return factory.HasNoInstantUpdateDvr(manufacturer);
    case Settings::kDeviceUnidentified:
      return factory.HasNoInstantUpdateCamera(manufacturer) || factory.HasNoInstantUpdateDvr(manufacturer);
    default: return false;
  }
}

// 8 & 7 is 0, so 8 is usual; 12 & 11 is 8, so 12 is not. Zero needs its own test, since it would
// pass the mask.
bool IsUsualChannelCount(std::uint32_t count) { return count > 0 && (count & (count - 1)) == 0; }

}  // namespace trovix
