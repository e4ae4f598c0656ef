#include "introspection/url_template.h"

#include "platform/vscore/utils/template_engine.h"

namespace introspection {

std::string SubstituteUrlTemplate(const std::string& urlTemplate, const utils::StringPairList& params,
                                  std::set<std::string>* usedNames) {
  utils::template_engine::PatternSymbols symbols;
  symbols.open = '{';
  symbols.close = '}';
  symbols.separator = '|';
  symbols.escape = '\\';
  symbols.assign = '=';
  std::string output;
  // A reference to a missing parameter only leaves its text out; the result
  // is what the template describes for the parameters that were given.
  utils::template_engine::Substitute(urlTemplate, params, &output, usedNames, symbols);
  return output;
}

VideoStreamUrls SubstituteStreamUrls(const VideoStreamUrls& templates, const utils::StringPairList& params) {
  VideoStreamUrls urls;
  urls.main = SubstituteUrlTemplate(templates.main, params);
  urls.medium = SubstituteUrlTemplate(templates.medium, params);
  urls.low = SubstituteUrlTemplate(templates.low, params);
  urls.preview = SubstituteUrlTemplate(templates.preview, params);
  return urls;
}

}  // namespace introspection
