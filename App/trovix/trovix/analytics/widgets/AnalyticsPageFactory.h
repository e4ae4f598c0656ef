// The page of an analytics module by its key (exact, case-sensitive): a new
// page with the parent, or null for a key without one. The faces page takes
// the module's status.
#pragma once

#include <QString>

#include <cstdint>

class QWidget;

namespace trovix {

class AnalyticsPage;

AnalyticsPage* MakeAnalyticsPage(const QString& key, QWidget* parent, std::int32_t status);

}  // namespace trovix
