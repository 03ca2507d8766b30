#pragma once
// Everything through which the editor reaches the operating system, in one include: user folders,
// the login-shell environment, the system opener, recursive file operations, the trash, UUIDs,
// file dialogs and notifications, and shell commands.

#include "LumaraEditor/Data/CommandCapture.h"
#include "LumaraEditor/Data/FileOperations.h"
#include "LumaraEditor/Data/PathListing.h"
#include "LumaraEditor/Data/ShellCommand.h"
#include "LumaraEditor/Data/ShellEnvironment.h"
#include "LumaraEditor/Data/SystemDialogs.h"
#include "LumaraEditor/Data/SystemOpen.h"
#include "LumaraEditor/Data/Trash.h"
#include "LumaraEditor/Data/UserFolders.h"
#include "LumaraEditor/Data/Uuid.h"
