// What the main window does before it has a window: read its [general] keys
// of config.ini and provision the user's application-data folder on the first
// start (folders, the game folder, and five first-run copies of install files).
//
// Contract: paths are Windows-style; `exeDir` is the program folder without a
// trailing backslash, `appData` the user's application-data folder (empty: the
// interactive user's). A copy happens only when its target is missing and is
// never redone, so a second start changes nothing. A failed copy throws
// Vantor::ArgumentException (source file "MainFrame") naming source and
// target; what was done before it stays. Folder helpers throw their own
// exceptions. Not thread-safe (start-up only).
#pragma once

#include <string>

#include "guarddesk/frame/main_frame.h"

// `configIni` is the full path of config.ini; missing file or keys give the defaults.
FrameConfig LoadFrameConfig(const std::wstring& configIni);
void CreateAppDataFolders(const std::wstring& exeDir, const std::wstring& appData);
void ProvisionUserData(const std::wstring& exeDir, const std::wstring& appData);
