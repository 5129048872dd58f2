// Finding, loading and describing the effect plugin.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/host/host.h"

namespace ffrender {

// The plugin ffrender uses without --plugin: VeyDezuvur beside the executable (on Linux also
// in an install's lib/), else the one this build made, if it was built in a build tree.
// Empty (with the places searched in *searched) when there is none. Paths are written the
// system's way (backslashes on Windows).
std::string DefaultPluginPath(std::string* searched);

// The plugin's file for messages, marked "(the build's own)" when it is the build tree's.
std::string DescribePluginFile(const std::string& path);

// Loads an FFGL 2.x effect and initialises it; null with a message for a missing file, a
// library that is not an FFGL 2.x effect, or a refused initialisation.
std::unique_ptr<host::Plugin> LoadEffect(const std::string& requested, host::PluginInfo* info, std::string* error);

// The parameter table as a host lists it: display names are an instance's answer, so a
// short-lived instance in a context of its own gives them; without one (no GL, a refused
// instantiation) the names stand in for them. False with a message when the plugin answers
// nonsense or the GL context cannot be readied for it.
bool QueryParamsAsHost(const host::Plugin& plugin, std::vector<host::ParamInfo>* params, std::string* error);

// The plugin's information and parameter table, as a host would list them.
void PrintPluginList(const host::Plugin& plugin, const host::PluginInfo& info,
                     const std::vector<host::ParamInfo>& params, std::FILE* out);

}  // namespace ffrender
