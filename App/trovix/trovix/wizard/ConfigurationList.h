// The list of server configurations stored in a cloud account, as it travels
// between the wizard's pages in signals.
#pragma once

#include <QMetaType>

#include "korvane_rest/client.h"

Q_DECLARE_METATYPE(korvane_rest::version3::Client::ConfigurationInfoList)

namespace trovix {

// Registers the list under its full name, which string-based connections and
// queued signals use. Safe to call more than once.
void RegisterConfigurationListMetaType();

}  // namespace trovix
