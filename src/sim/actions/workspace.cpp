// Workspaces: "slct" and "Rset" ("reset") on (workspace, name). The installed workspaces are the
// ".psw" files in the settings folder's "WorkSpaces" and "WorkSpaces (Modified)" folders, by
// their names without the extension. Selecting or resetting one that is not installed fails;
// resetting makes the named workspace current as installed (the editor keeps no layout of its
// own to restore, and touches no file).
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "sim/actions/dispatch.h"
#include "sim/model/model.h"
#include "sim/model/script_error.h"

namespace vireola::sim::actions {
namespace {

std::vector<std::string> installed_workspaces(const std::filesystem::path& settings) {
  std::vector<std::string> names;
  if (settings.empty()) return names;
  for (const char* folder : {"WorkSpaces", "WorkSpaces (Modified)"}) {
    std::error_code ec;
    std::filesystem::directory_iterator it(settings / folder, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
      std::error_code type_ec;
      if (it->path().extension() == ".psw" && it->is_regular_file(type_ec)) {
        names.push_back(it->path().stem().string());
      }
    }
  }
  return names;
}

// The workspace a descriptor's "null" reference names, when it is installed.
std::string named_workspace(const ActionContext& ctx, const Descriptor& desc, TypeId event) {
  const Reference& ref = desc.get_reference(char_id("null"));
  if (ref.parts.empty()) throw_general("The workspace reference is empty.");
  const ReferencePart& part = ref.parts.front();
  if (part.form != ReferencePart::Form::Name) {
    throw_general("A workspace is named by its name.");
  }
  const auto names = installed_workspaces(ctx.model.settings_folder());
  if (std::find(names.begin(), names.end(), part.name) == names.end()) {
    throw ScriptError(ERR_GENERAL,
                      "General Photoshop error occurred. This functionality may not be available "
                      "in this version of Photoshop.\n- The command \"" +
                          describe(event) + "\" is not currently available.");
  }
  return part.name;
}

Descriptor select_workspace(ActionContext& ctx, const Descriptor& desc) {
  ctx.model.set_workspace(named_workspace(ctx, desc, char_id("slct")));
  return {};
}

Descriptor reset_workspace(ActionContext& ctx, const Descriptor& desc) {
  ctx.model.set_workspace(named_workspace(ctx, desc, char_id("Rset")));
  return {};
}

const ActionRegistration select{{char_id("slct"), string_id("workspace")}, &select_workspace};
const ActionRegistration reset{{char_id("Rset"), string_id("workspace")}, &reset_workspace};

}  // namespace
}  // namespace vireola::sim::actions
