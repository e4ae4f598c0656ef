/*
 * Registers the configuration list with Qt's meta-type system, once per process through a static
 * local.
 */
#include "wizard/ConfigurationList.h"

namespace trovix {

void RegisterConfigurationListMetaType() {
  static const int kId = qRegisterMetaType<korvane_rest::version3::Client::ConfigurationInfoList>(
      "korvane_rest::version3::Client::ConfigurationInfoList");
  Q_UNUSED(kId)
}

}  // namespace trovix
