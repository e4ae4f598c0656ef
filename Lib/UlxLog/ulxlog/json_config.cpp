/*
 * Turns JSON descriptions of log sinks into sinks registered with LogCore. Both entry points set
 * up a LogConfigContext with the severity names and the factory, read "level" and "in" through the
 * same filter parser, and rely on the entry parsers of appender_factory.h for appenders.
 * ConfigureFromProfiles collects checked rules with deferred makers, then makes the appenders, and
 * changes the core last; ConfigureSinksFromJson changes the core as it reads. Errors leave as
 * exceptions, so the place of a check decides what is already installed when it throws.
 */
#include "ulxlog/json_config.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/vscore/utils/strings.h"

namespace ulxlog {

namespace {

[[noreturn]] void Fail(const std::string& text) { throw std::logic_error(text); }

// The member of an object; null for anything that is not an object.
const Json::Value& Member(const Json::Value& object, const char* key) {
  // The const operator[] gives null for a missing key but may not be used on a string, number or
  // array, so those get this null. It is static because a reference to it is returned.
  static const Json::Value kNull;
  return object.isObject() ? object[key] : kNull;
}

// The default level of a rule: info to fatal.
constexpr unsigned kDefaultRuleMask = kInfo | kWarn | kError | kFatal;

// "level" and "in" of a rule or sink object.
void ParseRuleFilters(const LogConfigContext& context, const Json::Value& rule, FilterRuleSet& rules) {
  unsigned mask = kDefaultRuleMask;
  const Json::Value& level = Member(rule, "level");
  if (!level.isNull()) {
    if (!level.isString()) Fail("severity not string");
    mask = ParseSeverityExpression(context, level.asString());
  }
  const Json::Value& tags = Member(rule, "in");
  if (tags.isNull()) {
    // Without "in", a mask of 0 adds no rule at all. Tags differ: their rule is inserted even at
    // mask 0, which is how "!channel" silences.
    if (mask != 0) rules.insert(FilterRule(mask));
  } else if (tags.isString()) {
    ParseTagRules(context, mask, rules, tags);
  } else if (tags.isArray()) {
    for (const Json::Value& tag : tags) ParseTagRules(context, mask, rules, tag);
  } else {
    Fail("tags is not array");
  }
}

// The opening quote is left unclosed on purpose; the caller's suffix closes it, as in
// "'profile.rules[2].out[0]' is null".
std::string RulePath(Json::ArrayIndex rule) { return "'profile.rules[" + utils::IntToString(rule) + "]"; }

std::string OutPath(Json::ArrayIndex rule, Json::ArrayIndex element) {
  return RulePath(rule) + ".out[" + utils::IntToString(element) + "]";
}

// A rule read and checked, its appenders not yet made.
struct PendingRule {
  FilterRuleSet rules;
  std::vector<std::pair<AppenderMaker, bool>> appenders;  // with their async flag
};

}  // namespace

void ParseTagRules(const LogConfigContext& context, unsigned mask, FilterRuleSet& rules, const Json::Value& tag) {
  if (!tag.isString()) Fail("tag is not string");
  const std::string text = tag.asString();
  const std::size_t open = text.find('(');
  std::string name = utils::TrimString(text.substr(0, open));
  std::string expression;
  if (open != std::string::npos) {
    const std::size_t close = text.find(')', open + 1);
    // For "net(warn)", open is 3 and close is 8, so the 4 characters from index 4 are taken.
    // Without a closing parenthesis the rest of the text is the expression; text after a closing
    // one is ignored.
    expression = text.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
  }
  if (name.empty()) Fail("error tag name");
  if (name == "*") name.clear();
  // Empty parentheses keep the caller's mask. The expression of a silenced tag is parsed too, so a
  // bad one throws although the mask then becomes 0.
  if (!expression.empty()) mask = ParseSeverityExpression(context, expression);
  // The second trim lets "! net" name the same channel as "!net". "!*" ends as an empty name with
  // mask 0, and a bare "!" is an error.
  if (!name.empty() && name[0] == '!') {
    name = utils::TrimString(name.substr(1));
    if (name.empty()) Fail("error tag name");
    if (name == "*") name.clear();
    mask = 0;
  }
  rules.insert(FilterRule(name, mask));
}

void ConfigureFromProfiles(const Json::Value& document, bool removeExisting, const AppenderFactory& factory) {
  if (document.isNull()) return;

  const Json::Value* profile = &Member(document, "profile");
  if (profile->isString()) {
    const std::string name = profile->asString();
    const Json::Value& profiles = Member(document, "profiles");
    if (profiles.isNull()) Fail("'profiles' is undefined");
    if (!profiles.isObject()) Fail("'profiles' has invalid type");
    if (!profiles.isMember(name)) Fail("'profiles." + name + "' is undefined");
    profile = &profiles[name];
  }
  if (profile->isNull()) Fail("'profile' is undefined");
  if (!profile->isObject()) Fail("'profile' has invalid type");

  const Json::Value& queue = (*profile)["queue"];
  if (!queue.isNull() && !queue.isUInt()) Fail("'profile.queue' has invalid type");
  const unsigned queueSize = queue.isNull() ? 0 : queue.asUInt();

  LogConfigContext context;
  MakeSeverityNameMap(context);
  context.factory = &factory;
  const Json::Value& environment = Member(document, "environment");
  if (environment.isObject()) {
    for (auto it = environment.begin(); it != environment.end(); ++it) {
      // asString throws for arrays and objects, so they are skipped; a null value becomes an empty
      // text.
      if (it->isArray() || it->isObject()) continue;
      context.environment.AddValue(it.name(), it->asString());
    }
  }

  const Json::Value& rules = (*profile)["rules"];
  // This return comes before any core call, so existing sinks stay even with removeExisting.
  if (rules.isNull()) return;
  if (!rules.isArray()) Fail("'profile.rules' has invalid type");

  // The whole document is checked before any appender is made (making one
  // opens its file or socket) and before the core is touched.
  std::vector<PendingRule> pending;
  bool async = false;
  for (Json::ArrayIndex i = 0; i < rules.size(); ++i) {
    const Json::Value& rule = rules[i];
    if (!rule.isObject()) Fail(RulePath(i) + "' has invalid type");
    const Json::Value& out = rule["out"];
    if (out.isNull()) Fail(RulePath(i) + ".out' is null");
    if (!out.isArray()) Fail(RulePath(i) + ".out' has invalid type");
    if (out.empty()) Fail(RulePath(i) + ".out' is empty");

    PendingRule next;
    for (Json::ArrayIndex j = 0; j < out.size(); ++j) {
      const Json::Value& element = out[j];
      if (element.isNull()) Fail(OutPath(i, j) + "' is null");
      if (!element.isObject()) Fail(OutPath(i, j) + "' has invalid type");
      bool elementAsync = false;
      AppenderMaker maker;
      for (auto it = element.begin(); it != element.end(); ++it) {
        const std::string key = it.name();
        if (key == "async") {
          if (!it->isBool()) Fail(OutPath(i, j) + ".async' has invalid type");
          elementAsync = it->asBool();
          continue;
        }
        // Of several entries, the last that gives an appender is used.
        if (AppenderMaker entry = PrepareAppender(context, key, *it)) maker = std::move(entry);
      }
      // An element counts here even if it gave no appender, so "async" alone is enough to start
      // the queue.
      async = async || elementAsync;
      if (maker) next.appenders.emplace_back(std::move(maker), elementAsync);
    }
    ParseRuleFilters(context, rule, next.rules);
    pending.push_back(std::move(next));
  }

  std::vector<std::pair<FilterRuleSet, std::shared_ptr<LogSink>>> sinks;
  for (PendingRule& rule : pending) {
    // A rule whose elements gave no appender installs no sink, though its filters were still
    // checked.
    if (rule.appenders.empty()) continue;
    auto sink = std::make_shared<LogSink>();
    for (const auto& [make, elementAsync] : rule.appenders) {
      // Files and sockets are opened here, still ahead of the core calls, so an exception from a
      // maker leaves the installed sinks alone.
      std::shared_ptr<AppenderBase> appender = make();
      appender->SetAsync(elementAsync);
      sink->AddAppender(std::move(appender));
    }
    sinks.emplace_back(std::move(rule.rules), std::move(sink));
  }

  LogCore& core = LogCore::Get();
  if (removeExisting) core.RemoveAllSinks();
  // The stop is unconditional: it also happens when earlier sinks are kept and no new element is
  // asynchronous. queueSize matters only if the queue is started again.
  core.StopAsyncLogProc();
  if (async) core.StartAsyncLogProc(queueSize);
  for (const auto& [ruleSet, sink] : sinks) core.AddSink(ruleSet, sink);
}

void ConfigureSinksFromJson(const Json::Value& sinks, bool removeExisting, const AppenderFactory& factory) {
  LogConfigContext context;
  MakeSeverityNameMap(context);
  context.factory = &factory;
  LogCore& core = LogCore::Get();
  // Removal precedes the checks, so a null or non-array value throws with the old sinks already
  // gone. The environment stays empty in this form, leaving "{name}" references in syslog texts
  // unresolved.
  if (removeExisting) core.RemoveAllSinks();
  if (sinks.isNull()) Fail("profile is null");
  if (!sinks.isArray()) Fail("profile is not array");

  for (const Json::Value& description : sinks) {
    if (description.isNull()) Fail("sink is null");
    if (!description.isObject()) Fail("sink is not object");
    FilterRuleSet rules;
    ParseRuleFilters(context, description, rules);

    auto sink = std::make_shared<LogSink>();
    const Json::Value& out = description["out"];
    if (out.isNull()) Fail("appenders is null");
    if (!out.isArray()) Fail("appenders is not array");
    for (const Json::Value& element : out) {
      if (element.isNull()) Fail("one appender is null");
      if (!element.isObject()) Fail("one appender is not object");
      // Checked before begin() is dereferenced below. std::out_of_range derives from
      // std::logic_error, so a handler for the latter catches this too.
      if (element.empty()) throw std::out_of_range("one appender has no entry");
      // Members come in ascending byte order of their names: the first is
      // the entry, the rest are ignored.
      const auto entry = element.begin();
      bool recognised = true;
      // "async" is no setting in this form: in {"async": true, "file": "a.log"} it sorts first, is
      // taken as the kind and ends in the error below.
      auto appender = MakeAppender(context, entry.name(), *entry, &recognised);
      if (!recognised) Fail("undefined appender type");
      // A recognised entry may give no appender, as "android" does. The sink is added regardless,
      // possibly with no appenders.
      if (appender) sink->AddAppender(std::move(appender));
    }
    // The loop does nothing for an empty array, so this check can follow it, but it must come
    // before AddSink.
    if (out.empty()) Fail("appenders array is empty");
    core.AddSink(rules, sink);
  }
}

}  // namespace ulxlog
