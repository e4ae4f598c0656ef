#include "events/OnvifSchemaTypes.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <exception>
#include <stdexcept>
#include <utility>

#include "common/AppPaths.h"
#include "platform/vscore/utils/file.h"
#include "ulxlog/channels.h"
#include "ulxlog/log.h"

namespace trovix {
namespace {

struct SimpleType {
  std::string name;
  std::vector<std::string> values;
};

std::string Utf8(const QStringRef& text) { return text.toString().toStdString(); }

// Reads from the start element of a simple type up to the next end element
// of one (a nested type's end ends it too). False when the document ends or
// breaks first: the unfinished type does not count.
bool ReadSimpleType(QXmlStreamReader& reader, SimpleType& type) {
  type.name = Utf8(reader.attributes().value(QLatin1String("name")));
  while (!reader.atEnd()) {
    reader.readNext();
    if (reader.hasError()) return false;
    if (reader.isEndElement() && reader.name() == QLatin1String("simpleType")) return true;
    if (reader.isStartElement() && reader.name() == QLatin1String("enumeration")) {
      type.values.push_back(Utf8(reader.attributes().value(QLatin1String("value"))));
    }
  }
  return false;
}

void ReadSchema(const QString& path, OnvifSchemaTypeTable& table) {
  std::string bytes;
  const std::string pathUtf8 = path.toStdString();
  if (!utils::ReadFile(pathUtf8, &bytes)) {
    throw std::runtime_error("cannot open configuration file: `" + pathUtf8 + "`");
  }
  QXmlStreamReader reader(QByteArray::fromRawData(bytes.data(), static_cast<int>(bytes.size())));
  // Collected in document order; the first type of a name wins even when it
  // has no values.
  std::map<std::string, std::vector<std::string>> collected;
  while (!reader.atEnd()) {
    reader.readNext();
    if (!reader.isStartElement() || reader.name() != QLatin1String("simpleType")) continue;
    SimpleType type;
    if (!ReadSimpleType(reader, type)) break;
    collected.emplace(std::move(type.name), std::move(type.values));
  }
  for (auto& entry : collected) {
    if (!entry.second.empty()) table.emplace(entry.first, std::move(entry.second));
  }
}

}  // namespace

QString OnvifSchemaFilePath() { return GetResourcesFilePath(QStringLiteral("onvif_schema_ver10.xsd")); }

void LoadOnvifSchemaTypes(OnvifSchemaTypeTable& table, const QString& path) {
  table.emplace("boolean", std::vector<std::string>{"true", "false"});
  try {
    ReadSchema(path, table);
  } catch (const std::exception& e) {
    ULX_ERROR(trovix) << "Couldn't parse xml file \"" << QFileInfo(path).fileName().toStdString() << "\"" << e.what();
  }
}

void LoadOnvifSchemaTypes(OnvifSchemaTypeTable& table) { LoadOnvifSchemaTypes(table, OnvifSchemaFilePath()); }

const OnvifSchemaTypeTable& GetOnvifSchemaTypeTable() {
  static const OnvifSchemaTypeTable table = [] {
    OnvifSchemaTypeTable loaded;
    LoadOnvifSchemaTypes(loaded);
    return loaded;
  }();
  return table;
}

namespace {

// Built as soon as the program's event loop runs, once its first window has
// shown, so that a dialog never reads the file and the window does not wait
// for it.
void BuildSchemaTypesWhenTheLoopRuns() {
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [] { GetOnvifSchemaTypeTable(); }, Qt::QueuedConnection);
}

Q_COREAPP_STARTUP_FUNCTION(BuildSchemaTypesWhenTheLoopRuns)

}  // namespace

}  // namespace trovix
