// Where kvutil finds the installation a command works on: `--home DIR` names one that `install`
// made there; otherwise VUSER, VPROGS and VFILES name it, as they do for the programs.
#pragma once

#include <string>

#include "tools/installation.h"

namespace kv::kvutil {

// Sets VUSER, VFILES and VPROGS of this process to the layout's directories, for the run-time
// library that finds every file through them.
void name_installation(const InstallLayout& layout);

// Makes the environment name the installation (`home` when not empty) after checking that its
// directories exist; false with `error` telling what is missing. Messages of the run-time
// library are not shown from then on: kvutil reports every failure itself.
bool use_installation(const std::string& home, std::string* error);

}  // namespace kv::kvutil
