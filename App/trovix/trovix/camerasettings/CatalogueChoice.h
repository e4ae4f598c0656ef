// The general page's catalogue choice, without a widget: the texts of the
// combos' special entries, the names a choice gives a new device, whether the
// choice needs the device asked over the network, and which channel counts
// stand out.
#pragma once

#include <QString>

#include <cstdint>
#include <string>

namespace introspection {
class Factory;
}

namespace trovix {

// Texts of the catalogue combos' special entries.
QString OtherManufacturerText();
QString DefaultModelText();

// The catalogue's model key of the model combo's text ("<Default>" is none).
std::string CatalogueModelKey(const QString& modelText);

// Automatic names before they are made unique: "IP Camera (maker - model)",
// "maker DVR/NVR (N channels)"; the special entries read as empty.
QString CatalogueCameraName(const QString& manufacturerText, const QString& modelText);
QString CatalogueDvrName(const QString& manufacturerText, const QString& channelsText);

// "Update configuration" shows where the choice cannot describe the device
// without asking it; a DVR's channel camera never asks.
bool NeedsNetworkUpdate(const introspection::Factory& factory, int deviceType, bool isDvrChannel,
                        const std::string& manufacturer);

// Counts that are powers of two are the usual sizes and stand out in bold.
bool IsUsualChannelCount(std::uint32_t count);

}  // namespace trovix
