// Json::Value and std::string as Qt meta-types, so that queued signals can
// carry them from a worker thread to the GUI thread. The code that connects
// such a signal registers them first (qRegisterMetaType) under these names,
// "Json::Value" and "std::string".
#pragma once

#include <QMetaType>

#include <json/value.h>

#include <string>

Q_DECLARE_METATYPE(Json::Value)
Q_DECLARE_METATYPE(std::string)
