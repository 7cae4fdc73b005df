#pragma once
// The world a simulated run sees, all under one folder: the application-data, home and
// temporary folders, and one fixed drive (an SSD) rooted there, through the same seam the host
// tests use for the drive table. The user's own folders are never touched.

#include <filesystem>
#include <memory>

#include "platform/system.h"

namespace vireola::simrun {

struct SandboxPaths {
  std::filesystem::path appdata;             // DIR/appdata
  std::filesystem::path home;                // DIR/home
  std::filesystem::path temp;                // DIR/tmp: the system's temporary folder
  std::filesystem::path drive;               // DIR/drive: the one fixed drive, root "C:\"
  std::filesystem::path shared;              // DIR/shared: where C:\Temp would be
  std::filesystem::path photoshop_settings;  // the settings folder of the simulated editor
  // Every folder a run may leave temporary files in.
  std::vector<std::filesystem::path> temporary_folders() const;
};

// Makes the folders and sets APPDATA, HOME, TMPDIR, TEMP and TMP for this process.
SandboxPaths make_sandbox(const std::filesystem::path& dir);

// The native system with the sandbox's drive, folders and environment in place of the
// machine's; programs are found on the search path and started as usual.
std::shared_ptr<platform::System> sandbox_system(const SandboxPaths& paths);

}  // namespace vireola::simrun
