#pragma once

#include <string>

namespace KOVA::Storage::CGI {

/// The space path of the pool that the user interface knows by that id; empty when there is none.
void GetPoolPathByID(const std::string& id, std::string& path);

} // namespace KOVA::Storage::CGI
