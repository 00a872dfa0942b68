// Loading the module and calling its handlers.
#pragma once

#include "kova/webapi.h"

#include <span>
#include <string>

namespace host {

/// A symbol of the module, which is loaded from beside the platform library. Throws when there is none.
void* ModuleSymbol(const char* name);
std::span<const KOVA::APITableRow> Methods();
/// Throws, saying which of the names is unknown.
const KOVA::APITableRow& FindMethod(const std::string& api, const std::string& method);
/// Throws unless the text is a JSON object. An empty text is an empty object.
Json::Value ParseParams(const std::string& text);

/// What the module does when its host starts. False when it could not do all of it, as the system log tells.
bool StartModule();

/// Runs a handler. The response always ends up with an answer.
void Dispatch(const KOVA::APITableRow& row, Json::Value params, KOVA::APIResponse& response);

} // namespace host
